// The tuning heard through the built module, on a bank of pure tones (each key's sample a sine at the
// pitch equal temperament at A4 = 440 Hz gives the key, so that a fitted frequency over half a second
// reads the pitch it plays to a hundredth of a cent): the reference pitch, every temperament's pitch
// classes on C and on another key against their fifths, Scala scales with and without a mapping (an
// unmapped key silent), the open strings ringing at the tuned pitches, at host rates 44.1, 48 and 96 kHz;
// the defaults bit for bit as the instrument plays without a tuning; and a saved tuning carried to another
// instance, through the state and a .vstpreset.

#include "ScalaFixtures.h"
#include "TuningHeard.h"
#include "TemperamentDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace tuningheard;
using kaldro5::hosting::MidiEvent;
using scalafixtures::justRatios;
using scalafixtures::justScale;
using scalafixtures::nineteenKeyMapping;
using scalafixtures::nineteenTone;

TEST_F (TuningHeard, AFourSoundsAtTheReferencePitchAndEveryKeyMovesWithIt)
{
    for (const auto rate : hostRates)
    {
        atRate (rate);

        for (const auto a4 : { 415.0, 442.0, 466.0 })
        {
            tuneTo (element (a4, "equal", 0));

            for (const auto key : { 69, 48, 81 })
            {
                const auto expected = equalHz (key) * a4 / 440.0;
                const auto heard = pitchOf (play (key), rate, expected);
                EXPECT_NEAR (cents (heard, expected), 0.0, 0.1)
                    << "key " << key << " at A4 = " << a4 << " Hz, host at " << rate << ": " << heard << " Hz";
            }
        }
    }
}

TEST_F (TuningHeard, EveryPitchClassOfEachTemperamentIsWhereItsFifthsPutIt)
{
    for (const auto rate : hostRates)
    {
        atRate (rate);

        for (const auto& d : temperamentdefinitions::definitions())
        {
            for (const auto onKey : { 0, 7 })
            {
                tuneTo (element (442.0, d.name, onKey));

                for (int key = 60; key < 72; ++key)
                {
                    const auto expected = equalHz (key) * 442.0 / 440.0
                        * std::pow (2.0, temperamentdefinitions::definedOffset (d, onKey, key % 12) / 1200.0);
                    const auto heard = pitchOf (play (key), rate, expected);
                    EXPECT_NEAR (cents (heard, expected), 0.0, 0.1) << d.name << " on " << onKey << ", key " << key
                                                                    << ", host at " << rate << ": " << heard << " Hz";
                }
            }
        }
    }
}

TEST_F (TuningHeard, AScalaScaleAndMappingPlaceEveryKeyAndAnUnmappedKeyIsSilent)
{
    const auto justElement =
        std::string ("<TUNING a4=\"440.0\" temperament=\"scala\" key=\"0\"><SCL>") + justScale + "</SCL></TUNING>";
    const auto nineteenElement = "<TUNING a4=\"440.0\" temperament=\"scala\" key=\"0\"><SCL>" + nineteenTone()
        + "</SCL><KBM>" + nineteenKeyMapping() + "</KBM></TUNING>";

    for (const auto rate : hostRates)
    {
        atRate (rate);
        tuneTo (justElement);

        for (int key = 48; key < 74; ++key)
        {
            const auto steps = key - 60;
            const auto octaves = (int) std::floor (steps / 12.0);
            const auto expected = equalHz (60) * std::pow (2.0, octaves) * justRatios[steps - 12 * octaves];
            const auto heard = pitchOf (play (key), rate, expected);
            EXPECT_NEAR (cents (heard, expected), 0.0, 0.1)
                << "just intonation, key " << key << ", host at " << rate << ": " << heard << " Hz";
        }

        tuneTo (nineteenElement);

        for (int key = 60; key < 80; ++key)
        {
            const auto out = play (key);

            if (key == 65)
            {
                EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "the unmapped key plays nothing";
                continue;
            }

            const auto degree = key < 65 ? key - 60 : key - 61;
            const auto expected = 440.0 * std::pow (2.0, (degree - 8) / 19.0);
            const auto heard = pitchOf (out, rate, expected);
            EXPECT_NEAR (cents (heard, expected), 0.0, 0.1)
                << "19-tone, key " << key << ", host at " << rate << ": " << heard << " Hz";
        }
    }
}

// With the pedal down a pure tone rings the strings whose partials it meets (the string an octave below
// rings at the tone's pitch); once the note's sample has ended, what is left is the strings alone, at the
// tuned pitch, not the one the recordings were made at (7.85 cents away at 442 Hz).
TEST_F (TuningHeard, UnderTheSustainPedalTheOpenStringsRingAtTheTunedPitches)
{
    for (const auto rate : hostRates)
    {
        atRate (rate);

        for (const auto& [temperament, a4] : { std::pair { "equal", 442.0 }, std::pair { "meantone", 415.0 } })
        {
            tuneTo (element (a4, temperament, 0));
            const auto offsets = tuning::temperamentOffsets (*tuning::temperamentFromId (temperament), 0);

            for (const auto key : { 69, 64 })
            {
                const auto expected =
                    equalHz (key) * a4 / 440.0 * std::pow (2.0, offsets[(size_t) (key % 12)] / 1200.0);
                // The pedal lifted at the end, and the dampers given time to silence the strings.
                const auto out = play (key, 2.5,
                                       { { 0.0, MidiEvent::controller (0, 0, 64, 1.0f) },
                                         { 2.0, MidiEvent::controller (0, 0, 64, 0.0f) } });
                const auto heard = pitchOf (out, rate, expected, 1.45);
                const auto level = out.getRMSLevel (0, (int) (1.45 * rate), (int) (0.5 * rate));

                EXPECT_GT (level, 1.0e-7f)
                    << "the strings ring after the note (" << temperament << ", key " << key << ")";
                // Several strings' partials meet at the tone's pitch, and a string's upper partials lie a
                // little off its harmonics: within a tenth of the distance from the untuned strings' pitch.
                EXPECT_NEAR (cents (heard, expected), 0.0, 0.8) << temperament << " at " << a4 << " Hz, key " << key
                                                                << ", host at " << rate << ": " << heard << " Hz";
            }
        }
    }
}

