// The tuning without the framework: each temperament's offsets against its definition (its fifths,
// walked round the circle here as frequency ratios in double precision), the reference pitch and its
// range, Scala scales and mappings read through the tuning library, the files it refuses, and the
// hand-over of finished tables to the audio thread.

#include "tuning/KeyTable.h"
#include "tuning/KeyTableExchange.h"
#include "tuning/TuningControl.h"

#include "ScalaFixtures.h"
#include "TemperamentDefinitions.h"

#include <Tunings.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using tuning::Temperament;
using namespace temperamentdefinitions;
using namespace scalafixtures;

// Walks six temperaments, twelve positions of the temperament's C and twelve pitch classes.
// Offsets are cents from equal temperament with A held at 0, so the expected value is the pitch
// class's own deviation less that of A.
TEST (Temperaments, EveryPitchClassOnEveryKeyIsWhereItsFifthsPutIt)
{
    for (const auto& d : definitions())
    {
        // Stops the test if the library's id and the definition's name disagree, since the offsets
        // compared below would then belong to different temperaments.
        ASSERT_EQ (std::string (tuning::temperamentId (d.temperament)), d.name);

        for (int key = 0; key < 12; ++key)
        {
            const auto offsets = tuning::temperamentOffsets (d.temperament, key);

            for (int pc = 0; pc < 12; ++pc)
                EXPECT_NEAR (offsets[(size_t) pc], definedOffset (d, key, pc), 1.0e-9)
                    << d.name << " on key " << key << ", pitch class " << pc;
        }
    }
}

TEST (Temperaments, TheFifthsCloseTheCircleOnSevenOctaves)
{
    for (const auto& d : definitions())
    {
        const auto fifths = tuning::fifthsCents (d.temperament);
        auto sum = 0.0;

        for (size_t f = 0; f < fifths.size(); ++f)
        {
            // The closing fifth has no ratio in the definitions, but it still counts in the sum.
            sum += fifths[f];

            // A ratio of 0 marks the fifth that closes the circle. Its logarithm would be minus
            // infinity, so it is checked through the sum below instead.
            if (d.fifths[f] != 0.0)
                EXPECT_NEAR (fifths[f], 1200.0 * std::log2 (d.fifths[f]), 1.0e-9) << d.name << ", fifth " << f;
        }

        // Twelve fifths up must land on the starting note seven octaves higher: 7 x 1200 = 8400
        // cents, an average of 700 per fifth.
        EXPECT_NEAR (sum, 8400.0, 1.0e-9) << d.name;
    }
}

// What each temperament is known for, as a second look at the definitions: meantone's pure major thirds and
// its wolf, Kirnberger's pure C–E.
TEST (Temperaments, HoldTheirCharacteristicIntervals)
{
    const auto pureThird = 1200.0 * std::log2 (1.25);
    const auto meantone = tuning::temperamentOffsets (Temperament::meantone, 0);
    const auto kirnberger = tuning::temperamentOffsets (Temperament::kirnberger3, 0);

    // Each pair is four quarter-comma fifths apart, less two octaves: (3/2)^4 / (81/80) = 5, and 5
    // / 4 is the pure third. The pairs C–E, D–F♯, G–B and E♭–G avoid the wolf between G♯ and E♭,
    // which would spoil the sum.
    for (const auto [low, high] : { std::pair { 0, 4 }, std::pair { 2, 6 }, std::pair { 7, 11 }, std::pair { 3, 7 } })
        EXPECT_NEAR (400.0 + meantone[(size_t) high] - meantone[(size_t) low], pureThird, 1.0e-9)
            << "meantone third from pitch class " << low;

    // C–G, G–D, D–A and A–E are the four fifths narrowed by a quarter comma here, so they add up
    // to the same pure third.
    EXPECT_NEAR (400.0 + kirnberger[4] - kirnberger[0], pureThird, 1.0e-9);
    // The wolf, G♯–E♭, is wider than pure by eleven quarter syntonic commas less the Pythagorean comma.
    const auto wolf = 700.0 + meantone[3] - meantone[8] + 0.0;
    // Eleven fifths, each a quarter syntonic comma (about 5.38 cents) narrow, leave the twelfth to
    // make up the seven octaves. It ends up about 59.14 - 23.46 = 35.68 cents wider than pure.
    EXPECT_NEAR (wolf - 1200.0 * std::log2 (1.5),
                 1200.0 * (std::log2 (syntonic) * 11.0 / 4.0 - std::log2 (pythagorean)), 1.0e-9);
}

