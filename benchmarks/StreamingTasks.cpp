#include "StreamingTasks.h"

#include "Clocks.h"
#include "Fatal.h"
#include "PolyphonyCount.h"
#include "ResidentMemory.h"
#include "StreamingBank.h"

#include "voices/SampleEngine.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace
{
using Arguments = std::vector<std::string>;

constexpr double playRate = 48000.0;
constexpr int playBlock = 256;

// The process's peak resident set, from /proc/self/status (VmHWM, in kB).
std::int64_t peakResidentBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stoll (line.substr (6)) * 1024;

    return 0;
}

// Arguments: bank, seconds, "whole" or "streamed", voices; then optionally "no-strings" (the engine
// without its open strings), "no-pedal" (the piece without its sustain pedal) and "staccato" (every key
// let go as it is struck, so that with "no-pedal" every damper stays down).
bool play (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() < 4 || arguments.size() > 7)
        return false;

    const auto& bank = StreamingBank::named (arguments[0]);
    const auto seconds = std::stod (arguments[1]);
    const auto whole = arguments[2] == "whole";
    const auto numVoices = std::stoi (arguments[3]);
    const auto said = [&] (const char* word)
    { return std::find (arguments.begin() + 4, arguments.end(), word) != arguments.end(); };

    const auto baseline = residentBytes();
    SampleEngine engine (SampleStreamer::getShared(), numVoices);
    engine.headSeconds = whole ? DecodedSample::wholeFile : SampleEngine::defaultHeadSeconds;
    engine.openStrings = ! said ("no-strings");
    requireThat (engine.loadBank (bank.bankFile) && engine.synth.getNumSounds() == bank.numRegions,
                 "the streaming bank did not load");
    requireThat (engine.synth.getNumVoices() == numVoices, "the engine has another number of voices");
    const auto loaded = residentBytes() - baseline;

    engine.sampleRate = playRate;
    engine.synth.setCurrentPlaybackSampleRate (playRate);

    auto piece = densePiece (seconds);

    if (said ("no-pedal"))
        piece.erase (std::remove_if (piece.begin(), piece.end(),
                                     [] (const auto& event)
                                     { return event.second.isSustainPedalOn() || event.second.isSustainPedalOff(); }),
                     piece.end());

    if (said ("staccato"))
    {
        for (auto& event : piece)
            if (event.second.isNoteOff())
                event.first = -1.0;

        std::vector<std::pair<double, juce::MidiMessage>> letGo;
        for (const auto& event : piece)
            if (event.second.isNoteOn())
                letGo.push_back (
                    { event.first,
                      juce::MidiMessage::noteOff (event.second.getChannel(), event.second.getNoteNumber()) });

        piece.erase (std::remove_if (piece.begin(), piece.end(), [] (const auto& event) { return event.first < 0.0; }),
                     piece.end());
        piece.insert (piece.end(), letGo.begin(), letGo.end());
        // Each key's release comes right after its strike, in the same sample.
        std::stable_sort (piece.begin(), piece.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    }

    const auto total = (int) (seconds * playRate);
    juce::AudioBuffer<float> block (2, playBlock);
    size_t next = 0;
    double voiceSeconds = 0.0;
    int mostVoices = 0;
    float loudest = 0.0f;

    auto& streamer = SampleStreamer::getShared();
    const auto streamerCpu = streamer.getThreadCpuSeconds();
    const auto start = wallSeconds();
    double renderCpu = 0.0;
    std::vector<double> blockCpu;
    blockCpu.reserve ((size_t) (total / playBlock + 1));

    for (int pos = 0; pos < total; pos += playBlock)
    {
        // At the pace of a sound card: a block is rendered no earlier than the one before has played.
        while (wallSeconds() < start + pos / playRate)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        juce::MidiBuffer midi;

        for (; next < piece.size() && (int) (piece[next].first * playRate) < pos + playBlock; ++next)
            midi.addEvent (piece[next].second, juce::jmax (0, (int) (piece[next].first * playRate) - pos));

        // Only the rendering counts, not the waiting between blocks.
        const auto cpu = threadCpuSeconds();
        block.clear();
        engine.synth.renderNextBlock (block, midi, 0, playBlock);
        blockCpu.push_back (threadCpuSeconds() - cpu);
        renderCpu += blockCpu.back();

        loudest = juce::jmax (loudest, block.getMagnitude (0, playBlock));

        int voices = 0;
        for (int i = 0; i < engine.synth.getNumVoices(); ++i)
            voices += engine.synth.getVoice (i)->isVoiceActive() ? 1 : 0;

        mostVoices = juce::jmax (mostVoices, voices);
        voiceSeconds += voices * playBlock / playRate;
    }

    // The streamer's figure is taken after its last pass.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    requireThat (loudest > 0.01f, "the streaming bank played nothing");

    out << "cpu=" << renderCpu << "\nstreamer=" << streamer.getThreadCpuSeconds() - streamerCpu
        << "\nvoiceSeconds=" << voiceSeconds << "\nstarvations=" << engine.getNumStarvations()
        << "\nmostVoices=" << mostVoices << "\npeak=" << peakResidentBytes() << "\nloaded=" << loaded
        << "\nplayed=" << residentBytes() - baseline << "\n";

    // The costliest blocks: what the audio thread's deadline has to hold.
    std::sort (blockCpu.begin(), blockCpu.end());
    out << "worstBlock=" << blockCpu.back()
        << "\np99Block=" << blockCpu[(size_t) (0.99 * (double) (blockCpu.size() - 1))]
        << "\nblockSeconds=" << playBlock / playRate << "\n";
    return true;
}

bool count (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() != 1)
        return false;

    countPolyphony (std::stod (arguments[0]), out);
    return true;
}
} // namespace

bool runStreamingTask (const std::string& task, const Arguments& arguments, std::ostream& out)
{
    if (task == "stream-play")
        return play (arguments, out);
    if (task == "poly-count")
        return count (arguments, out);

    return false;
}
