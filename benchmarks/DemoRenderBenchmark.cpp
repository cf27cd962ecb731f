/*
 * Times a separate renderer process and turns the readings into rows of the summary table.
 * Registration defines the section first, because rows set for an undefined section are dropped,
 * then hands the measuring function to the benchmark library. Each round runs the renderer twice,
 * on its demo phrase and on a one-note MIDI file; subtracting the second from the first leaves the
 * rendering without the fixed cost. The runs must follow one another, since CPU time is read as
 * the growth of a total over finished children. A renderer that fails or writes no audio aborts
 * the whole program.
 */
#include "Benchmarks.h"
#include "Clocks.h"
#include "Fatal.h"
#include "FigureTable.h"
#include "Statistics.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
const std::string section = "Offline render";

struct RenderRun
{
    double wall = 0;         // seconds, from starting the renderer to its exit
    double cpu = 0;          // seconds, every thread of the renderer
    double audioSeconds = 0; // the length of the file it wrote
};

// The total covers children that have ended and been waited for, and it only grows, so one run's
// share is the difference between a reading before its start and one after the wait.
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** The command-line renderer, as a user runs it, on the built bundle: the demo phrase, or the MIDI file
    given. Its CPU time is read from what the process's finished children used.
*/
RenderRun runRenderer (const juce::File& midiFile, const juce::File& output)
{
    juce::StringArray command { KALDRO5_RENDER_TOOL,     "-q", "-m", kaldro5::hosting::builtBundlePath(), "-o",
                                output.getFullPathName() };

    // A default-constructed File stands for the demo phrase, and then no input path is passed.
    if (midiFile != juce::File())
        command.addArray ({ "--tail", "0", midiFile.getFullPathName() });

    RenderRun run;
    const auto cpu = childrenCpuSeconds();
    const auto wall = wallSeconds();

    juce::ChildProcess renderer;
    // No output stream is requested, so there is no pipe that could fill up and stall the
    // renderer.
    requireThat (renderer.start (command, 0), "cannot start " + command.joinIntoString (" ").toStdString());
    // The limit is five minutes. The exit code is read only once the wait has succeeded, and that
    // wait is also what brings the child's CPU time into the total read below.
    requireThat (renderer.waitForProcessToFinish (300000) && renderer.getExitCode() == 0,
                 "the renderer failed: " + command.joinIntoString (" ").toStdString());

    // Both readings are taken before the file is opened, so the checks on it do not count towards
    // the figures.
    run.wall = wallSeconds() - wall;
    run.cpu = childrenCpuSeconds() - cpu;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
    requireThat (reader != nullptr && reader->lengthInSamples > 0, "the renderer wrote no audio");
    run.audioSeconds = (double) reader->lengthInSamples / reader->sampleRate;

    // Only the demo must be audible: its peak has to exceed 0.01 of full scale, about -40 dB. The
    // one-note file just needs a length above zero.
    if (midiFile == juce::File())
    {
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        requireThat (audio.getMagnitude (0, audio.getNumSamples()) > 0.01f, "the demo phrase rendered silence");
    }

    return run;
}

/** A MIDI file of one note a twentieth of a second long: the renderer's fixed cost (starting, opening the
    module with its bank, writing a file), with next to nothing rendered.
*/
juce::File writeOneNote (const juce::File& folder)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 96.0); // 960 ticks a beat at 120 bpm: 50 ms
    track.updateMatchedPairs();

    juce::MidiFile midi;
    // No tempo event is written, so the MIDI file default of 120 bpm applies, on which the 50 ms
    // above depend.
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);

    const auto file = folder.getChildFile ("one-note.mid");
    // A file output stream appends to a file that already exists, so an earlier one has to go
    // first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    requireThat (stream != nullptr && midi.writeTo (*stream), "cannot write " + file.getFullPathName().toStdString());
    return file;
}

// Ratios are formed within each round and their median is taken afterwards, so a printed ratio
// need not equal the quotient of the printed medians.
void demoPhrase (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kaldro5-benchmark-render", "", false);
    requireThat (folder.createDirectory(), "cannot make a folder for the renderer's files");
    const auto oneNote = writeOneNote (folder);
    // Both runs of a round can write to this one file because runRenderer has read the length
    // before it returns.
    const auto output = folder.getChildFile ("rendered.wav");

    std::vector<double> wall, cpu, fixedWall, renderingWall, ratios, cpuRatios, renderingRatios;
    double audioSeconds = 0;
    int round = 0;

    for (auto _ : state)
    {
        // Taking turns at going first keeps a trend in the machine's load out of the difference.
        RenderRun demo, note;

        if (round++ % 2 == 0)
        {
            demo = runRenderer ({}, output);
            note = runRenderer (oneNote, output);
        }
        else
        {
            note = runRenderer (oneNote, output);
            demo = runRenderer ({}, output);
        }

        audioSeconds = demo.audioSeconds;
        wall.push_back (demo.wall);
        cpu.push_back (demo.cpu);
        fixedWall.push_back (note.wall);
        renderingWall.push_back (demo.wall - note.wall);
        ratios.push_back (demo.wall / demo.audioSeconds);
        cpuRatios.push_back (demo.cpu / demo.audioSeconds);
        // Both parts are differences, so the note's audio is taken out along with its time. Say
        // the demo takes 3 s for 20 s of audio and the note 1 s for 0.5 s: 2 / 19.5 gives 0.103,
        // where the plain ratio is 3 / 20 = 0.15.
        renderingRatios.push_back ((demo.wall - note.wall) / (demo.audioSeconds - note.audioSeconds));
        // With manual timing the library reports only what is set here: the demo's wall time,
        // without the one-note run.
        state.SetIterationTime (demo.wall);
    }

    folder.deleteRecursively();

    const auto audio = FigureTable::number (audioSeconds, 1);
    state.counters["rtf"] = median (ratios);

    FigureTable::setRow (section, "demo",
                         { "kaldro5-render playing its demo phrase, from start to exit, wall s",
                           FigureTable::number (median (wall), 2), audio, FigureTable::number (median (ratios), 3),
                           "far below 1" });
    FigureTable::setRow (section, "demo-cpu",
                         { "The same, CPU s (every thread)", FigureTable::number (median (cpu), 2), audio,
                           FigureTable::number (median (cpuRatios), 3), "reported" });
    FigureTable::setRow (section, "one-note",
                         { "kaldro5-render playing one note of 50 ms: starting, opening the module, writing the file, "
                           "wall s",
                           FigureTable::number (median (fixedWall), 2), "", "", "reported" });
    FigureTable::setRow (section, "rendering",
                         { "The demo phrase's rendering alone (the difference), wall s",
                           FigureTable::number (median (renderingWall), 2), audio,
                           FigureTable::number (median (renderingRatios), 3), "reported" });
}
} // namespace

void registerDemoRenderBenchmark (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (section,
                                "The command-line renderer (tools/render) playing its built-in demo phrase "
                                "through the built bundle into a WAV file, 44.1 kHz, blocks of 512 frames, "
                                "offline (voices wait for streamed audio rather than miss it), as a user runs "
                                "it. The floor is the audio's length: the ratio is the real-time factor. "
                                "Medians of the rounds.",
                                { "Measure", "Ours", "Audio, s", "Ratio", "Target" });

    // The iteration count is fixed, so the library does not choose its own: five rounds start ten
    // renderer processes, the quick mode's single round two.
    benchmark::RegisterBenchmark ("offline/demo-phrase", demoPhrase)
        ->Iterations (settings.rounds (1, 5))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