double cents (double a, double b)
{
    // Positive when a is the higher pitch: 880 against 440 gives 1200. A frequency of 0 has no
    // finite distance, so silent keys have to be tested by their ratio instead.
    return 1200.0 * std::log2 (a / b);
}

double equalHz (int key, double a4 = 440.0)
{
    // Key 69 gives a4 itself and key 60 gives about 261.63 Hz at 440. Dividing by 12.0 rather than
    // 12 keeps the fraction of an octave.
    return a4 * std::pow (2.0, (key - 69) / 12.0);
}

tuning::KeyTable tableOf (const tuning::TuningSettings& settings)
{
    auto made = tuning::makeKeyTable (settings);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the caller gets a default table instead of a null
    // dereference.
    EXPECT_NE (made.table, nullptr) << made.error;
    return made.table != nullptr ? *made.table : tuning::KeyTable {};
}

TEST (KeyTable, TheDefaultsLeaveEveryKeyExactlyAtItsRecordingsPitch)
{
    const auto table = tableOf ({});

    // Compared exactly, not within a tolerance: a ratio even one bit away from 1.0 fails.
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ (table.ratio[(size_t) key], 1.0) << "key " << key;

    EXPECT_EQ (*tuning::makeDefaultKeyTable(), table);
}

TEST (KeyTable, TheReferencePitchMovesEveryKeyByTheSameRatioInEveryTemperament)
{
    for (const auto a4 : { 415.0, 442.0, 443.0, 466.0 })
    {
        // The numbers 0 to 5 are cast straight to Temperament, so this loop depends on the order
        // of that enum.
        for (int t = 0; t < 6; ++t)
        {
            for (const auto key : { 0, 5, 9 })
            {
                tuning::TuningSettings settings;
                settings.a4 = a4;
                settings.temperament = (Temperament) t;
                settings.key = key;
                const auto table = tableOf (settings);
                const auto offsets = tuning::temperamentOffsets ((Temperament) t, key);

                // Keys 21, 57, 69 and 81 are all A, where the offset is 0. Key 108 is a C and
                // shows the temperament's own deviation. The offsets are computed without a4, so
                // the same ones must hold at each reference pitch.
                for (const auto k : { 21, 57, 69, 81, 108 })
                    EXPECT_NEAR (cents (table.frequency (k), equalHz (k, a4)), offsets[(size_t) (k % 12)], 1.0e-9)
                        << a4 << " Hz, temperament " << t << " on " << key << ", key " << k;

                EXPECT_NEAR (table.frequency (69), a4, 1.0e-9);
            }
        }
    }
}

TEST (KeyTable, TheReferencePitchAndKeyAreHeldToTheirRanges)
{
    struct Case
    {
        double given;
        double held;
    };

    // Finite values are held to 415 to 466 and rounded to a tenth: 442.04 gives 442.0 and 442.06
    // gives 442.1. NaN and both infinities give the default 440, not the nearer end of the range.
    for (const auto [given, held] :
         { Case { 400.0, 415.0 }, Case { 500.0, 466.0 }, Case { 442.04, 442.0 }, Case { 442.06, 442.1 },
           Case { std::nan (""), 440.0 }, Case { INFINITY, 440.0 }, Case { -INFINITY, 440.0 } })
        EXPECT_EQ (tuning::clampA4 (given), held) << given;

    EXPECT_EQ (tuning::clampKey (-3), 0);
    EXPECT_EQ (tuning::clampKey (12), 11);
    EXPECT_EQ (tuning::clampKey (7), 7);
}

