// How each voice's level moves, heard through the built module: envelope times at every host rate, and
// notes that take over a voice without a click. The bank's samples hold a constant level on the left
// channel and silence on the right, so that the left channel less the right (where the strings ringing
// with the notes, which sound alike in both, cancel) shows the envelopes alone.

#include "HostedSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using kaldro5::hosting::MidiEvent;

constexpr float sampleLevel = 0.5f;

void writeConstant (const juce::File& file, double sampleRate, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
    audio.clear();
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, sampleLevel);
    ASSERT_TRUE (testaudio::writeAudioFile (file, audio, sampleRate));
}

// The voices alone: the left channel less the right.
std::vector<float> voicesOf (const juce::AudioBuffer<float>& out)
{
    std::vector<float> voices ((size_t) out.getNumSamples());
    for (int i = 0; i < out.getNumSamples(); ++i)
        voices[(size_t) i] = out.getSample (0, i) - out.getSample (1, i);
    return voices;
}

// Keys 0..63 play a 44.1 kHz sample, 64..127 a 48 kHz one; every key lies at or below the root, so no
// note runs off the end of its sample within a test.
struct ConstantLevelRegions
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        writeConstant (folder.getChildFile ("level44.wav"), 44100.0, 6.0);
        writeConstant (folder.getChildFile ("level48.wav"), 48000.0, 6.0);
        bankFile.replaceWithText ("<region> sample=level44.wav lokey=0 hikey=63 pitch_keycenter=127\n"
                                  "<region> sample=level48.wav lokey=64 hikey=127 pitch_keycenter=127\n");
    }
};

using ConstantLevelBank = hostedtests::HostedBank<ConstantLevelRegions>;

constexpr int key44 = 60, key48 = 100;

// The largest second difference of the voices: how sharply they bend anywhere.
float sharpestBend (const juce::AudioBuffer<float>& out)
{
    const auto x = voicesOf (out);
    float sharpest = 0.0f;
    for (size_t i = 2; i < x.size(); ++i)
        sharpest = juce::jmax (sharpest, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return sharpest;
}
} // namespace

TEST_F (ConstantLevelBank, AttackAndReleaseTakeTheirTimesAtEveryHostRate)
{
    struct Case
    {
        double hostRate;
        int key;
        const char* sample;
    };

    const Case cases[] = {
        { 44100.0, key44, "44.1 kHz" },  { 48000.0, key44, "44.1 kHz" }, { 96000.0, key44, "44.1 kHz" },
        { 192000.0, key44, "44.1 kHz" }, { 44100.0, key48, "48 kHz" },   { 48000.0, key48, "48 kHz" },
        { 96000.0, key48, "48 kHz" },    { 192000.0, key48, "48 kHz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.sample) + " sample, host at " + std::to_string ((int) c.hostRate) + " Hz");
        ASSERT_TRUE (instrument->setupProcessing (c.hostRate, 256, 2));

        constexpr double noteOffAt = 0.3;
        const auto out = hostedtests::render (
            *instrument, 0.6,
            { { 0.0, MidiEvent::noteOn (0, 0, c.key, 1.0f) }, { noteOffAt, MidiEvent::noteOff (0, 0, c.key) } },
            c.hostRate, 256);
        const auto voices = voicesOf (out);
        const auto* x = voices.data();

        // The held level: the sample's, at full velocity, at the default Volume of -6 dB.
        const auto held = x[(int) (0.2 * c.hostRate)];
        ASSERT_NEAR (held, sampleLevel * juce::Decibels::decibelsToGain (-6.0f), 1e-4f);

        int attackEnd = 0;
        while (attackEnd < out.getNumSamples() && x[attackEnd] < held * 0.9999f)
            ++attackEnd;

        const auto releaseStart = (int) std::lround (noteOffAt * c.hostRate);
        auto releaseEnd = releaseStart;
        while (releaseEnd < out.getNumSamples() && std::abs (x[releaseEnd]) > 0.0f)
            ++releaseEnd;

        EXPECT_NEAR (attackEnd / c.hostRate * 1000.0, 20.0, 0.25) << "attack, ms";
        EXPECT_NEAR ((releaseEnd - releaseStart) / c.hostRate * 1000.0, 180.0, 0.25) << "release, ms";
        EXPECT_TRUE (std::all_of (voices.begin() + releaseEnd, voices.end(), [] (float v) { return v == 0.0f; }))
            << "silent after";
    }
}

TEST_F (ConstantLevelBank, NotesTakingOverVoicesFadeTheOldNotesOutWithoutAClick)
{
    // Notes one every 10 ms, held by their keys or, released at once, by the sustain pedal. Twenty of them
    // fit in the 64 voices; a hundred take voices over from sounding notes 36 times. A cut voice bends
    // the output as sharply as the whole note's level; a fade, far less than a note's own attack.
    constexpr int pedal = 64;
    constexpr double spacing = 0.01;

    for (const auto pedalled : { false, true })
    {
        float bends[2] {};

        for (const auto& [index, numNotes] : { std::pair { 0, 20 }, std::pair { 1, 100 } })
        {
            std::vector<std::pair<double, MidiEvent>> events;
            if (pedalled)
                events.push_back ({ 0.0, MidiEvent::controller (0, 0, pedal, 1.0f) });

            for (int n = 0; n < numNotes; ++n)
            {
                const auto at = 0.005 + n * spacing;
                events.push_back ({ at, MidiEvent::noteOn (0, 0, 10 + n, 0.2f) });
                if (pedalled)
                    events.push_back ({ at + 0.003, MidiEvent::noteOff (0, 0, 10 + n) });
            }

            bends[index] =
                sharpestBend (hostedtests::render (*instrument, 0.05 + numNotes * spacing, events, 44100.0, 256));
            ASSERT_TRUE (instrument->setupProcessing (44100.0, 256, 2)); // every voice free again
        }

        // What one attack gives: its level rises by level / 882 each sample from nothing.
        const auto oneAttack = sampleLevel * 0.2f * juce::Decibels::decibelsToGain (-6.0f) / 882.0f;
        EXPECT_NEAR (bends[0], oneAttack, oneAttack * 0.05f) << (pedalled ? "pedalled" : "held");
        EXPECT_LE (bends[1], bends[0] * 1.5f) << (pedalled ? "pedalled" : "held");
    }
}
