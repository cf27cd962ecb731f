// The command-line tools as a user runs them: each bad input gets a clear error, a non-zero exit, and
// leaves nothing half-written behind.

#include "BundleLoading.h"
#include "ProgramRun.h"
#include "TestAudio.h"

#include <kaldro5/hosting/BuiltBundle.h>
#include <kaldro5/hosting/HostedInstrument.h>

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
// The built paths, unless the environment names others.
juce::String env (const char* name)
{
    // The fallback `built.at (name)` is evaluated even when the environment variable is set, and
    // it throws for a name that is not in the map. A new tool path therefore needs an entry here
    // before a test can ask for it.
    const std::map<juce::String, juce::String> built { { "KALDRO5_VST3", kaldro5::hosting::builtBundlePath() },
                                                       { "KALDRO5_RENDER", KALDRO5_RENDER },
                                                       { "KALDRO5_FAKE_EFFECT", KALDRO5_FAKE_EFFECT } };
    return juce::SystemStats::getEnvironmentVariable (name, built.at (name));
}

testsupport::ProgramRun render (const juce::StringArray& args)
{
    // The program's path has to be the first element; the caller's arguments follow in the order
    // given.
    juce::StringArray command { env ("KALDRO5_RENDER") };
    command.addArray (args);
    return testsupport::runProgram (command);
}

/** A small Standard MIDI File: three notes at 120 bpm, 480 ticks per quarter. */
void writeMidiFile (const juce::File& file)
{
    juce::MidiMessageSequence track;
    const int notes[] = { 60, 64, 67 };
    for (int i = 0; i < 3; ++i)
    {
        // Each note starts on a quarter and lasts 400 of its 480 ticks, which leaves a short gap.
        // The last note-off falls at 2 * 480 + 400 = 1360 ticks, about 1.417 s at 120 bpm, and the
        // length check in the first test is built on that figure.
        track.addEvent (juce::MidiMessage::noteOn (1, notes[i], 0.8f), i * 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, notes[i]), i * 480.0 + 400.0);
    }
    // A failed ASSERT_TRUE returns from this helper only. The calling test is marked as failed but
    // carries on with its next line.
    ASSERT_TRUE (testaudio::writeMidiFile (file, track));
}

struct WavInfo
{
    // The zeros double as the answer for a file that cannot be read, so a missing or broken WAV
    // fails the callers' checks on rate, length and peak rather than crashing them.
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    float peak = 0.0f;
};

WavInfo readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream. The `true` has the stream deleted as well
    // when the data is not a WAV file and no reader comes back.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    WavInfo info;
    if (reader == nullptr)
        return info;
    info.sampleRate = reader->sampleRate;
    info.channels = (int) reader->numChannels;
    info.frames = reader->lengthInSamples;
    // The whole file is read in one go, so the buffer has one slot for each frame. The frame count
    // is narrowed to int, which is ample for the short renders made here.
    juce::AudioBuffer<float> buffer (info.channels, (int) info.frames);
    reader->read (&buffer, 0, (int) info.frames, 0, true, true);
    // This overload looks at every channel, so the peak is the largest absolute sample of the file
    // and not of its first channel alone.
    info.peak = buffer.getMagnitude (0, (int) info.frames);
    return info;
}

/** A fresh instance of the built instrument in this process, as a host creates it. */
std::unique_ptr<kaldro5::hosting::HostedInstrument> createInstrument (
    const std::shared_ptr<kaldro5::hosting::HostedModule>& module)
{
    std::string error;
    // Without a module there is nothing to create from, so the result is null and the message
    // stays empty. Either way the failure is recorded here and null is returned, which is why
    // callers still need their own ASSERT_NE before they use the instance.
    auto instrument = module != nullptr ? kaldro5::hosting::HostedInstrument::create (module, error) : nullptr;
    EXPECT_NE (instrument, nullptr) << error;
    return instrument;
}

