// kaldro5-bank-check as a bank author runs it: what it prints, and the exit status a script can test.

#include "BankCheck.h"
#include "FailingDecoder.h"
#include "ProgramRun.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

namespace
{
// The environment variable takes precedence over the path compiled in, so the same tests can be
// pointed at a program elsewhere.
juce::String bankCheckProgram()
{
    return juce::SystemStats::getEnvironmentVariable ("KALDRO5_BANK_CHECK", KALDRO5_BANK_CHECK);
}

testsupport::ProgramRun bankCheck (const juce::StringArray& args)
{
    juce::StringArray command { bankCheckProgram() };
    command.addArray (args);
    return testsupport::runProgram (command);
}

// Creates no folders: the bank folder used below exists because writeAudioFile made it for
// tone.wav.
juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

// Builds three banks from a few small samples, then runs the program once per table row and checks
// its exit status and parts of its output.
TEST (BankCheckTool, ExitStatusAndMessagesForEachKindOfInput)
{
    testaudio::ScratchFolder scratch;
    ASSERT_TRUE (testaudio::writeAudioFile (scratch.file ("bank/tone.wav"),
                                            testaudio::makeSine (1, 4410, 44100.0, 440.0), 44100.0));

    // A 12-bit WAV: the 16-bit file with its bits-per-sample field (offset 34) changed.
    auto twelveBit = testaudio::makeWavBytes (1, 44100, 1000, 1000);
    // The field is two bytes, low byte first; the high byte is already zero, so changing this one
    // is enough.
    static_cast<char*> (twelveBit.getData())[34] = 12;
    writeBytes (scratch.file ("bank/twelve.wav"), twelveBit);
    // States a second of audio but holds 100 frames, for the message about an overstating header.
    writeBytes (scratch.file ("bank/short.wav"), testaudio::makeWavBytes (1, 44100, 44100, 100));

    // Two seconds long against a tenth of a second for tone.wav, so that the report counts one
    // sample as streamed and one as held whole.
    ASSERT_TRUE (testaudio::writeAudioFile (scratch.file ("bank/long.wav"),
                                            testaudio::makeSine (1, 88200, 44100.0, 440.0), 44100.0));

    // Two of the four regions are unusable, yet the expected status is 0: a bank passes as long as
    // something in it plays.
    const auto good = scratch.write ("bank/good.sfz",
                                     "<region> sample=tone.wav lokey=60 hikey=62 pitch_keycenter=61\n"
                                     "<region> sample=long.wav lokey=65 hikey=65\n"
                                     "<region> sample=twelve.wav lokey=63 hikey=63\n"
                                     "<region> sample=short.wav lokey=64 hikey=64\n");
    // The regions split by velocity: keys 60 to 62 answer 1 to 42, and key 63 answers 43 to 127.
    // The third allows only velocity 0, which MIDI treats as a note-off, so key 64 never sounds
    // and 4 of 128 keys remain.
    const auto layered =
        scratch.write ("bank/layered.sfz",
                       "<region> sample=tone.wav lokey=60 hikey=62 lovel=1 hivel=42 amp_velcurve_1=0.5\n"
                       "<region> sample=tone.wav lokey=63 hikey=63 lovel=43\n"
                       "<region> sample=tone.wav lokey=64 hikey=64 hivel=0\n");
    // One sample has an unsupported depth and the other does not exist, so no region loads and the
    // status is 1.
    const auto silent = scratch.write ("bank/silent.sfz", "<region> sample=twelve.wav\n<region> sample=absent.wav\n");

    // One run of the program. Each string in says must appear somewhere in the output; their order
    // is not checked.
    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        juce::StringArray says;
    };

    // Status 0 goes with a bank that plays or a request for help, 1 with a bank that is silent or
    // cannot be read, and 2 with the wrong number of banks. In the layered bank's chart row the
    // twelve columns start at key 60: the first group marks 60 to 62, the other two mark 63,
    // matching the velocity split.
    const Case cases[] = {
        { "a bank that plays",
          { good.getFullPathName() },
          0,
          { "2 region(s) load", "unsupported bit depth", "header states more audio than the file holds",
            "1 sample(s) streamed, 1 held whole" } },
        { "a layered bank",
          { layered.getFullPathName() },
          0,
          { "velocities 1..42  velocity curve 1=0.500", "velocities 43..127",
            "C4   ###.........  ...#........  ...#........", "line 3 loads, but no velocity can reach it",
            "3 region(s) load; 4 of 128 keys sound" } },
        { "a bank that stays silent",
          { silent.getFullPathName() },
          1,
          { "would stay silent", "unsupported bit depth", "sample file missing" } },
        { "a missing bank", { scratch.file ("bank/none.sfz").getFullPathName() }, 1, { "bank file not found" } },
        { "a folder given as the bank",
          { scratch.file ("bank").getFullPathName() },
          1,
          { "a folder, not a bank file" } },
        { "help", { "--help" }, 0, { "usage: kaldro5-bank-check", "Exit status 0" } },
        { "no bank named", {}, 2, { "usage: kaldro5-bank-check" } },
        { "two banks named", { good.getFullPathName(), silent.getFullPathName() }, 2, { "usage: kaldro5-bank-check" } },
    };

    for (const auto& c : cases)
    {
        // A program that could not be started reports -1, which matches no row, so it cannot pass
        // as an expected failure.
        const auto r = bankCheck (c.args);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
        // name and full output go with the failure.
        EXPECT_EQ (r.exitCode, c.exitCode) << c.name << "\n" << r.output;
        for (const auto& words : c.says)
            EXPECT_TRUE (r.output.contains (words)) << c.name << ": expected \"" << words << "\" in\n" << r.output;
    }
}

// Calls the checker in this process instead of running the program, because the failing decoder
// has to be registered in the format manager that the check uses.
TEST (BankCheckTool, NamesASampleWhoseDecoderFails)
{
    // The instrument's decoders never fail on purpose; one that does stands in for a broken one.
    testaudio::ScratchFolder scratch;
    ASSERT_TRUE (
        testaudio::writeAudioFile (scratch.file ("good.wav"), testaudio::makeSine (1, 4410, 44100.0, 440.0), 44100.0));
    // Neither file holds real audio; each stands for one kind of decoding failure, with its own
    // message expected below.
    scratch.write ("broken.throws", "audio");
    scratch.write ("huge.nomemory", "nomemory");
    const auto bank = scratch.write ("KALDRO5.sfz",
                                     "<region> sample=good.wav\n"
                                     "<region> sample=broken.throws lokey=61\n"
                                     "<region> sample=huge.nomemory lokey=62\n");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Added beside the basic formats, so good.wav still opens as usual. The manager takes
    // ownership of the decoder.
    formats.registerFormat (new testaudio::FailingDecoder(), false);

    const auto report = kaldro5::bankcheck::checkBank (bank, &formats);
    // The good region must survive its two failing neighbours: one failure must not end the check
    // or discard what has loaded.
    EXPECT_EQ (report.loadedRegions, 1);

    const auto text = kaldro5::bankcheck::formatReport (bank, report);
    EXPECT_TRUE (text.contains ("decoding the sample failed (its decoder raised an error)")) << text;
    EXPECT_TRUE (text.contains ("not enough memory to decode the sample")) << text;
}
