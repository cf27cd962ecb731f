#include "StreamingTasks.h"

#include "Clocks.h"
#include "Fatal.h"
#include "PolyphonyCount.h"
#include "ResidentMemory.h"
#include "StreamingBank.h"

#include "voices/SampleEngine.h"

#include <algorithm>
#include <ctime>
#include <atomic>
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

// All the process's threads' CPU time so far, seconds.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Arguments: bank, seconds, "whole" or "streamed", voices; then optionally "no-strings" (the engine
// without its open strings), "no-pedal" (the piece without its sustain pedal), "staccato" (every key
// let go as it is struck, so that with "no-pedal" every damper stays down) and "tuned" (A4 at 442 Hz in
// Werckmeister III, so that no key plays at its recording's own pitch).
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

    if (said ("tuned"))
    {
        tuning::TuningSettings tuned;
        tuned.a4 = 442.0;
        tuned.temperament = tuning::Temperament::werckmeister3;
        engine.synth.getKeyTables().publish (std::move (tuning::makeKeyTable (tuned).table));
    }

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

    const auto sharedStreamer = SampleStreamer::getShared(); // held: the engines made below share it
    auto& streamer = *sharedStreamer;
    const auto streamerCpu = streamer.getThreadCpuSeconds();
    const auto start = wallSeconds();
    const auto processStart = processCpuSeconds();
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

    out << "cpu=" << renderCpu << "\nprocess=" << processCpuSeconds() - processStart
        << "\nstreamer=" << streamer.getThreadCpuSeconds() - streamerCpu << "\nvoiceSeconds=" << voiceSeconds
        << "\nstarvations=" << engine.getNumStarvations() << "\nmostVoices=" << mostVoices
        << "\npeak=" << peakResidentBytes() << "\nloaded=" << loaded << "\nplayed=" << residentBytes() - baseline
        << "\n";

    // The costliest blocks: what the audio thread's deadline has to hold.
    std::sort (blockCpu.begin(), blockCpu.end());
    out << "worstBlock=" << blockCpu.back()
        << "\np99Block=" << blockCpu[(size_t) (0.99 * (double) (blockCpu.size() - 1))]
        << "\nblockSeconds=" << playBlock / playRate << "\n";
    return true;
}

// Loads the bank into the engine and sets it to play at playRate.
void loadToPlay (SampleEngine& engine, const StreamingBank& bank)
{
    requireThat (engine.loadBank (bank.bankFile), "the streaming bank did not load");
    engine.sampleRate = playRate;
    engine.synth.setCurrentPlaybackSampleRate (playRate);
}

// Every voice of an engine streaming: a chord of all its voices' worth of keys, struck every two seconds
// and let go of just before the next, so that each chord's release has ended when the next starts.
std::vector<std::pair<double, juce::MidiMessage>> everyVoicePiece (double seconds, int numVoices, int instance)
{
    std::vector<std::pair<double, juce::MidiMessage>> events;
    constexpr double period = 2.0;

    // Each instance strikes a little later than the one before, as separate tracks' notes fall.
    for (double at = 0.01 * instance; at < seconds - period; at += period)
    {
        for (int i = 0; i < numVoices; ++i)
        {
            const auto key = 22 + i;
            events.push_back ({ at, juce::MidiMessage::noteOn (1, key, (juce::uint8) (30 + (i * 37) % 97)) });
            events.push_back ({ at + period - 0.25, juce::MidiMessage::noteOff (1, key) });
        }
    }

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}