Steinberg::FUID classIdOf (const kaldro5::hosting::HostedInstrument& instrument)
{
    // A TUID is sixteen plain chars, so the bytes of the class ID are only viewed as another type.
    // Preset files carry this ID, and the SDK's reader refuses a preset whose ID differs from the
    // one it is given.
    return Steinberg::FUID::fromTUID (reinterpret_cast<const char*> (instrument.getClassDescription().classId.data()));
}

Steinberg::IPtr<Steinberg::IBStream> openFile (const juce::File& file, const char* mode)
{
    // `open` returns a stream that already holds one reference, and `owned` adopts it without
    // adding another. Callers pass the result as a temporary, so the file is closed at the end of
    // that statement. The tests rely on this when the renderer reads a preset that was written one
    // statement earlier.
    return Steinberg::owned (Steinberg::Vst::FileStream::open (file.getFullPathName().toRawUTF8(), mode));
}

float parameterValue (const kaldro5::hosting::HostedInstrument& instrument, const char* title)
{
    const auto parameter = instrument.findParameter (title);
    EXPECT_TRUE (parameter.has_value()) << title;
    // Normalized values lie in 0..1, so -1 cannot be mistaken for a real value, and the caller's
    // comparison fails too when the title is unknown.
    return parameter ? (float) instrument.getParameterNormalized (parameter->id) : -1.0f;
}
} // namespace