TEST (KeyTable, AScaleWithoutAMappingStartsOnMiddleCAtTheReferencesPitchForIt)
{
    for (const auto a4 : { 440.0, 415.0 })
    {
        tuning::TuningSettings settings;
        settings.a4 = a4;
        settings.temperament = Temperament::scala;
        settings.scl = justScale;
        const auto table = tableOf (settings);

        for (int key = 24; key < 110; ++key)
        {
            const auto steps = key - 60;
            // Rounding down keeps the index into the ratios between 0 and 11 below middle C too.
            // Key 59 is step -1, so octave -1 and index 11: 15/8 halved, just under the starting
            // note.
            const auto octaves = (int) std::floor (steps / 12.0);
            const auto expected = equalHz (60, a4) * std::pow (2.0, octaves) * justRatios[steps - 12 * octaves];
            EXPECT_NEAR (cents (table.frequency (key), expected), 0.0, 1.0e-9) << "key " << key;
        }

        // One entry more than the scale's twelve notes.
        EXPECT_EQ (table.shownCents.size(), 13u);
    }
}

TEST (KeyTable, AMappingPlacesEachKeyAndLeavesItsUnmappedKeysSilent)
{
    tuning::TuningSettings settings;
    settings.temperament = Temperament::scala;
    settings.scl = nineteenTone();
    settings.kbm = nineteenKeyMapping();
    const auto table = tableOf (settings);

    // Key 69 is degree 8 (the sixth key skipped), 440 Hz: degree d lies (d - 8) nineteenths of an octave from it.
    for (int key = 40; key < 100; ++key)
    {
        // The remainder of a negative number is negative in C++, hence the second addition. Key 59
        // gives -1, then 19, the last key of the pattern below.
        const auto inPattern = ((key - 60) % 20 + 20) % 20;
        const auto repeats = (int) std::floor ((key - 60) / 20.0);

        // Keys 45, 65 and 85 in this range; a ratio of exactly 0 is how the table marks a key that
        // does not sound.
        if (inPattern == 5)
        {
            EXPECT_EQ (table.ratio[(size_t) key], 0.0) << "key " << key << " is unmapped";
            continue;
        }

        // Twenty keys carry nineteen degrees, so places after the gap count one less. Key 59 is 19
        // x -1 + 18 = -1, one step below the middle key, and key 80 is degree 19, an octave above
        // it.
        const auto degree = 19 * repeats + (inPattern < 5 ? inPattern : inPattern - 1);
        EXPECT_NEAR (cents (table.frequency (key), 440.0 * std::pow (2.0, (degree - 8) / 19.0)), 0.0, 1.0e-9)
            << "key " << key;
    }
}

TEST (KeyTable, FilesThatCannotBeUsedMakeNoTableAndSayWhy)
{
    struct Case
    {
        const char* what;
        std::string scl, kbm;
    };

    // The text with a zero byte is given its length, 15, because a string built from the bare
    // literal would end before that byte. The broken mapping comes with a scale that is valid, so
    // the refusal can be due to the mapping alone.
    const std::vector<Case> cases {
        { "no note count", "a scale\nmany\n", {} },
        { "fewer notes than stated", "a scale\n5\n100.0\n", {} },
        { "a bad note", "a scale\n2\n100.0\nabc/3\n", {} },
        { "a zero byte", std::string ("a scale\n1\n2/1\n\0", 15), {} },
        { "bytes that are not UTF-8", "a scale\n1\n2/1 \xff\xfe\n", {} },
        { "larger than 64 KiB", "a scale\n1\n2/1\n" + std::string (70000, '!'), {} },
        { "a mapping that is not one", justScale, "hello\n" },
    };

    for (const auto& c : cases)
    {
        tuning::TuningSettings settings;
        settings.temperament = Temperament::scala;
        settings.scl = c.scl;
        settings.kbm = c.kbm;
        const auto made = tuning::makeKeyTable (settings);
        EXPECT_EQ (made.table, nullptr) << c.what;
        EXPECT_FALSE (made.error.empty()) << c.what;
    }
}