// Several engines sharing the process's streamer, as instances in one host do, every voice of each
// streaming, rendered one after another on one thread at real-time pace as a host's audio thread renders
// its tracks. Meanwhile another thread, as a host's does when an instance is created or closed, adds a
// further engine's streams to the streamer and removes them, every 100 ms, timing each call.
bool playInstances (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() != 3)
        return false;

    const auto& bank = StreamingBank::named (arguments[0]);
    const auto seconds = std::stod (arguments[1]);
    const auto numInstances = std::stoi (arguments[2]);
    const auto sharedStreamer = SampleStreamer::getShared(); // held: the engines made below share it
    auto& streamer = *sharedStreamer;

    std::vector<std::unique_ptr<SampleEngine>> engines;
    std::vector<std::vector<std::pair<double, juce::MidiMessage>>> pieces;

    for (int i = 0; i < numInstances; ++i)
    {
        engines.push_back (std::make_unique<SampleEngine>());
        engines.back()->openStrings = false;
        loadToPlay (*engines.back(), bank);
        pieces.push_back (everyVoicePiece (seconds, SampleEngine::numVoices, i));
    }

    StreamSet comingAndGoing (2 * SampleEngine::numVoices);
    std::vector<double> addWaits, removeWaits;
    std::atomic<bool> playing { true };

    std::thread host (
        [&]
        {
            while (playing)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                auto start = wallSeconds();
                streamer.add (comingAndGoing);
                addWaits.push_back (wallSeconds() - start);
                start = wallSeconds();
                streamer.remove (comingAndGoing);
                removeWaits.push_back (wallSeconds() - start);
            }
        });

    const auto total = (int) (seconds * playRate);
    juce::AudioBuffer<float> block (2, playBlock);
    std::vector<size_t> next (engines.size(), 0);
    double voiceSeconds = 0.0, renderCpu = 0.0;
    int mostVoices = 0;
    float loudest = 0.0f;

    const auto streamerCpu = streamer.getThreadCpuSeconds();
    const auto start = wallSeconds();

    for (int pos = 0; pos < total; pos += playBlock)
    {
        while (wallSeconds() < start + pos / playRate)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        const auto cpu = threadCpuSeconds();
        int voices = 0;

        for (size_t e = 0; e < engines.size(); ++e)
        {
            const auto& piece = pieces[e];
            juce::MidiBuffer midi;

            for (; next[e] < piece.size() && (int) (piece[next[e]].first * playRate) < pos + playBlock; ++next[e])
                midi.addEvent (piece[next[e]].second, juce::jmax (0, (int) (piece[next[e]].first * playRate) - pos));

            block.clear();
            engines[e]->synth.renderNextBlock (block, midi, 0, playBlock);
            loudest = juce::jmax (loudest, block.getMagnitude (0, playBlock));

            for (int i = 0; i < engines[e]->synth.getNumVoices(); ++i)
                voices += engines[e]->synth.getVoice (i)->isVoiceActive() ? 1 : 0;
        }

        renderCpu += threadCpuSeconds() - cpu;
        mostVoices = juce::jmax (mostVoices, voices);
        voiceSeconds += voices * playBlock / playRate;
    }

    playing = false;
    host.join();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    requireThat (loudest > 0.01f, "the streaming bank played nothing");

    int starvations = 0;
    for (const auto& engine : engines)
        starvations += engine->getNumStarvations();

    const auto longest = [] (const std::vector<double>& waits)
    { return waits.empty() ? 0.0 : *std::max_element (waits.begin(), waits.end()); };
    const auto middle = [] (std::vector<double> waits)
    {
        std::sort (waits.begin(), waits.end());
        return waits.empty() ? 0.0 : waits[waits.size() / 2];
    };

    out << "cpu=" << renderCpu << "\nstreamer=" << streamer.getThreadCpuSeconds() - streamerCpu
        << "\nseconds=" << seconds << "\nvoiceSeconds=" << voiceSeconds << "\nstarvations=" << starvations
        << "\nmostVoices=" << mostVoices << "\naddWaitMedian=" << middle (addWaits)
        << "\naddWaitLongest=" << longest (addWaits) << "\nremoveWaitMedian=" << middle (removeWaits)
        << "\nremoveWaitLongest=" << longest (removeWaits) << "\n";
    return true;
}

// A burst of note-ons at one sample (spread over the keyboard and the sixteen channels), played on for two
// seconds at real-time pace or offline: how many notes ran out of streamed frames.
bool playBurst (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() != 3)
        return false;

    const auto& bank = StreamingBank::named (arguments[0]);
    const auto numNotes = std::stoi (arguments[1]);
    const auto offline = arguments[2] == "offline";

    SampleEngine engine;
    loadToPlay (engine, bank);
    engine.setRendersOffline (offline);

    juce::MidiBuffer burst;
    for (int i = 0; i < numNotes; ++i)
        burst.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 24 + (i * 7) % 80, (juce::uint8) 100), 0);

    juce::AudioBuffer<float> block (2, playBlock);
    const auto start = wallSeconds();

    for (int pos = 0; pos < (int) (2.0 * playRate); pos += playBlock)
    {
        while (! offline && wallSeconds() < start + pos / playRate)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        block.clear();
        engine.synth.renderNextBlock (block, pos == 0 ? burst : juce::MidiBuffer(), 0, playBlock);
    }

    out << "starvations=" << engine.getNumStarvations() << "\n";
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
    if (task == "stream-burst")
        return playBurst (arguments, out);
    if (task == "stream-instances")
        return playInstances (arguments, out);

    return false;
}
