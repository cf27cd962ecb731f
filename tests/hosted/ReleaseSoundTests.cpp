// Release sounds, heard through the built module: when a note ends (its key goes up, or the pedal that
// held it), the release region of its key and velocity sounds at once, quieter the longer the note was
// held. The notes' own samples sound alike on both channels and the release samples on the right only, so
// the right channel less the left (where the notes, and the strings ringing with them under the pedal,
// cancel) shows the release sounds alone.

#include "HostedSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr float noteLevel = 0.5f, lowRelease = 0.25f, highRelease = 0.4f;
constexpr float releaseDecay = 6.0f; // dB per second held, key 60's release region
constexpr double releaseSeconds = 1.0;
constexpr int sustain = 64, sostenuto = 66, resetAllControllers = 121, allNotesOff = 123;

void writeStereoConstant (const juce::File& file, float left, float right, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, left);
        audio.setSample (1, i, right);
    }
    ASSERT_TRUE (testaudio::writeAudioFile (file, audio, rate));
}

// Every key plays the note sample; key 60 has a release region for every velocity, keys 61..62 one for
// velocities 64..127 only, with no decay. The attack regions after the release lines wait for a <group>
// line, as in any bank.
struct ReleaseRegions
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        writeStereoConstant (folder.getChildFile ("note.wav"), noteLevel, noteLevel, 8.0);
        writeStereoConstant (folder.getChildFile ("release60.wav"), 0.0f, lowRelease, releaseSeconds);
        writeStereoConstant (folder.getChildFile ("release62.wav"), 0.0f, highRelease, releaseSeconds);
        bankFile.replaceWithText ("<region> sample=release60.wav lokey=60 hikey=60 pitch_keycenter=60 "
                                  "trigger=release rt_decay=6\n"
                                  "<region> sample=release62.wav lokey=61 hikey=62 pitch_keycenter=62 lovel=64 "
                                  "trigger=release\n"
                                  "<region> sample=note.wav lokey=0 hikey=127 pitch_keycenter=127\n"
                                  "<group>\n"
                                  "<region> sample=note.wav lokey=0 hikey=127 pitch_keycenter=127\n");
    }
};

using ReleaseBank = hostedtests::HostedBank<ReleaseRegions>;

const float volume = juce::Decibels::decibelsToGain (-6.0f); // the default Volume

MidiEvent on (int key, int velocity, int channel = 0)
{
    return MidiEvent::noteOn (0, channel, key, (float) velocity / 127.0f);
}

MidiEvent off (int key, int channel = 0)
{
    return MidiEvent::noteOff (0, channel, key);
}

MidiEvent pedal (int controller, bool down, int channel = 0)
{
    return MidiEvent::controller (0, channel, controller, down ? 1.0f : 0.0f);
}

struct ReleaseHeard
{
    double startSeconds; // where the right channel first leaves silence
    float level;         // its level once the release sound's 20 ms attack is over
};

// The release sounds alone: the right channel less the left.
float releaseAt (const juce::AudioBuffer<float>& out, int i)
{
    return out.getSample (1, i) - out.getSample (0, i);
}

std::optional<ReleaseHeard> releaseIn (const juce::AudioBuffer<float>& out)
{
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (releaseAt (out, i)) > 0.0f)
        {
            const auto settled = juce::jmin (out.getNumSamples() - 1, i + (int) (0.03 * rate));
            return ReleaseHeard { i / rate, releaseAt (out, settled) };
        }
    return std::nullopt;
}
} // namespace

