// What a listener hears from the built module: a host loads it, the instrument finds a bank, and
// notes come out at the right pitch, level and length.

#include "HostedSupport.h"

#include <gtest/gtest.h>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::HostedModule;
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> render (HostedInstrument& instrument, double seconds,
                                 std::vector<std::pair<double, MidiEvent>> events)
{
    return hostedtests::render (instrument, seconds, std::move (events), rate, blockSize);
}

double seconds (double s)
{
    return s * rate;
}

void writeSine (const juce::File& file, double frequency)
{
    ASSERT_TRUE (
        testaudio::writeAudioFile (file, testaudio::makeSine (1, (int) seconds (3.0), rate, frequency, 0.5f), rate));
}

struct SineRegions
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        writeSine (folder.getChildFile ("a440.wav"), 440.0);
        writeSine (folder.getChildFile ("low300.wav"), 300.0);
        writeSine (folder.getChildFile ("high600.wav"), 600.0);
        bankFile.replaceWithText ("// test bank\n"
                                  "<region> sample=a440.wav lokey=40 hikey=90 pitch_keycenter=69\n"
                                  "<region> sample=low300.wav lokey=100 hikey=110 pitch_keycenter=105\n"
                                  "<region> sample=high600.wav lokey=105 hikey=105 pitch_keycenter=105\n"
                                  "<region> sample=a440.wav lokey=20 hikey=20 pitch_keycenter=2147483647\n"
                                  "<region> sample=a440.wav lokey=21 hikey=21 pitch_keycenter=-2147483648\n"
                                  "<region> sample=a440.wav lokey=22 hikey=22 pitch_keycenter=1000\n");
    }
};

using GeneratedBank = hostedtests::HostedBank<SineRegions>;

/** Two velocity layers on one key range (a 300 Hz tone below velocity 64, 600 Hz from 64), a key whose
    layers overlap, and a key with a velocity curve.
*/
struct VelocityLayers
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        writeSine (folder.getChildFile ("soft300.wav"), 300.0);
        writeSine (folder.getChildFile ("loud600.wav"), 600.0);
        bankFile.replaceWithText (
            "<region> sample=soft300.wav lokey=60 hikey=70 pitch_keycenter=60 lovel=1 hivel=63\n"
            "<region> sample=loud600.wav lokey=60 hikey=70 pitch_keycenter=60 lovel=64 hivel=127\n"
            "<region> sample=soft300.wav lokey=80 hikey=80 pitch_keycenter=80 hivel=100\n"
            "<region> sample=loud600.wav lokey=80 hikey=80 pitch_keycenter=80 lovel=90\n"
            "<region> sample=soft300.wav lokey=90 hikey=90 pitch_keycenter=90 amp_velcurve_1=0.5 amp_velcurve_64=0.5\n"
            "<region> sample=soft300.wav lokey=100 hikey=100 pitch_keycenter=100 lovel=0 hivel=0\n");
    }
};

using LayeredBank = hostedtests::HostedBank<VelocityLayers>;
} // namespace

TEST_F (GeneratedBank, NotesSoundAtTheirPitch)
{
    struct Case
    {
        int note;
        double frequency;
    };
    for (const auto& c : { Case { 69, 440.0 }, Case { 81, 880.0 }, Case { 62, 440.0 * std::pow (2.0, -7.0 / 12.0) } })
    {
        const auto out =
            render (*instrument, 0.5,
                    { { 0.0, MidiEvent::noteOn (0, 0, c.note, 1.0f) }, { 0.45, MidiEvent::noteOff (0, 0, c.note) } });
        const auto measured =
            testaudio::estimateFrequency (out.getReadPointer (0) + (int) seconds (0.05), (int) seconds (0.35), rate);
        EXPECT_NEAR (measured, c.frequency, c.frequency * 0.002) << "note " << c.note;
        EXPECT_GT (testaudio::rms (out, (int) seconds (0.05), (int) seconds (0.35)), 0.05f);
        render (*instrument, 0.3, {}); // let the release finish
    }
}

TEST_F (GeneratedBank, NotesOutsideEveryRangeAreSilent)
{
    for (int note : { 0, 39, 91, 99, 111, 127 })
    {
        const auto out = render (*instrument, 0.2, { { 0.0, MidiEvent::noteOn (0, 0, note, 1.0f) } });
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "note " << note;
    }
}

TEST_F (GeneratedBank, RootsBeyondAnyPitchStaySilent)
{
    // Keys 20 and 21 lie about two billion semitones from their roots: no pitch can be played there. Key 22
    // lies 978 semitones below its root, and plays its sample about 10^24 times slower than recorded.
    for (int note : { 20, 21, 22 })
    {
        const auto out = render (*instrument, 0.2, { { 0.0, MidiEvent::noteOn (0, 0, note, 1.0f) } });
        EXPECT_TRUE (testaudio::allFinite (out)) << "note " << note;
        EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 1e-6f) << "note " << note;
    }
}

