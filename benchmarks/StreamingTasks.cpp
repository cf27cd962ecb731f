#include "StreamingTasks.h"

#include "Clocks.h"
#include "Fatal.h"
#include "ResidentMemory.h"
#include "StreamingBank.h"

#include "plugin/Kaldro5AudioProcessor.h"

#include <fstream>
#include <thread>

namespace
{
using Arguments = std::vector<std::string>;

constexpr double playRate = 48000.0;
constexpr int playBlock = 256;

const StreamingBank& bankNamed (const std::string& name)
{
    requireThat (name == "library" || name == "generated", "unknown streaming bank " + name);
    return StreamingBank::get (name == "library");
}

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

std::unique_ptr<Kaldro5AudioProcessor> makeProcessor (const StreamingBank& bank)
{
    auto processor = std::make_unique<Kaldro5AudioProcessor>();
    requireThat (processor->engine.synth.getNumSounds() == (int) bank.files.size(),
                 "the processor did not load every region of the streaming bank");
    return processor;
}

bool load (const Arguments& arguments, std::ostream& out)
{
    const auto& bank = bankNamed (arguments.at (0));
    bank.session.setAsCurrentWorkingDirectory();

    const auto cpu = processCpuSeconds();
    const auto wall = wallSeconds();
    const auto processor = makeProcessor (bank);
    out << "cpu=" << processCpuSeconds() - cpu << "\nwall=" << wallSeconds() - wall << "\n";
    return true;
}

bool decodeWhole (const Arguments& arguments, std::ostream& out)
{
    const auto& bank = bankNamed (arguments.at (0));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> audio;

    const auto cpu = threadCpuSeconds();
    const auto wall = wallSeconds();

    for (const auto& file : bank.files)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        requireThat (reader != nullptr, "cannot open " + file.getFullPathName().toStdString());
        const auto frames = (int) reader->lengthInSamples + 4;
        audio.setSize (juce::jmin (2, (int) reader->numChannels), frames, false, false, true);
        reader->read (&audio, 0, frames, 0, true, true);
    }

    out << "cpu=" << threadCpuSeconds() - cpu << "\nwall=" << wallSeconds() - wall << "\n";
    return true;
}

bool memory (const Arguments& arguments, std::ostream& out)
{
    const auto& bank = bankNamed (arguments.at (0));
    bank.session.setAsCurrentWorkingDirectory();

    const auto baseline = residentBytes();
    std::vector<std::unique_ptr<Kaldro5AudioProcessor>> processors;
    processors.push_back (makeProcessor (bank));
    const auto one = residentBytes() - baseline;

    while (processors.size() < 8)
        processors.push_back (makeProcessor (bank));

    out << "one=" << one << "\neight=" << residentBytes() - baseline << "\n";
    return true;
}

bool play (const Arguments& arguments, std::ostream& out)
{
    const auto& bank = bankNamed (arguments.at (0));
    const auto seconds = std::stod (arguments.at (1));
    const auto whole = arguments.at (2) == "whole";

    SampleEngine engine;
    engine.headSeconds = whole ? DecodedSample::wholeFile : SampleEngine::defaultHeadSeconds;
    requireThat (engine.loadBank (bank.bankFile), "the streaming bank did not load");

    engine.sampleRate = playRate;
    engine.synth.setCurrentPlaybackSampleRate (playRate);

    const auto piece = densePiece (seconds);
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
        renderCpu += threadCpuSeconds() - cpu;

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
        << "\npeak=" << peakResidentBytes() << "\nmostVoices=" << mostVoices << "\n";
    return true;
}
} // namespace

bool runStreamingTask (const std::string& task, const Arguments& arguments, std::ostream& out)
{
    if (task == "stream-load")
        return load (arguments, out);
    if (task == "stream-decode")
        return decodeWhole (arguments, out);
    if (task == "stream-memory")
        return memory (arguments, out);
    if (task == "stream-play")
        return play (arguments, out);

    return false;
}