TEST_F (ReleaseBank, TheReleaseOfTheRightKeyAndVelocitySoundsWhenTheNoteEnds)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, MidiEvent>> events;
        std::optional<double> releaseAt; // when a release should start, in seconds; none: no release at all
        float level = 0.0f;              // its level then, before the Volume
    };

    const auto decayed = [] (double heldSeconds)
    { return juce::Decibels::decibelsToGain ((float) (-releaseDecay * heldSeconds)); };

    const std::vector<Case> cases {
        { "key up", { { 0.1, on (60, 127) }, { 0.6, off (60) } }, 0.6, lowRelease * decayed (0.5) },
        { "softly", { { 0.1, on (60, 40) }, { 0.6, off (60) } }, 0.6, lowRelease * 40.0f / 127.0f * decayed (0.5) },
        { "held long", { { 0.1, on (60, 127) }, { 2.1, off (60) } }, 2.1, lowRelease * decayed (2.0) },
        { "held by the sustain pedal until it goes up",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.3, off (60) },
            { 0.8, pedal (sustain, false) } },
          0.8,
          lowRelease * decayed (0.7) },
        { "the pedal goes up while the key is down: the key decides",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.3, pedal (sustain, false) },
            { 0.9, off (60) } },
          0.9,
          lowRelease * decayed (0.8) },
        { "held by the sostenuto pedal until it goes up",
          { { 0.1, on (60, 127) },
            { 0.2, pedal (sostenuto, true) },
            { 0.3, off (60) },
            { 0.7, pedal (sostenuto, false) } },
          0.7,
          lowRelease * decayed (0.6) },
        { "struck again under the pedal: one release, timed from the last strike",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.4, on (60, 127) },
            { 0.5, off (60) },
            { 0.9, pedal (sustain, false) } },
          0.9,
          lowRelease * decayed (0.5) },
        { "a velocity inside the region's range",
          { { 0.1, on (62, 100) }, { 0.3, off (62) } },
          0.3,
          highRelease * 100.0f / 127.0f },
        { "a neighbouring key of the same region", { { 0.1, on (61, 127) }, { 0.4, off (61) } }, 0.4, highRelease },
        { "a velocity below the region's range", { { 0.1, on (62, 40) }, { 0.3, off (62) } }, std::nullopt },
        { "a key without a release region", { { 0.1, on (64, 127) }, { 0.3, off (64) } }, std::nullopt },
        { "all notes off ends notes without a release",
          { { 0.1, on (60, 127) }, { 0.3, pedal (allNotesOff, true) }, { 0.4, off (60) } },
          std::nullopt },
        { "a note never ended", { { 0.1, on (60, 127) } }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (instrument->setupProcessing (rate, 256, 2)); // every voice free again

        const auto out = hostedtests::render (*instrument, 3.0, c.events, rate, 256);
        const auto heard = releaseIn (out);

        // The note itself sounds, on the left channel, in every case.
        EXPECT_GT (out.getSample (0, (int) (0.2 * rate)), 0.0f);

        if (! c.releaseAt.has_value())
        {
            EXPECT_FALSE (heard.has_value()) << "a release at " << heard->startSeconds << " s";
            continue;
        }

        ASSERT_TRUE (heard.has_value());
        // At once: within 5 ms after the note ends (the synthesiser may take an event up to 32 samples early).
        EXPECT_GE (heard->startSeconds, *c.releaseAt - 0.001);
        EXPECT_LE (heard->startSeconds, *c.releaseAt + 0.005);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (heard->level / (c.level * volume)), 0.0f, 0.05f);
    }
}

TEST_F (ReleaseBank, AReleaseSoundPlaysToItsEndWhateverFollows)
{
    // Its key struck and let go again, the pedals, another channel's all notes off: none of these end the
    // release sound that started at 0.3 s; it plays its one second and stops. The second strike's own
    // release adds to it at 0.8 s.
    const auto out = hostedtests::render (*instrument, 2.0,
                                          { { 0.1, on (60, 127) },
                                            { 0.3, off (60) },
                                            { 0.4, pedal (sustain, true) },
                                            { 0.5, pedal (sustain, false) },
                                            { 0.55, pedal (sostenuto, true) },
                                            { 0.6, pedal (sostenuto, false) },
                                            { 0.65, pedal (allNotesOff, true, 1) },
                                            { 0.7, on (60, 127) },
                                            { 0.8, off (60) } },
                                          rate, 256);

    const auto first = lowRelease * juce::Decibels::decibelsToGain (-releaseDecay * 0.2f) * volume;
    const auto second = lowRelease * juce::Decibels::decibelsToGain (-releaseDecay * 0.1f) * volume;
    const auto right = [&out] (double seconds) { return releaseAt (out, (int) (seconds * rate)); };

    EXPECT_NEAR (right (0.75), first, 1e-3f);
    EXPECT_NEAR (right (1.25), first + second, 1e-3f);
    EXPECT_NEAR (right (1.35), second, 1e-3f);
    EXPECT_EQ (right (1.85), 0.0f);
}