// A phrase with the pedal, the same bit for bit from a fresh instance, from a chunk with the default tuning
// written out, from one with no tuning at all (an earlier version's), and after a tuning and back.
TEST_F (TuningHeard, AtTheDefaultsEveryNotePlaysBitForBitAsWithoutATuning)
{
    const std::vector<std::pair<double, MidiEvent>> phrase {
        { 0.0, MidiEvent::controller (0, 0, 64, 1.0f) }, { 0.01, MidiEvent::noteOn (0, 0, 60, 0.7f) },
        { 0.2, MidiEvent::noteOn (0, 0, 67, 0.5f) },     { 0.3, MidiEvent::noteOff (0, 0, 60) },
        { 0.45, MidiEvent::noteOn (0, 0, 76, 0.9f) },    { 0.6, MidiEvent::noteOff (0, 0, 67) },
        { 0.8, MidiEvent::controller (0, 0, 64, 0.0f) }, { 0.9, MidiEvent::noteOff (0, 0, 76) },
    };
    const auto playPhrase = [&] { return hostedtests::render (*instrument, 1.6, phrase, 44100.0, 256); };

    // Every case plays the phrase after the same two short renders (each after a restore, but here).
    const auto lead = [&] { hostedtests::render (*instrument, 0.05, {}, 44100.0, 256); };
    lead();
    lead();
    const auto fresh = playPhrase();
    ASSERT_GT (fresh.getMagnitude (0, fresh.getNumSamples()), 0.01f);

    struct Case
    {
        const char* what;
        std::vector<std::string> tunings; // restored one after the other, each followed by a block
    };

    for (const auto& c : std::vector<Case> {
             { "the default tuning written out", { element (440.0, "equal", 0), element (440.0, "equal", 0) } },
             { "no tuning element", { "", "" } },
             { "a tuning and back", { element (442.0, "werckmeister3", 3), element (440.0, "equal", 0) } },
             { "a Scala scale and back to none",
               { std::string ("<TUNING a4=\"440.0\" temperament=\"scala\"><SCL>") + justScale + "</SCL></TUNING>",
                 "" } },
         })
    {
        SetUp();

        for (const auto& t : c.tunings)
        {
            tuneTo (t);
            lead();
        }

        const auto again = playPhrase();
        ASSERT_EQ (again.getNumSamples(), fresh.getNumSamples());
        auto same = true;

        for (int ch = 0; ch < fresh.getNumChannels() && same; ++ch)
            for (int i = 0; i < fresh.getNumSamples() && same; ++i)
                same = juce::exactlyEqual (again.getSample (ch, i), fresh.getSample (ch, i));

        EXPECT_TRUE (same) << c.what;
    }
}

// A tuning saved with the project, in the state and as a .vstpreset, plays the same in another instance;
// a Scala text the library refuses restores to equal temperament at the saved reference pitch.
TEST_F (TuningHeard, ASavedTuningTravelsWithTheStateAndAPreset)
{
    tuneTo (std::string ("<TUNING a4=\"415.0\" temperament=\"scala\" key=\"0\"><SCL>") + justScale + "</SCL></TUNING>");
    const auto saved = instrument->getState();
    ASSERT_TRUE (saved.has_value());
    const auto text = std::string (saved->component.begin(), saved->component.end());
    EXPECT_NE (text.find ("<TUNING a4=\"415.0\" temperament=\"scala\" key=\"0\"><SCL>"), std::string::npos) << text;

    testaudio::ScratchFolder folder;
    const auto preset = folder.file ("tuned.vstpreset").getFullPathName().toStdString();
    ASSERT_TRUE (instrument->savePreset (preset));

    const auto expected = equalHz (60) * 415.0 / 440.0 * 5.0 / 4.0; // E above middle C, a pure third
    for (const auto viaPreset : { false, true })
    {
        SetUp();
        ASSERT_TRUE (viaPreset ? instrument->loadPreset (preset) : instrument->setState (*saved));
        const auto heard = pitchOf (play (64), 44100.0, expected);
        EXPECT_NEAR (cents (heard, expected), 0.0, 0.1) << (viaPreset ? "preset" : "state") << ": " << heard;
    }

    SetUp();
    tuneTo ("<TUNING a4=\"442.0\" temperament=\"scala\" key=\"0\"><SCL>not a scale\nmany\n</SCL></TUNING>");
    const auto heard = pitchOf (play (64), 44100.0, equalHz (64) * 442.0 / 440.0);
    EXPECT_NEAR (cents (heard, equalHz (64) * 442.0 / 440.0), 0.0, 0.1) << heard;
}
} // namespace