TEST (KeyTable, EveryMappingTheScalaFormatDefinesPlaysAsTheFormatDefinesIt)
{
    for (const auto& c : mappingCases())
    {
        // The second reference pitch shows that the mapping's own frequency is scaled by a4 / 440:
        // a reference key written as 440 Hz must sound at 442.
        for (const auto a4 : { 440.0, 442.0 })
        {
            tuning::TuningSettings settings;
            settings.a4 = a4;
            settings.temperament = Temperament::scala;
            settings.scl = c.scl();
            settings.kbm = c.kbm();
            const auto made = tuning::makeKeyTable (settings);
            ASSERT_NE (made.table, nullptr) << c.what << ": " << made.error;

            for (int key = 0; key < 128; ++key)
            {
                // No expected value means that the key lies outside the first and last keys, or
                // that its entry is "x" or missing from the map.
                if (const auto expected = c.expectedHz (key, a4))
                    EXPECT_NEAR (cents (made.table->frequency (key), *expected), 0.0, 1.0e-6)
                        << c.what << " at " << a4 << ", key " << key;
                else
                    EXPECT_EQ (made.table->ratio[(size_t) key], 0.0) << c.what << ": key " << key << " is unmapped";
            }
        }
    }
}

// Projects saved before the format's own pitches were worked out here play to the last bit as they did where
// the tuning library's table was right: a scale without a mapping, and a mapping whose reference key lies in
// its first pattern.
TEST (KeyTable, ScalaTuningsThatPlayedRightBeforePlayToTheLastBitAsBefore)
{
    struct Case
    {
        double a4;
        std::string scl, kbm;
    };

    for (const auto& c : { Case { 415.0, justScale, {} }, Case { 442.0, nineteenTone(), nineteenKeyMapping() } })
    {
        // The frequency of 1.0 is a placeholder, replaced by the next statement.
        auto mapping = c.kbm.empty() ? Tunings::startScaleOnAndTuneNoteTo (60, 60, 1.0) : Tunings::parseKBMData (c.kbm);
        // Without a mapping, middle C takes its equal-tempered pitch, nine semitones below A:
        // about 246.76 Hz for 415. With one, the file's 440 Hz becomes 442.
        mapping.tuningFrequency =
            c.kbm.empty() ? c.a4 * std::pow (2.0, -9.0 / 12.0) : mapping.tuningFrequency * (c.a4 / 440.0);
        // The library's mapping holds the same pitch twice, as a frequency and as a multiple of
        // MIDI note 0's, so changing one means recomputing the other.
        mapping.tuningPitch = mapping.tuningFrequency / Tunings::MIDI_0_FREQ;
        const Tunings::Tuning library (Tunings::parseSCLData (c.scl), mapping);

        tuning::TuningSettings settings;
        settings.a4 = c.a4;
        settings.temperament = Temperament::scala;
        settings.scl = c.scl;
        settings.kbm = c.kbm;
        const auto table = tableOf (settings);

        for (int key = 0; key < 128; ++key)
        {
            // Ratios are taken against equal temperament at 440 Hz whatever a4 is, so the
            // reference pitch is part of the ratio.
            const auto before =
                library.isMidiNoteMapped (key) ? library.frequencyForMidiNote (key) / equalHz (key) : 0.0;
            // Exact equality covers the order of the arithmetic as well: a formula that is equal
            // on paper may differ in the last bit and fail here.
            EXPECT_EQ (table.ratio[(size_t) key], before) << "key " << key << " at " << c.a4;
        }
    }
}

TEST (KeyTable, ScalesAndMappingsThatBreakTheFormatsRulesAreRefusedNamingTheFile)
{
    for (const auto& c : hostileCases())
    {
        tuning::TuningSettings settings;
        settings.temperament = Temperament::scala;
        settings.scl = c.scl;
        settings.kbm = c.kbm;
        settings.sclName = "hostile.scl";
        settings.kbmName = "hostile.kbm";
        const auto made = tuning::makeKeyTable (settings);
        EXPECT_EQ (made.table, nullptr) << c.what;
        // Cases without a mapping must blame the scale file, the others the mapping file, so the
        // message points at the file that is at fault.
        EXPECT_NE (made.error.find (c.kbm.empty() ? "hostile.scl" : "hostile.kbm"), std::string::npos)
            << c.what << ": " << made.error;
    }
}