TEST_F (ReleaseBank, ANoteEndsOnlyWhenNothingHoldsItAndItsReleaseSoundsThen)
{
    // Its key, the sustain pedal at its position, the sostenuto pedal that caught it: each holds a note;
    // the note ends, with its release sound, when the last of them lets go, and at no other moment. A
    // pedal message that repeats its pedal's state changes nothing, and each channel's pedals are its own.
    // Reset All Controllers lets go of the pedals as their own messages would.
    const auto controllerAt = [] (int controller, int value, int channel = 0)
    { return MidiEvent::controller (0, channel, controller, (float) value / 127.0f); };

    struct Case
    {
        const char* name;
        std::vector<std::pair<double, MidiEvent>> events;
        double endsAt;         // when the note stops and its release sound starts
        double struckAt = 0.1; // its last strike, which times the release sound's level
    };

    const std::vector<Case> cases {
        { "its key held through the sostenuto pedal going down and up",
          { { 0.1, on (60, 127) },
            { 0.2, pedal (sostenuto, true) },
            { 0.4, pedal (sostenuto, false) },
            { 0.8, off (60) } },
          0.8 },
        { "the sustain pedal holding it through the sostenuto pedal going down and up",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.3, pedal (sostenuto, true) },
            { 0.5, pedal (sostenuto, false) },
            { 0.9, pedal (sustain, false) } },
          0.9 },
        { "the sostenuto pedal sent down again while it holds the note",
          { { 0.1, on (60, 127) },
            { 0.2, controllerAt (sostenuto, 127) },
            { 0.3, off (60) },
            { 0.5, controllerAt (sostenuto, 100) },
            { 0.8, controllerAt (sostenuto, 0) } },
          0.8 },
        { "the sostenuto pedal catching what the sustain pedal holds, past the sustain pedal going up",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.3, pedal (sostenuto, true) },
            { 0.5, pedal (sustain, false) },
            { 0.9, pedal (sostenuto, false) } },
          0.9 },
        { "all notes off on another channel",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.4, pedal (allNotesOff, true, 1) },
            { 0.8, pedal (sustain, false) } },
          0.8 },
        { "the sustain pedal sent down again, then up twice",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.4, controllerAt (sustain, 110) },
            { 0.8, controllerAt (sustain, 0) },
            { 1.2, controllerAt (sustain, 0) } },
          0.8 },
        { "a half pedal, until the dampers land",
          { { 0.05, controllerAt (sustain, 90) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.7, controllerAt (sustain, 10) } },
          0.7 },
        { "a worn pedal resting just above the bottom",
          { { 0.05, controllerAt (sustain, 8) }, { 0.1, on (60, 127) }, { 0.3, off (60) } },
          0.3 },
        { "struck again while the sostenuto pedal holds it: the pedal still holds its damper",
          { { 0.1, on (60, 127) },
            { 0.2, pedal (sostenuto, true) },
            { 0.3, off (60) },
            { 0.4, on (60, 127) },
            { 0.5, off (60) },
            { 2.5, pedal (sostenuto, false) } },
          2.5,
          0.4 },
        { "the sostenuto pedal let go under the sustain pedal, which holds the note on",
          { { 0.1, on (60, 127) },
            { 0.2, pedal (sostenuto, true) },
            { 0.3, off (60) },
            { 0.4, pedal (sustain, true) },
            { 0.5, pedal (sostenuto, false) },
            { 2.5, pedal (sustain, false) } },
          2.5 },
        { "struck after the sostenuto pedal went down: not caught",
          { { 0.05, pedal (sostenuto, true) },
            { 0.1, on (60, 127) },
            { 0.3, off (60) },
            { 1.0, pedal (sostenuto, false) } },
          0.3 },
        { "its key held while the sustain pedal comes up to a half pedal",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.3, controllerAt (sustain, 40) },
            { 1.0, controllerAt (sustain, 0) },
            { 1.5, off (60) } },
          1.5 },
        { "its key held while a half pedal moves",
          { { 0.05, controllerAt (sustain, 40) },
            { 0.1, on (60, 127) },
            { 0.3, controllerAt (sustain, 45) },
            { 1.0, controllerAt (sustain, 0) },
            { 1.5, off (60) } },
          1.5 },
        { "a half pedal landing while the note still sounds",
          { { 0.05, controllerAt (sustain, 24) },
            { 0.1, on (60, 127) },
            { 0.3, off (60) },
            { 0.3, controllerAt (sustain, 0) } },
          0.3 },
        { "reset all controllers under the sustain pedal",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.6, controllerAt (resetAllControllers, 0) } },
          0.6 },
        { "reset all controllers under the sostenuto pedal",
          { { 0.1, on (60, 127) },
            { 0.2, pedal (sostenuto, true) },
            { 0.3, off (60) },
            { 0.7, controllerAt (resetAllControllers, 0) } },
          0.7 },
        { "reset all controllers on another channel",
          { { 0.05, pedal (sustain, true) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 0.4, controllerAt (resetAllControllers, 0, 1) },
            { 0.9, pedal (sustain, false) } },
          0.9 },
    };

    const auto noteAt = [] (const juce::AudioBuffer<float>& out, double seconds)
    { return out.getSample (0, (int) (seconds * rate)); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (instrument->setupProcessing (rate, 256, 2));

        const auto out = hostedtests::render (*instrument, c.endsAt + 1.0, c.events, rate, 256);
        const auto heard = releaseIn (out);

        // Sounding at its level until it ends; half gone within half its 0.18 s release after.
        const auto held = noteLevel * volume;
        auto falls = -1.0;
        for (auto t = 0.15; t < c.endsAt - 0.005 && falls < 0.0; t += 0.01)
            if (noteAt (out, t) <= held * 0.9f)
                falls = t;
        EXPECT_LT (falls, 0.0) << "the note falls at " << falls << " s";
        EXPECT_LT (noteAt (out, c.endsAt + 0.095), held * 0.5f);

        // Its release sound then, once, at the level the time it was held gives.
        ASSERT_TRUE (heard.has_value());
        EXPECT_GE (heard->startSeconds, c.endsAt - 0.001);
        EXPECT_LE (heard->startSeconds, c.endsAt + 0.005);
        const auto expected =
            lowRelease * juce::Decibels::decibelsToGain ((float) (-releaseDecay * (c.endsAt - c.struckAt)));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (heard->level / (expected * volume)), 0.0f, 0.05f);
        EXPECT_NEAR (releaseAt (out, (int) ((c.endsAt + 0.5) * rate)), expected * volume, 1e-3f);
    }
}