TEST (RenderTool, RendersMidiFilesAndTheDemoPhraseThroughTheModule)
{
    testaudio::ScratchFolder scratch;
    const auto midi = scratch.file ("phrase.mid");
    writeMidiFile (midi);
    const auto module = env ("KALDRO5_VST3");

    // Three notes over 1.4 s at 120 bpm, plus a 0.5 s tail, at 48 kHz mono.
    const auto out = scratch.file ("out.wav");
    // The expected length is 1.417 s of notes plus the 0.5 s tail, about 1.917 s or 92000 frames
    // at 48 kHz. The tolerance of 0.01 s below allows 480 frames either way.
    const auto r = render ({ "-m", module, midi.getFullPathName(), "-o", out.getFullPathName(), "--rate", "48000",
                             "--mono", "--tail", "0.5", "--block", "100" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto info = readWav (out);
    EXPECT_EQ (info.sampleRate, 48000.0);
    EXPECT_EQ (info.channels, 1);
    EXPECT_NEAR ((double) info.frames / 48000.0, (1.0 + 400.0 / 480.0 * 0.5) + 0.5, 0.01);
    // A silent file of the right length would pass the checks above, so the peak shows that the
    // notes were really played.
    EXPECT_GT (info.peak, 0.01f);

    // Volume is applied: -60 dB is 60 dB quieter than 0 dB.
    const auto loud = scratch.file ("loud.wav"), quiet = scratch.file ("quiet.wav");
    // Both runs play the same phrase and differ only in volume. A drop of 60 dB is a factor of
    // 10^(-60/20) = 0.001, and the tolerance accepts ratios from 0.0008 to 0.0012. If both files
    // were silent, 0/0 would give NaN, which fails the check as well.
    ASSERT_EQ (
        render ({ "-m", module, midi.getFullPathName(), "-o", loud.getFullPathName(), "--volume", "0" }).exitCode, 0);
    ASSERT_EQ (
        render ({ "-m", module, midi.getFullPathName(), "-o", quiet.getFullPathName(), "--volume", "-60" }).exitCode,
        0);
    EXPECT_NEAR (readWav (quiet).peak / readWav (loud).peak, 0.001f, 0.0002f);

    // The demo phrase covers the keyboard and is several seconds long; state saves and restores.
    const auto demo = scratch.file ("demo.wav"), state = scratch.file ("reverb.state"),
               again = scratch.file ("again.wav");
    // No MIDI file is named, so the demo phrase is played. The second run leaves out `--reverb` on
    // purpose: only the state file can bring the 40 % back.
    ASSERT_EQ (render ({ "-m", module, "-o", demo.getFullPathName(), "--reverb", "40", "--save-state",
                         state.getFullPathName() })
                   .exitCode,
               0);
    // The bound is 441000 frames, which is ten seconds at 44100 Hz.
    EXPECT_GT (readWav (demo).frames, 10 * 44100);
    ASSERT_EQ (
        render ({ "-m", module, "-o", again.getFullPathName(), "--load-state", state.getFullPathName() }).exitCode, 0);
    // The comparison covers the whole files, headers included, so it also requires two runs with
    // equal settings to give identical bytes. The length check on the demo file rules out a match
    // between two empty blocks.
    juce::MemoryBlock a, b;
    demo.loadFileAsData (a);
    again.loadFileAsData (b);
    EXPECT_EQ (a, b) << "the saved Reverb value comes back with the state";
}

TEST (RenderTool, StateFilesAreVst3PresetsThatHostsReadAndWrite)
{
    testaudio::ScratchFolder scratch;
    const auto module = env ("KALDRO5_VST3");
    const auto midi = scratch.file ("phrase.mid");
    writeMidiFile (midi);
    // The module is loaded into the test process here, while the renderer loads it in a process of
    // its own. Nothing but the preset files passes between the two sides. Both instances created
    // below share this one module.
    auto hosted = moduletests::loadModule (juce::File (module));
    ASSERT_NE (hosted, nullptr);

    // Saved by the renderer, opened by a host: the SDK's reader restores it into a second instance.
    const auto saved = scratch.file ("rendered.vstpreset");
    // Two settings are changed so that the preset has to carry more than one parameter.
    const auto r = render ({ "-m", module, midi.getFullPathName(), "-o", scratch.file ("saved.wav").getFullPathName(),
                             "--volume", "-12", "--reverb", "40", "--save-state", saved.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    auto second = createInstrument (hosted);
    ASSERT_NE (second, nullptr);
    // This is the baseline for the load below: Reverb has to start at 0 for the later 0.40 to
    // prove that the preset was applied.
    EXPECT_FLOAT_EQ (parameterValue (*second, "Reverb"), 0.0f) << "a fresh instance starts without reverb";
    // The SDK's reader hands the component's state to the component and then to the controller as
    // well. The values checked next are read from the controller, so they show that it understood
    // the component's state.
    ASSERT_TRUE (Steinberg::Vst::PresetFile::loadPreset (openFile (saved, "rb"), classIdOf (*second),
                                                         second->getComponent(), second->getEditController()));
    EXPECT_NEAR (parameterValue (*second, "Reverb"), 0.40f, 1.0e-6f);
    // The range spans 72 dB and -12 dB lies 48 dB above its bottom, so the normalized value is 48
    // / 72 = 0.667. The tolerance of 0.001 is about 0.07 dB.
    EXPECT_NEAR (parameterValue (*second, "Volume"), 48.0f / 72.0f, 1.0e-3f) << "-12 dB on -60..+12 dB";

    // Written by a host with the SDK's writer, played by the renderer: the same as asking for the value.
    auto host = createInstrument (hosted);
    ASSERT_NE (host, nullptr);
    const auto reverb = host->findParameter ("Reverb");
    ASSERT_TRUE (reverb.has_value());
    // The order of the next steps matters: processing is set up, the parameter is set, and one
    // block is run before the state is saved. The preset is taken from the component, and the new
    // value reaches the processor with that block.
    ASSERT_TRUE (host->setupProcessing (44100.0, 64, 2));
    ASSERT_TRUE (host->setParameterNormalized (reverb->id, 0.4));
    juce::AudioBuffer<float> block (2, 64);
    ASSERT_TRUE (host->process (block.getArrayOfWritePointers(), 2, 64)) << "the processor takes the new value";

    // The controller keeps no state of its own (JUCE's answers getState with kNotImplemented), so like
    // any host the preset stores the component's state alone.
    const auto written = scratch.file ("host.vstpreset");
    ASSERT_TRUE (Steinberg::Vst::PresetFile::savePreset (openFile (written, "wb"), classIdOf (*host),
                                                         host->getComponent(), nullptr));

    const auto fromPreset = scratch.file ("from-preset.wav"), fromOption = scratch.file ("from-option.wav");
    // Reverb is not given on this command line, so any reverb in the output comes from the host's
    // preset. The run after it asks for 40 % directly and loads no preset.
    const auto played = render ({ "-m", module, midi.getFullPathName(), "-o", fromPreset.getFullPathName(),
                                  "--load-state", written.getFullPathName() });
    ASSERT_EQ (played.exitCode, 0) << played.output;
    ASSERT_EQ (render ({ "-m", module, midi.getFullPathName(), "-o", fromOption.getFullPathName(), "--reverb", "40" })
                   .exitCode,
               0);
    juce::MemoryBlock a, b;
    fromPreset.loadFileAsData (a);
    fromOption.loadFileAsData (b);
    // Two silent files would also compare equal, so one of them is checked for sound before the
    // bytes are compared.
    EXPECT_GT (readWav (fromPreset).peak, 0.01f);
    EXPECT_EQ (a, b) << "the host's preset sets Reverb to 40 %";
}

TEST (RenderTool, BadInputFailsClearlyAndLeavesNothingBehind)
{
    testaudio::ScratchFolder scratch;
    const auto module = env ("KALDRO5_VST3");
    // The cases that are not about the MIDI file use this valid one or name none, so that the
    // fault under test is the only reason to fail.
    const auto good = scratch.file ("good.mid");
    writeMidiFile (good);
    scratch.write ("empty.mid", {});
    scratch.write ("corrupt.mid", "MThd this is not really a MIDI file");
    // The text file sits where a Linux bundle keeps its library. The module's path therefore
    // exists, and the failure has to come from loading it rather than from finding it.
    scratch.write ("not-a-module.vst3/Contents/x86_64-linux/not-a-module.so", "text, not a library");
    const auto out = scratch.file ("out.wav");
    // What the renderer wrote before it saved presets: "K5ST", format 1, two empty blobs.
    {
        // `writeInt` writes 32-bit little-endian values, so the file is 16 bytes long: the
        // four-letter tag, then 1, 0 and 0.
        juce::MemoryOutputStream old;
        old.write ("K5ST", 4);
        for (const int field : { 1, 0, 0 })
            old.writeInt (field);
        ASSERT_TRUE (scratch.file ("old.state").replaceWithData (old.getData(), old.getDataSize()));
    }
    // A preset some other plug-in saved.
    const auto foreign = scratch.file ("foreign.vstpreset");
    // The file is a well-formed preset with an empty component state. Its class ID of (1, 2, 3, 4)
    // is what marks it as belonging to another plug-in.
    ASSERT_TRUE (Steinberg::Vst::PresetFile::savePreset (openFile (foreign, "wb"), Steinberg::FUID (1, 2, 3, 4),
                                                         Steinberg::owned (new Steinberg::MemoryStream())));
    // A folder that cannot take new files even for root, as CI runs.
    const juce::File unwritable ("/proc/kaldro5-render-test.wav");

    struct Case
    {
        // Printed with each failed check, since the loop below reports every case from the same
        // lines.
        const char* name;
        juce::StringArray args;
        const char* message; // part of what the user reads on stderr
        // The path that has to be absent after the run. For the missing output folder it is the
        // topmost folder, `no`, so a renderer that created the folders and then failed would be
        // caught too.
        juce::File mustNotExist;
    };

    // Where the message quotes a value or a range, the test pins the exact wording. These limits
    // also appear in the help text that the last test checks, so a changed range has to be updated
    // in both places.
    const Case cases[] = {
        { "missing module",
          { "-m", scratch.file ("nowhere.vst3").getFullPathName(), good.getFullPathName(), "-o",
            out.getFullPathName() },
          "not found",
          out },
        { "not a VST3 module",
          { "-m", scratch.file ("not-a-module.vst3").getFullPathName(), good.getFullPathName(), "-o",
            out.getFullPathName() },
          "cannot load VST3 module",
          out },
        { "module without an instrument",
          { "-m", env ("KALDRO5_FAKE_EFFECT"), good.getFullPathName(), "-o", out.getFullPathName() },
          "no instrument class",
          out },
        { "missing MIDI file",
          { "-m", module, scratch.file ("absent.mid").getFullPathName(), "-o", out.getFullPathName() },
          "MIDI file not found",
          out },
        { "empty MIDI file",
          { "-m", module, scratch.file ("empty.mid").getFullPathName(), "-o", out.getFullPathName() },
          "MIDI file is empty",
          out },
        { "corrupt MIDI file",
          { "-m", module, scratch.file ("corrupt.mid").getFullPathName(), "-o", out.getFullPathName() },
          "not a valid Standard MIDI File",
          out },
        { "output folder missing",
          { "-m", module, good.getFullPathName(), "-o", scratch.file ("no/such/dir/out.wav").getFullPathName() },
          "output folder does not exist",
          scratch.file ("no") },
        { "output not writable",
          { "-m", module, good.getFullPathName(), "-o", unwritable.getFullPathName() },
          "cannot write output file",
          unwritable },
        { "output is a folder",
          { "-m", module, good.getFullPathName(), "-o", scratch.get().getFullPathName() },
          "output is a folder",
          out },
        { "unknown option",
          { "-m", module, "--loudness", "11", "-o", out.getFullPathName() },
          "unknown option: --loudness",
          out },
        { "bad number",
          { "-m", module, "--rate", "fast", "-o", out.getFullPathName() },
          "invalid value for --rate",
          out },
        { "volume out of range",
          { "-m", module, "--volume", "500", "-o", out.getFullPathName() },
          "invalid value for --volume: '500' (expected -60 to 12)",
          out },
        { "reverb out of range",
          { "-m", module, "--reverb", "-5", "-o", out.getFullPathName() },
          "invalid value for --reverb: '-5' (expected 0 to 100)",
          out },
        { "fractional block size",
          { "-m", module, "--block", "2.5", "-o", out.getFullPathName() },
          "expected a whole number from 1 to 8192",
          out },
        { "fractional rate",
          { "-m", module, "--rate", "44100.5", "-o", out.getFullPathName() },
          "expected a whole number from 8000 to 384000",
          out },
        { "no output", { "-m", module, good.getFullPathName() }, "no output file given", out },
        { "missing state file",
          { "-m", module, "--load-state", scratch.file ("none.state").getFullPathName(), "-o", out.getFullPathName() },
          "cannot read state file",
          out },
        { "not a state file",
          { "-m", module, "--load-state", good.getFullPathName(), "-o", out.getFullPathName() },
          "not a KALDRO5 state file",
          out },
        { "state file in the old format",
          { "-m", module, "--load-state", scratch.file ("old.state").getFullPathName(), "-o", out.getFullPathName() },
          "old KALDRO5 state file (K5ST), which this renderer no longer reads",
          out },
        { "preset of another plug-in",
          { "-m", module, "--load-state", foreign.getFullPathName(), "-o", out.getFullPathName() },
          "belongs to another plug-in",
          out },
    };

    // The checks are EXPECTs, so one failing case does not hide the others. Most cases share one
    // output path and nothing deletes it between runs, so a file left by one case makes the later
    // ones that use it fail as well. Look at the first failure.
    for (const auto& c : cases)
    {
        const auto r = render (c.args);
        EXPECT_NE (r.exitCode, 0) << c.name;
        // The whole output is added to the failure text, which shows what the renderer said
        // instead of the expected words.
        EXPECT_TRUE (r.output.contains (c.message)) << c.name << ": " << r.output;
        EXPECT_FALSE (c.mustNotExist.exists()) << c.name;
    }

    // No temporary file was left beside any output either.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles, "*.wav*"), 0);
}

TEST (RenderTool, HelpShowsTheRangesItAccepts)
{
    // Help has to work by itself: no module, MIDI file or output is given, and the exit code is
    // still 0.
    const auto r = render ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    // The ranges are matched as literal text, so a change of format such as "1 to 8192" fails here
    // even if the limits stay the same.
    for (auto range : { "-60..12 dB", "0..100 %", "1..8192", "8000..384000" })
        EXPECT_TRUE (r.output.contains (range)) << range << "\n" << r.output;
}