TEST (KeyTable, LineEndsAreKeptAsLineFeedsSoThatASavedTextIsTheTextRestored)
{
    auto crlf = justScale;
    // The search resumes two characters on, past the inserted pair. One character on, it would
    // find the same line feed again and never end.
    for (size_t at = crlf.find ('\n'); at != std::string::npos; at = crlf.find ('\n', at + 2))
        crlf.replace (at, 1, "\r\n");

    tuning::TuningSettings settings;
    settings.temperament = Temperament::scala;
    settings.scl = crlf;
    const auto fromCrlf = tableOf (settings);
    settings.scl = justScale;
    const auto fromLf = tableOf (settings);

    EXPECT_EQ (fromCrlf.settings.scl, justScale);
    EXPECT_EQ (fromCrlf, fromLf);
}

TEST (TuningControl, TheTuningInForceAgainChangesNothingAndOtherFileNamesOnlyRenameIt)
{
    tuning::KeyTableExchange exchange;
    tuning::TuningControl control (exchange);

    tuning::TuningSettings settings;
    settings.temperament = Temperament::scala;
    settings.scl = justScale;
    settings.sclName = "just.scl";
    ASSERT_EQ (control.set (settings), "");
    // Takes the pending table, so that a later adopt() returning true could come only from a new
    // offer.
    ASSERT_TRUE (exchange.adopt());
    const auto changes = control.getChangeCount();

    ASSERT_EQ (control.set (settings), "");
    // Setting equal settings again succeeds without counting as a change.
    EXPECT_EQ (control.getChangeCount(), changes);

    // The same scale named otherwise: the window shows the new name, the audio thread gets no new table.
    settings.sclName = "ji12.scl";
    ASSERT_EQ (control.set (settings), "");
    EXPECT_EQ (control.get()->settings.sclName, "ji12.scl");
    EXPECT_GT (control.getChangeCount(), changes);
    EXPECT_FALSE (exchange.adopt());
}

TEST (TuningControl, ARefusedTuningLeavesTheOneInForceAndAStateFallsBackToEqual)
{
    tuning::KeyTableExchange exchange;
    tuning::TuningControl control (exchange);

    tuning::TuningSettings werckmeister;
    werckmeister.a4 = 415.0;
    werckmeister.temperament = Temperament::werckmeister3;
    werckmeister.key = 3;
    ASSERT_EQ (control.set (werckmeister), "");

    tuning::TuningSettings refused;
    refused.a4 = 442.0;
    refused.temperament = Temperament::scala;
    refused.scl = "nothing\n";
    EXPECT_NE (control.set (refused), "");
    // The refused settings also asked for 442 Hz; none of them may be taken over in part.
    EXPECT_EQ (control.get()->settings, werckmeister);

    // The same refused settings now replace the tuning in force: the temperament falls back to
    // equal while their reference pitch of 442 is kept.
    control.setOrFallBack (refused);
    EXPECT_EQ (control.get()->settings.temperament, Temperament::equal);
    EXPECT_EQ (control.get()->settings.a4, 442.0);
}

TEST (KeyTableExchange, TheAudioSideTakesTheNewestTableWhole)
{
    tuning::KeyTableExchange exchange;
    tuning::TuningControl control (exchange);
    // A table can be read before the first adopt(), and it leaves key 60 at its own pitch.
    EXPECT_EQ (exchange.current().ratio[60], 1.0);
    EXPECT_FALSE (exchange.adopt());

    // Two tables offered before the audio side looks: it takes the second.
    for (const auto a4 : { 415.0, 466.0 })
    {
        tuning::TuningSettings settings;
        settings.a4 = a4;
        ASSERT_EQ (control.set (settings), "");
    }

    // The offer of 415 is passed over: one adopt() reaches 466 and the next finds nothing waiting.
    EXPECT_TRUE (exchange.adopt());
    EXPECT_DOUBLE_EQ (exchange.current().frequency (69), 466.0);
    EXPECT_FALSE (exchange.adopt());

    // The one it let go of is freed by the next offer, which it then takes.
    tuning::TuningSettings settings;
    settings.a4 = 442.0;
    ASSERT_EQ (control.set (settings), "");
    EXPECT_TRUE (exchange.adopt());
    EXPECT_DOUBLE_EQ (exchange.current().frequency (69), 442.0);
}
} // namespace