TEST_F (ReleaseBank, ANoteAHalfPedalHasSilencedMakesNoReleaseSoundWhenTheDampersLand)
{
    // A pedal resting at 24 (a continuous pedal's sensor noise can rest it there) damps released notes
    // within about half a second; when it goes to 0 long after, nothing sounds any more, so nothing is
    // released. The notes' own samples still sound, then die away.
    const auto controllerAt = [] (int controller, int value)
    { return MidiEvent::controller (0, 0, controller, (float) value / 127.0f); };

    struct Case
    {
        const char* name;
        std::vector<std::pair<double, MidiEvent>> events;
    };

    std::vector<std::pair<double, MidiEvent>> staccato { { 0.05, controllerAt (sustain, 24) } };
    for (int i = 0; i < 12; ++i)
    {
        const auto key = 60 + i % 3;
        staccato.push_back ({ 0.1 + 0.5 * i, on (key, 127) });
        staccato.push_back ({ 0.2 + 0.5 * i, off (key) });
    }
    staccato.push_back ({ 7.2, controllerAt (sustain, 0) });

    const std::vector<Case> cases {
        { "one note",
          { { 0.05, controllerAt (sustain, 24) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 2.0, controllerAt (sustain, 0) } } },
        { "the sostenuto pedal pressed over the silenced note",
          { { 0.05, controllerAt (sustain, 24) },
            { 0.1, on (60, 127) },
            { 0.2, off (60) },
            { 1.5, pedal (sostenuto, true) },
            { 2.0, controllerAt (sustain, 0) },
            { 2.5, pedal (sostenuto, false) } } },
        { "twelve staccato notes", staccato },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (instrument->setupProcessing (rate, 256, 2));
        const auto seconds = c.events.back().first + 1.0;
        const auto out = hostedtests::render (*instrument, seconds, c.events, rate, 256);

        EXPECT_GT (out.getSample (0, (int) (0.15 * rate)), 0.5f * noteLevel * volume);
        EXPECT_LT (std::abs (out.getSample (0, (int) ((c.events.back().first - 0.1) * rate))), 1.0e-4f * noteLevel);

        const auto heard = releaseIn (out);
        EXPECT_FALSE (heard.has_value()) << "a release at " << heard->startSeconds << " s";
    }
}
