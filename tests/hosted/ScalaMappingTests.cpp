// Scala keyboard mappings heard through the built module: every kind of mapping the format defines at
// A4 = 440 and 442 Hz, each key's pitch against the one the format gives it (worked out in the fixtures by
// walking the keyboard); mappings and scales that break the format's rules restored from a state without
// harm; a Scala tuning's state byte for byte through a second save and a .vstpreset; the same tuning
// restored again leaving the strings ringing; and a retuning under a held pedal ringing the strings at once.

#include "ScalaFixtures.h"
#include "TuningHeard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace tuningheard;
using kaldro5::hosting::MidiEvent;

std::string scalaElement (double a4, const std::string& scl, const std::string& kbm)
{
    char head[80];
    std::snprintf (head, sizeof (head), "<TUNING a4=\"%.1f\" temperament=\"scala\" key=\"0\">", a4);
    return head + ("<SCL file=\"scale.scl\">" + scl + "</SCL>")
        + (kbm.empty() ? std::string() : "<KBM file=\"map.kbm\">" + kbm + "</KBM>") + "</TUNING>";
}

// XML reads every line end back as a line feed: a carriage return reaches the instrument only escaped.
std::string withCrlfEscaped (const std::string& text)
{
    std::string escaped;
    for (const auto c : text)
        escaped += c == '\n' ? std::string ("&#13;\n") : std::string (1, c);
    return escaped;
}

std::vector<std::pair<double, MidiEvent>> pedalDownWithNote (int key)
{
    return { { 0.0, MidiEvent::controller (0, 0, 64, 1.0f) },
             { 0.01, MidiEvent::noteOn (0, 0, key, 0.8f) },
             { 0.3, MidiEvent::noteOff (0, 0, key) } };
}

TEST_F (TuningHeard, EveryKindOfKeyboardMappingPlaysEachKeyWhereTheFormatPutsIt)
{
    atRate (48000.0);

    for (const auto& c : scalafixtures::mappingCases())
    {
        for (const auto a4 : { 440.0, 442.0 })
        {
            tuneTo (scalaElement (a4, c.scl(), c.kbm()));

            for (int key = lowestKey; key <= highestKey; key += 3)
            {
                const auto out = play (key);
                const auto expected = c.expectedHz (key, a4);

                if (! expected)
                {
                    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f)
                        << c.what << ": key " << key << " is unmapped and plays nothing";
                    continue;
                }

                const auto heard = pitchOf (out, 48000.0, *expected);
                EXPECT_NEAR (cents (heard, *expected), 0.0, 0.1)
                    << c.what << " at A4 " << a4 << ", key " << key << ": " << heard << " Hz, not " << *expected;
            }
        }
    }
}

// A state is always restored to something: a Scala tuning it cannot play falls back to equal temperament at
// its reference pitch, at once, and the instrument plays on.
TEST_F (TuningHeard, MappingsAndScalesThatBreakTheFormatsRulesRestoreAsEqualTemperamentAtOnce)
{
    for (const auto& c : scalafixtures::hostileCases())
    {
        tuneTo (element (415.0, "werckmeister3", 0));
        tuneTo (scalaElement (442.0, c.scl, c.kbm));

        for (const auto key : { 60, 69, 76 })
        {
            const auto expected = equalHz (key) * 442.0 / 440.0;
            const auto heard = pitchOf (play (key), instrument->getSampleRate(), expected);
            EXPECT_NEAR (cents (heard, expected), 0.0, 0.1) << c.what << ", key " << key << ": " << heard << " Hz";
        }
    }
}

// A Scala file with CR LF line ends, put in force and saved: saved again after a restore, and through a
// preset, the chunk comes back byte for byte.
TEST_F (TuningHeard, AScalaTuningsStateComesBackByteForByte)
{
    const auto mapping = scalafixtures::mappingCases()[2];
    tuneTo (scalaElement (442.0, withCrlfEscaped (mapping.scl()), withCrlfEscaped (mapping.kbm())));
    const auto saved = instrument->getState();
    ASSERT_TRUE (saved.has_value());
    const auto text = std::string (saved->component.begin(), saved->component.end());
    EXPECT_NE (text.find ("<SCL file=\"scale.scl\">"), std::string::npos) << text;
    EXPECT_NE (text.find ("<KBM file=\"map.kbm\">"), std::string::npos) << text;

    testaudio::ScratchFolder folder;
    const auto preset = folder.file ("scala.vstpreset").getFullPathName().toStdString();
    ASSERT_TRUE (instrument->savePreset (preset));

    for (const auto viaPreset : { false, true })
    {
        SetUp();
        ASSERT_TRUE (viaPreset ? instrument->loadPreset (preset) : instrument->setState (*saved));
        const auto again = instrument->getState();
        ASSERT_TRUE (again.has_value());
        EXPECT_EQ (again->component, saved->component) << (viaPreset ? "preset" : "state");
    }
}

// Restoring the project in force (as a host does when it reloads it) changes nothing that sounds: the open
// strings under the pedal ring on sample for sample as if nothing had been restored.
TEST_F (TuningHeard, RestoringTheTuningInForceAgainLeavesTheStringsRinging)
{
    const auto mapping = scalafixtures::mappingCases()[0];
    const auto tuning = scalaElement (442.0, withCrlfEscaped (mapping.scl()), withCrlfEscaped (mapping.kbm()));

    const auto ringOn = [&] (bool restoreBetween)
    {
        SetUp();
        atRate (48000.0);
        tuneTo (tuning);
        const auto project = instrument->getState();
        hostedtests::render (*instrument, 1.0, pedalDownWithNote (69), 48000.0, 256);

        for (int i = 0; restoreBetween && i < 2; ++i)
            EXPECT_TRUE (instrument->setState (*project));

        return hostedtests::render (*instrument, 1.0, {}, 48000.0, 256);
    };

    const auto uninterrupted = ringOn (false);
    ASSERT_GT (uninterrupted.getRMSLevel (0, 0, uninterrupted.getNumSamples()), 1.0e-6f);
    EXPECT_TRUE (hostedtests::sameSamples (ringOn (true), uninterrupted));
}

// The dampers the pedal holds up stay up across a retuning: the strings, started afresh at their new
// pitches, take the next note at once instead of waiting for the pedal to move.
TEST_F (TuningHeard, ARetuningUnderAHeldPedalLeavesTheStringsReadyToRing)
{
    atRate (48000.0);
    hostedtests::render (*instrument, 0.1, { { 0.0, MidiEvent::controller (0, 0, 64, 1.0f) } }, 48000.0, 256);
    tuneTo (element (442.0, "equal", 0));

    const auto out = play (69, 2.0);
    const auto level = out.getRMSLevel (0, (int) (1.45 * 48000.0), (int) (0.5 * 48000.0));
    EXPECT_GT (level, 1.0e-7f) << "the strings ring after the note, the pedal held since before the retuning";

    const auto expected = 442.0;
    EXPECT_NEAR (cents (pitchOf (out, 48000.0, expected, 1.45), expected), 0.0, 0.8);
}
} // namespace
