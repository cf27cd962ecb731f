#pragma once

// The fixture of the tuning's hosted tests: the built module on a bank of pure tones (each key's sample a
// sine at the pitch equal temperament at A4 = 440 Hz gives the key, so that a fitted frequency over half a
// second reads the pitch it plays to a hundredth of a cent), tuned by restoring a state that holds a
// tuning element.

#include "HostedSupport.h"

#include "Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tuningheard
{
using kaldro5::hosting::MidiEvent;

inline constexpr int lowestKey = 43;
inline constexpr int highestKey = 84;
inline constexpr double toneRate = 48000.0;
inline constexpr double toneSeconds = 1.2;
inline constexpr double toneLevel = 0.25;
inline constexpr double hostRates[] = { 44100.0, 48000.0, 96000.0 };

inline double equalHz (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

struct PureTones
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        juce::String text;

        for (int key = lowestKey; key <= highestKey; ++key)
        {
            juce::AudioBuffer<float> audio (1, (int) (toneSeconds * toneRate));
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (
                    0, i,
                    (float) (toneLevel * std::sin (juce::MathConstants<double>::twoPi * equalHz (key) * i / toneRate)));

            const auto name = "pure" + juce::String (key) + ".wav";
            ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile (name), audio, toneRate, 32));
            text << "<region> sample=" << name << " lokey=" << key << " hikey=" << key << " pitch_keycenter=" << key
                 << "\n";
        }

        bankFile.replaceWithText (text);
    }
};

class TuningHeard : public hostedtests::HostedBank<PureTones>
{
protected:
    // The chunk of a state holding the tuning element given (with the parameters at their defaults),
    // followed by what the framework keeps after the chunk in the state this instance saves.
    kaldro5::hosting::InstrumentState stateWith (const std::string& tuningElement)
    {
        auto state = *instrument->getState();
        const auto& c = state.component;
        const auto length = (size_t) (unsigned char) c[4] | (size_t) (unsigned char) c[5] << 8
            | (size_t) (unsigned char) c[6] << 16 | (size_t) (unsigned char) c[7] << 24;
        const std::vector<char> rest (c.begin() + (std::ptrdiff_t) (8 + length + 1), c.end());

        const auto xml = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"volumeDb\" "
                                      "value=\"-6.0\"/><PARAM id=\"reverbMix\" value=\"0.0\"/>")
            + tuningElement + "</PARAMETERS>";
        std::vector<char> chunk { 'V', 'C', '2', '!' };
        for (int shift = 0; shift < 32; shift += 8)
            chunk.push_back ((char) ((xml.size() >> shift) & 0xff));
        chunk.insert (chunk.end(), xml.begin(), xml.end());
        chunk.push_back (0);
        chunk.insert (chunk.end(), rest.begin(), rest.end());
        state.component = chunk;
        return state;
    }

    void tuneTo (const std::string& tuningElement)
    {
        ASSERT_TRUE (instrument->setState (stateWith (tuningElement))) << tuningElement;
    }

    void atRate (double rate)
    {
        instrument->stopProcessing();
        ASSERT_TRUE (instrument->setupProcessing (rate, 256, 2)) << instrument->getLastError();
    }

    // One key held until 0.72 s (its pitch read from 0.2 to 0.7 s), then until its release has ended, so
    // that the next note starts alone; more events beside it.
    juce::AudioBuffer<float> play (int key, double seconds = 1.0, std::vector<std::pair<double, MidiEvent>> more = {})
    {
        const auto rate = instrument->getSampleRate();
        more.push_back ({ 0.01, MidiEvent::noteOn (0, 0, key, 0.8f) });
        more.push_back ({ 0.72, MidiEvent::noteOff (0, 0, key) });
        return hostedtests::render (*instrument, seconds, more, rate, 256);
    }

    // The pitch of the left channel from 0.2 s for half a second.
    static double pitchOf (const juce::AudioBuffer<float>& out, double rate, double nearHz, double from = 0.2)
    {
        return pitch::fittedFrequency (out.getReadPointer (0, (int) (from * rate)), (int) (0.5 * rate), rate, nearHz,
                                       60.0);
    }

    static double cents (double measured, double reference) { return 1200.0 * std::log2 (measured / reference); }
};

inline std::string element (double a4, const char* temperament, int key)
{
    char text[120];
    std::snprintf (text, sizeof (text), "<TUNING a4=\"%.1f\" temperament=\"%s\" key=\"%d\"/>", a4, temperament, key);
    return text;
}
} // namespace tuningheard
