/*
 * Checks the bank file reader by writing small bank texts into a scratch folder, parsing them and
 * comparing the regions that come back with tables of expected ones. Key ranges, roots and the
 * release flag go through the fixture, which reduces each parsed region to a short comparable
 * form. Release decay, velocity ranges and curves are read from the parser's own regions, since
 * the short form leaves them out. Within a table the cases share one fixture and overwrite the
 * same bank file, so each case has to be parsed before the next is written. The two text helpers
 * are also called directly, on single lines.
 */
#include "TestAudio.h"

#include "bankfile/BankReader.h"

#include <gtest/gtest.h>

namespace
{
// The part of a parsed region that the first table compares. It stays an aggregate so that a case
// can spell it as a braced list in field order: { "a.wav", 1, 2, 60 } is path, low key, high key,
// root.
struct Region
{
    juce::String path; // relative to the bank folder
    // The two range ends are expected within 0..127, but the root is expected as written:
    // pitch_keycenter=200 gives 127, 127, 200.
    int low, high, root;
    // The default lets the cases for ordinary attack regions leave out the fifth value.
    bool release = false;

    // Comparing two vectors of regions in EXPECT_EQ needs this. The vectors compare element by
    // element, so the order of the regions counts as well as their contents.
    bool operator== (const Region& o) const
    {
        return path == o.path && low == o.low && high == o.high && root == o.root && release == o.release;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Region; without it a failure would print raw bytes.
std::ostream& operator<< (std::ostream& os, const Region& r)
{
    // A release region on key 60 prints as "a.wav [60..60] root 60 release".
    return os << r.path << " [" << r.low << ".." << r.high << "] root " << r.root << (r.release ? " release" : "");
}

// Every bank in these cases lives in <scratch>/bank; its samples a.wav, b.wav, c.wav, "Piano/C4 soft.wav"
// and up.wav (one folder above) exist.
struct Fixture
{
    Fixture()
    {
        // The names cover what the path cases need: several plain files, a subfolder with a space
        // in the file name, and a file outside the bank folder for the "../" case.
        for (auto name : { "bank/a.wav", "bank/b.wav", "bank/c.wav", "bank/Piano/C4 soft.wav", "up.wav" })
            scratch.write (name, "not audio: the reader only checks that the file exists");
        // A folder with a sample's name: a reader that only asked whether the path exists would
        // accept it, and the case naming folder.wav expects no region.
        scratch.file ("bank/folder.wav").createDirectory();
    }

    // Writes the text as the bank file, parses it and reduces the result, keeping the parser's
    // order. Each call replaces the bank text of the call before, while the sample files stay in
    // place.
    std::vector<Region> read (const juce::String& text) const
    {
        // The first write only creates the file and hands back its location; the text goes in
        // through the next call, because the LF, CRLF and CR cases mean nothing unless their bytes
        // reach the disk unchanged.
        const auto bankFile = scratch.write ("bank/KALDRO5.sfz", {});
        bankFile.replaceWithText (text, false, false, nullptr); // exact line ends, no conversion

        std::vector<Region> result;
        // Paths are taken relative to the bank folder, so the expected values do not depend on
        // where the scratch folder is. Turning backslashes round lets one table serve Windows too;
        // the file above the folder comes out as "../up.wav".
        for (const auto& r : parseBankFile (bankFile))
            result.push_back ({ r.sampleFile.getRelativePathFrom (scratch.file ("bank")).replaceCharacter ('\\', '/'),
                                r.lowKey, r.highKey, r.rootKey, r.triggersOnRelease });
        return result;
    }

    // Open to the tests, since some call the parser themselves to see fields that Region does not
    // carry.
    testaudio::ScratchFolder scratch;
};

// One row of the table: the name is printed when the row fails, and an empty expected list means
// that the text must yield no region at all.
struct Case
{
    const char* name;
    const char* text;
    std::vector<Region> expected;
};
} // namespace

// Pins how lines, opcodes and paths are read. The key cases follow one chain: a missing root is
// 60, a missing lokey or hikey takes the root, reversed ends are swapped, and the ends are then
// held to 0..127. So lokey=40 with pitch_keycenter=50 gives 40..50, and a lone pitch_keycenter=-7
// gives 0..0 with the root still -7.
TEST (BankReader, LineRulesOpcodesAndPaths)
{
    // The release cases turn on a flag that lasts from line to line. A trigger=release outside a
    // region line sets it, as does a region carrying one; while it is set, only regions with their
    // own trigger=release are read, and the next group line clears it. In "a, b with
    // trigger=release, c" that leaves a and b. The lowest int is spelt -2147483647 - 1 because
    // 2147483648 does not fit an int.
    const Case cases[] = {
        // Files with nothing to read.
        { "empty", "", {} },
        { "comments and headers only", "// a bank\n<control>\n<global> volume=-3\n<master>\nlokey=3\n", {} },

        // Line ends and trimming.
        { "LF",
          "<region> sample=a.wav\n<region> sample=b.wav\n",
          { { "a.wav", 60, 60, 60 }, { "b.wav", 60, 60, 60 } } },
        { "CRLF",
          "<region> sample=a.wav\r\n<region> sample=b.wav\r\n",
          { { "a.wav", 60, 60, 60 }, { "b.wav", 60, 60, 60 } } },
        { "CR", "<region> sample=a.wav\r<region> sample=b.wav", { { "a.wav", 60, 60, 60 }, { "b.wav", 60, 60, 60 } } },
        { "indented, last line without line end",
          "  \t<region> sample=a.wav lokey=1 hikey=2  ",
          { { "a.wav", 1, 2, 60 } } },
        { "capitalised header is not a region", "<Region> sample=a.wav\n<REGION> sample=a.wav", {} },

        // Comments: only a leading slash.
        { "slash comment before a region header", "//<region> sample=a.wav\n/<region> sample=b.wav", {} },
        { "slash later in a line starts nothing",
          "<region> sample=Piano/C4 soft.wav lokey=60 hikey=62",
          { { "Piano/C4 soft.wav", 60, 62, 60 } } },

        // Release-trigger sections.
        { "release section until the next group",
          "<group>\ntrigger=release\n<region> sample=a.wav\n<region> sample=b.wav\n<group>\n<region> sample=c.wav",
          { { "c.wav", 60, 60, 60 } } },
        { "group header carrying trigger=release clears the flag",
          "trigger=release\n<group> trigger=release\n<region> sample=a.wav",
          { { "a.wav", 60, 60, 60 } } },
        { "region with trigger=release is a release region and starts a section",
          "<region> sample=a.wav trigger=release\n<region> sample=b.wav\n<group>\n<region> sample=c.wav",
          { { "a.wav", 60, 60, 60, true }, { "c.wav", 60, 60, 60 } } },
        { "release regions inside a release section are read, attack regions are not",
          "<group>\ntrigger=release\n<region> sample=a.wav\n<region> trigger=release sample=b.wav lokey=1 hikey=3\n"
          "<region> sample=c.wav trigger=release pitch_keycenter=5\n<group>\n<region> sample=a.wav",
          { { "b.wav", 1, 3, 60, true }, { "c.wav", 5, 5, 5, true }, { "a.wav", 60, 60, 60 } } },
        { "attack regions after a release region wait for the next group",
          "<region> sample=a.wav\n<region> sample=b.wav trigger=release\n<region> sample=c.wav\n"
          "<region> sample=a.wav lokey=3",
          { { "a.wav", 60, 60, 60 }, { "b.wav", 60, 60, 60, true } } },
        { "trigger=release on a group line with a region is never read",
          "<group> <region> sample=a.wav trigger=release\n<region> sample=b.wav",
          { { "b.wav", 60, 60, 60 } } },
        { "trigger=release must be spelt exactly",
          "<region> sample=a.wav trigger=Release\n<region> trigger=release_key sample=b.wav",
          { { "b.wav", 60, 60, 60, true } } },
        { "region on a group line is never read", "<group><region> sample=a.wav\n<group> <region> sample=b.wav", {} },
        { "hash comment mentioning trigger=release sets the flag",
          "# note: trigger=release samples follow\n<region> sample=a.wav",
          {} },

        // Keys and numbers.
        { "only a sample path", "<region> sample=a.wav", { { "a.wav", 60, 60, 60 } } },
        { "root without range", "<region> sample=a.wav pitch_keycenter=200", { { "a.wav", 127, 127, 200 } } },
        { "negative root", "<region> sample=a.wav pitch_keycenter=-7", { { "a.wav", 0, 0, -7 } } },
        { "high below low is swapped", "<region> sample=a.wav lokey=70 hikey=60", { { "a.wav", 60, 70, 60 } } },
        { "clamped", "<region> sample=a.wav lokey=-5 hikey=300", { { "a.wav", 0, 127, 60 } } },
        { "hikey defaults to the root, not lokey",
          "<region> sample=a.wav lokey=40 pitch_keycenter=50",
          { { "a.wav", 40, 50, 50 } } },
        { "note names read as atoi does", "<region> sample=a.wav lokey=c4 hikey=60abc", { { "a.wav", 0, 60, 60 } } },
        { "space after the equals sign gives the default",
          "<region> sample=a.wav lokey= 62 hikey=64",
          { { "a.wav", 60, 64, 60 } } },
        { "tab does not end a value", "<region> sample=a.wav lokey=61\thikey=62", { { "a.wav", 61, 62, 60 } } },
        { "saturating numbers",
          "<region> sample=a.wav pitch_keycenter=99999999999 lokey=-99999999999",
          { { "a.wav", 0, 127, 2147483647 } } },
        { "saturating below",
          "<region> sample=a.wav pitch_keycenter=-99999999999",
          { { "a.wav", 0, 0, -2147483647 - 1 } } },
        { "saturating just past an int",
          "<region> sample=a.wav pitch_keycenter=2147483648 lokey=0\n<region> sample=b.wav pitch_keycenter=-2147483649",
          { { "a.wav", 0, 127, 2147483647 }, { "b.wav", 0, 0, -2147483647 - 1 } } },
        { "saturating past what any integer type holds",
          "<region> sample=a.wav pitch_keycenter=999999999999999999999999999 lokey=0\n"
          "<region> sample=b.wav pitch_keycenter=-999999999999999999999999999",
          { { "a.wav", 0, 127, 2147483647 }, { "b.wav", 0, 0, -2147483647 - 1 } } },
        { "first occurrence wins, even inside a longer opcode",
          "<region> xfin_lokey=10 lokey=20 sample=a.wav",
          { { "a.wav", 10, 60, 60 } } },
        { "opcodes before the sample",
          "<region> lokey=1 hikey=3 pitch_keycenter=2 sample=a.wav",
          { { "a.wav", 1, 3, 2 } } },

        // Sample paths.
        { "unknown opcode after the path becomes part of it", "<region> sample=a.wav volume=-3", {} },
        { "tune, loop and offset end the path",
          "<region> sample=a.wav tune=10\n<region> sample=b.wav loop_start=1 loop_end=2\n<region> sample=c.wav "
          "offset=5",
          { { "a.wav", 60, 60, 60 }, { "b.wav", 60, 60, 60 }, { "c.wav", 60, 60, 60 } } },
        { "no sample path", "<region> lokey=1\n<region> sample=\n<region> sample= lokey=3", {} },
        { "missing file and folder are dropped", "<region> sample=missing.wav\n<region> sample=folder.wav", {} },
        { "dot-dot climbs out of the bank folder", "<region> sample=../up.wav", { { "../up.wav", 60, 60, 60 } } },
        { "overlapping and identical ranges all kept",
          "<region> sample=a.wav lokey=1 hikey=9\n<region> sample=a.wav lokey=1 hikey=9\n<region> sample=b.wav lokey=5 "
          "hikey=20",
          { { "a.wav", 1, 9, 60 }, { "a.wav", 1, 9, 60 }, { "b.wav", 5, 20, 60 } } },
    };

    Fixture fixture;

    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row by
    // name.
    for (const auto& c : cases)
        EXPECT_EQ (fixture.read (c.text), c.expected) << c.name;
}

// Covers rt_decay, calling the parser directly because Region has no field for it. Values are
// expected to be held to 0..200, and to be 0 when the text is no finite number or the region does
// not trigger on release.
TEST (BankReader, ReleaseDecay)
{
    struct DecayCase
    {
        const char* name;
        const char* text;
        juce::String path; // empty: the region is dropped
        // Compared exactly, which works because each value in the table, such as 2.5 or 12, has an
        // exact float form.
        float decay;
    };

    // In the last row xrt_decay does not end the path, so the sample name runs on past "a.wav",
    // matches no existing file and the region is dropped.
    const std::vector<DecayCase> cases {
        { "absent", "<region> sample=a.wav trigger=release", "a.wav", 0.0f },
        { "decimal", "<region> sample=a.wav trigger=release rt_decay=2.5", "a.wav", 2.5f },
        { "ends the path", "<region> sample=Piano/C4 soft.wav rt_decay=6 trigger=release", "Piano/C4 soft.wav", 6.0f },
        { "before the path", "<region> rt_decay=12 trigger=release sample=a.wav", "a.wav", 12.0f },
        { "clamped below", "<region> sample=a.wav trigger=release rt_decay=-3", "a.wav", 0.0f },
        { "clamped above", "<region> sample=a.wav trigger=release rt_decay=1e6", "a.wav", 200.0f },
        { "not a number", "<region> sample=a.wav trigger=release rt_decay=fast", "a.wav", 0.0f },
        { "no value", "<region> sample=a.wav trigger=release rt_decay= lokey=3", "a.wav", 0.0f },
        { "infinite", "<region> sample=a.wav trigger=release rt_decay=inf", "a.wav", 0.0f },
        { "read only for release regions", "<region> sample=a.wav rt_decay=9", "a.wav", 0.0f },
        { "a longer opcode after the path stays part of it",
          "<region> sample=a.wav xrt_decay=3 trigger=release",
          {},
          0.0f },
    };

    Fixture fixture;

    for (const auto& c : cases)
    {
        const auto regions = parseBankFile (fixture.scratch.write ("bank/KALDRO5.sfz", c.text));

        if (c.path.isEmpty())
        {
            EXPECT_TRUE (regions.empty()) << c.name;
            continue;
        }

        // This has to be an ASSERT: front() on an empty vector is undefined. A failure leaves the
        // whole test, so the rows after it are not run.
        ASSERT_EQ (regions.size(), 1u) << c.name;
        EXPECT_EQ (regions.front().sampleFile, fixture.scratch.file ("bank").getChildFile (c.path)) << c.name;
        EXPECT_EQ (regions.front().releaseDecayDbPerSecond, c.decay) << c.name;
    }
}

TEST (BankReader, AbsoluteAndMissingBankFiles)
{
    Fixture fixture;
    // The absolute path differs from machine to machine, so the text is put together at run time
    // and only the number of regions is checked.
    const auto absolute = fixture.scratch.file ("up.wav").getFullPathName();
    EXPECT_EQ (fixture.read ("<region> sample=" + absolute + " lokey=1").size(), 1u);

    // Something that cannot be read as a bank gives an empty list, the same result as a bank
    // without regions.
    EXPECT_TRUE (parseBankFile (fixture.scratch.file ("no-such.sfz")).empty());
    EXPECT_TRUE (parseBankFile (fixture.scratch.file ("bank")).empty()); // a folder
    EXPECT_TRUE (parseBankFile ({}).empty());
}

// Shows the plain text search behind the table cases. A value runs to the next space, whereas a
// sample path keeps its inner spaces, ends at an opcode that is recognised and loses its trailing
// spaces.
TEST (BankReader, OpcodeAndPathHelpers)
{
    EXPECT_EQ (getOpcodeValue ("<region> lokey=12 hikey=14", "hikey"), "14");
    // An absent opcode and, in the next check, one without a value both give an empty string, so a
    // caller cannot tell them apart from the result.
    EXPECT_EQ (getOpcodeValue ("<region> lokey=12", "hikey"), "");
    EXPECT_EQ (getOpcodeValue ("<region> lokey=", "lokey"), "");
    // The search does not skip the sample path: "lokey=" is found inside it, and the rest of the
    // file name comes back as the value.
    EXPECT_EQ (getOpcodeValue ("<region> sample=lokey=5.wav", "lokey"), "5.wav");
    EXPECT_EQ (getSamplePath ("<region> sample=My Piano/c 4.wav hikey=3"), "My Piano/c 4.wav");
    EXPECT_EQ (getSamplePath ("<region> sample=a.wav   pitch_keycenter=3"), "a.wav");
    EXPECT_EQ (getSamplePath ("<region> lokey=3"), "");
}

// Covers lovel, hivel and the amp_velcurve points. As with keys, ends may come reversed or out of
// range, but here a missing or empty end opens the range to 0 or 127.
TEST (BankReader, VelocityRangesAndCurves)
{
    struct VelocityCase
    {
        const char* name;
        const char* text;
        juce::String path; // empty: the region is dropped
        int low, high;
        // Velocity and gain pairs in rising velocity order, whatever order the text has them in;
        // empty when no usable point was given.
        std::vector<std::pair<int, float>> curve;
    };

    // Text without digits differs from no text: hivel=x reads as 0, while an empty hivel gives
    // 127. So lovel=12abc hivel=x reads as 12 and 0, which are swapped to 0..12. In the curve rows
    // 07, +8, 1x and 1234 are not accepted as velocities, and of two points for velocity 9 the
    // first, 0.2, is kept.
    const std::vector<VelocityCase> cases {
        { "absent", "<region> sample=a.wav", "a.wav", 0, 127, {} },
        { "only lovel", "<region> lovel=40 sample=a.wav", "a.wav", 40, 127, {} },
        { "only hivel", "<region> hivel=40 sample=a.wav", "a.wav", 0, 40, {} },
        { "both", "<region> lovel=30 hivel=70 sample=a.wav", "a.wav", 30, 70, {} },
        { "reversed are swapped", "<region> lovel=90 hivel=20 sample=a.wav", "a.wav", 20, 90, {} },
        { "out of range are clamped", "<region> lovel=-5 hivel=300 sample=a.wav", "a.wav", 0, 127, {} },
        { "empty values give the whole range", "<region> lovel= hivel= sample=a.wav", "a.wav", 0, 127, {} },
        { "read as atoi does", "<region> lovel=12abc hivel=x sample=a.wav", "a.wav", 0, 12, {} },
        { "after the path, which they end", "<region> sample=a.wav lovel=10 hivel=20", "a.wav", 10, 20, {} },
        { "a path with spaces ends at hivel",
          "<region> sample=Piano/C4 soft.wav hivel=20",
          "Piano/C4 soft.wav",
          0,
          20,
          {} },
        { "first occurrence wins, even inside a longer opcode",
          "<region> xfin_lovel=30 lovel=10 sample=a.wav",
          "a.wav",
          30,
          127,
          {} },
        { "a longer opcode after the path stays part of it", "<region> sample=a.wav xfin_lovel=30", {}, 0, 0, {} },
        { "a curve point ends the path",
          "<region> sample=Piano/C4 soft.wav amp_velcurve_1=0.3 hivel=50",
          "Piano/C4 soft.wav",
          0,
          50,
          { { 1, 0.3f } } },
        { "curve points in velocity order, clamped to 0..1",
          "<region> amp_velcurve_64=0.5 amp_velcurve_1=0.2 amp_velcurve_100=3 amp_velcurve_5=-1 sample=a.wav",
          "a.wav",
          0,
          127,
          { { 1, 0.2f }, { 5, 0.0f }, { 64, 0.5f }, { 100, 1.0f } } },
        { "each velocity's first point counts, written as a velocity is written",
          "<region> amp_velcurve_9=0.2 amp_velcurve_9=0.4 amp_velcurve_07=0.5 amp_velcurve_+8=0.5 "
          "xamp_velcurve_0=0.1 amp_velcurve_1x=0.9 amp_velcurve_1=0.3 amp_velcurve_1234=0.5 sample=a.wav",
          "a.wav",
          0,
          127,
          { { 0, 0.1f }, { 1, 0.3f }, { 9, 0.2f } } },
        { "curve points that are not numbers or velocities are passed over",
          "<region> amp_velcurve_3=abc amp_velcurve_128=0.5 amp_velcurve_=0.5 amp_velcurve_7= amp_velcurve_9=.25 "
          "sample=a.wav",
          "a.wav",
          0,
          127,
          { { 9, 0.25f } } },
    };

    Fixture fixture;

    for (const auto& c : cases)
    {
        const auto bankFile = fixture.scratch.write ("bank/KALDRO5.sfz", c.text);
        const auto regions = parseBankFile (bankFile);

        if (c.path.isEmpty())
        {
            EXPECT_TRUE (regions.empty()) << c.name;
            continue;
        }

        ASSERT_EQ (regions.size(), 1u) << c.name;
        const auto& r = regions.front();
        EXPECT_EQ (r.sampleFile, fixture.scratch.file ("bank").getChildFile (c.path)) << c.name;
        EXPECT_EQ (r.lowVelocity, c.low) << c.name;
        EXPECT_EQ (r.highVelocity, c.high) << c.name;
        // The gains are compared exactly too, so the parser must turn "0.3" into the same float as
        // the literal 0.3f.
        EXPECT_EQ (r.velocityCurve, c.curve) << c.name;
    }

    // These look at a region built without the parser: the full velocity range has to come from
    // the type's own defaults.
    EXPECT_EQ (SampleRegion {}.lowVelocity, 0);
    EXPECT_EQ (SampleRegion {}.highVelocity, 127);
}