TEST_F (GeneratedBank, LaterOverlappingRegionHoldsWhileTheEarlierFades)
{
    const auto out = render (*instrument, 0.6, { { 0.0, MidiEvent::noteOn (0, 0, 105, 1.0f) } });
    const auto* left = out.getReadPointer (0);
    const auto window = (int) seconds (0.02);

    const auto at = [&] (double t, double f)
    { return testaudio::toneAmplitude (left + (int) seconds (t), window, rate, f); };

    // Starting the later region releases the voice of the earlier one on the same key. That voice is
    // still at the start of its attack, so its release begins from (near) zero: it is gone well within
    // the 0.18 s release, while the later region holds at full level (0.5 peak at the default -6 dB).
    const auto fullLevel = 0.5 * juce::Decibels::decibelsToGain (-6.0);
    for (double t : { 0.19, 0.3, 0.55 })
    {
        EXPECT_LT (at (t, 300.0), 0.005) << t << " s";
        EXPECT_NEAR (at (t, 600.0), fullLevel, 0.02) << t << " s";
    }

    // Played alone, the earlier region does sound: its silence above comes from the overlap.
    const auto alone = render (*instrument, 0.3, { { 0.0, MidiEvent::noteOn (0, 0, 104, 1.0f) } });
    const auto aloneFrequency = 300.0 * std::pow (2.0, -1.0 / 12.0);
    EXPECT_NEAR (
        testaudio::toneAmplitude (alone.getReadPointer (0) + (int) seconds (0.1), window, rate, aloneFrequency),
        fullLevel, 0.03);
}

TEST_F (GeneratedBank, NoteOffReleasesInAbout180ms)
{
    const auto out = render (*instrument, 0.8,
                             { { 0.0, MidiEvent::noteOn (0, 0, 69, 1.0f) }, { 0.4, MidiEvent::noteOff (0, 0, 69) } });
    const auto held = testaudio::rms (out, (int) seconds (0.3), (int) seconds (0.05));
    const auto halfway = testaudio::rms (out, (int) seconds (0.48), (int) seconds (0.02));
    const auto after = out.getMagnitude ((int) seconds (0.4 + 0.19), (int) seconds (0.1));

    EXPECT_GT (held, 0.05f);
    EXPECT_NEAR (halfway / held, 0.5f, 0.12f) << "a linear 0.18 s release is about half way at 90 ms";
    EXPECT_EQ (after, 0.0f);
}

TEST_F (GeneratedBank, VelocityScalesTheLevel)
{
    float levels[2] {};
    const float velocities[2] { 1.0f, 0.5f };
    for (int i = 0; i < 2; ++i)
    {
        const auto out =
            render (*instrument, 0.4,
                    { { 0.0, MidiEvent::noteOn (0, 0, 69, velocities[i]) }, { 0.35, MidiEvent::noteOff (0, 0, 69) } });
        levels[i] = testaudio::rms (out, (int) seconds (0.1), (int) seconds (0.2));
        render (*instrument, 0.3, {});
    }
    EXPECT_NEAR (levels[1] / levels[0], 0.5f, 0.02f);
}

TEST_F (LayeredBank, EachNoteStartsOnlyTheLayersThatHoldItsVelocity)
{
    struct Case
    {
        int note, velocity;
        bool soft, loud; // which tone sounds
    };
    const Case cases[] {
        { 60, 1, true, false },   { 60, 63, true, false },  { 60, 64, false, true },    { 70, 127, false, true },
        { 80, 89, true, false },  { 80, 95, false, true }, // overlap: the later region holds, as before
        { 80, 127, false, true }, { 100, 1, false, false }, { 100, 127, false, false }, // velocity 0 is note-off
    };

    const auto window = (int) seconds (0.2);
    for (const auto& c : cases)
    {
        const auto out = render (*instrument, 0.5,
                                 { { 0.0, MidiEvent::noteOn (0, 0, c.note, (float) c.velocity / 127.0f) },
                                   { 0.45, MidiEvent::noteOff (0, 0, c.note) } });
        const auto* left = out.getReadPointer (0) + (int) seconds (0.22);
        const auto shift = std::pow (2.0, (c.note - (c.note >= 100 ? 100 : c.note >= 80 ? 80 : 60)) / 12.0);
        const auto soft = testaudio::toneAmplitude (left, window, rate, 300.0 * shift);
        const auto loud = testaudio::toneAmplitude (left, window, rate, 600.0 * shift);

        // A tone that sounds has half its 0.5 peak (the default -6 dB) times velocity / 127; one that does not
        // is far below half of that.
        const auto sounding = 0.5 * 0.25 * c.velocity / 127.0;
        EXPECT_EQ (soft > sounding, c.soft) << "note " << c.note << " velocity " << c.velocity << ": " << soft;
        EXPECT_EQ (loud > sounding, c.loud) << "note " << c.note << " velocity " << c.velocity << ": " << loud;
        render (*instrument, 0.3, {});
    }
}

TEST_F (LayeredBank, AVelocityCurveSetsTheGainOfEachVelocity)
{
    // Points 1 → 0.5 and 64 → 0.5, then the default end 127 → 1: flat, then rising to full gain. Without a
    // curve (note 60's layers) the gain is velocity / 127.
    const auto levelAt = [&] (int note, int velocity)
    {
        const auto out = render (*instrument, 0.4,
                                 { { 0.0, MidiEvent::noteOn (0, 0, note, (float) velocity / 127.0f) },
                                   { 0.35, MidiEvent::noteOff (0, 0, note) } });
        render (*instrument, 0.3, {});
        return testaudio::rms (out, (int) seconds (0.1), (int) seconds (0.2));
    };

    const auto full = levelAt (90, 127);
    ASSERT_GT (full, 0.05f);
    EXPECT_NEAR (levelAt (90, 1) / full, 0.5f, 0.01f);
    EXPECT_NEAR (levelAt (90, 32) / full, 0.5f, 0.01f);
    EXPECT_NEAR (levelAt (90, 64) / full, 0.5f, 0.01f);
    EXPECT_NEAR (levelAt (90, 96) / full, 0.5f + 0.5f * 32.0f / 63.0f, 0.01f);
    EXPECT_NEAR (levelAt (60, 32) / levelAt (60, 16), 2.0f, 0.02f);
}
