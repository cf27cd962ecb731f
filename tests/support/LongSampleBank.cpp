/*
 * Generates six audio files with an SFZ bank that maps them to keys, a list of timed MIDI messages
 * to play on it, and the rendered audio of such a list. The performance comes back sorted by time,
 * and the renderer relies on that order because it walks the list once with an index that never
 * goes back. The engine is used under its own lock, both for setting the rate and for rendering
 * each block. Two renders can then be compared bit for bit, with the position of the earliest
 * mismatch as the result.
 */
#include "LongSampleBank.h"

#include "TestAudio.h"
#include "voices/SampleEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testaudio
{
namespace
{
struct LongSample
{
    const char* name;
    int channels;
    double rate;
    int bits;
};

constexpr LongSample longSamples[] = {
    { "wav16-mono-44k.wav", 1, 44100.0, 16 },   { "wav24-stereo-48k.wav", 2, 48000.0, 24 },
    { "flac-stereo-44k.flac", 2, 44100.0, 16 }, { "flac24-mono-96k.flac", 1, 96000.0, 24 },
    { "ogg-stereo-48k.ogg", 2, 48000.0, 16 },   { "ogg-mono-32k.ogg", 1, 32000.0, 16 },
};

// The phase is summed frame by frame because the frequency changes with time: it is startFrequency
// * (1 + t), so a three-second tone starting at 140 Hz ends near 560 Hz.
juce::AudioBuffer<float> glidingTone (int channels, double rate, double seconds, double startFrequency)
{
    const auto frames = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (channels, frames);
    double phase = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / rate;
        phase += juce::MathConstants<double>::twoPi * startFrequency * (1.0 + t) / rate;

        // Half a radian between channels makes left and right differ, so swapped or doubled
        // channels show up in a comparison.
        for (int channel = 0; channel < channels; ++channel)
            audio.setSample (channel, i, (float) (0.4 * std::sin (phase + channel * 0.5)));
    }

    return audio;
}
} // namespace

juce::File writeLongSampleBank (const juce::File& folder, double seconds)
{
    juce::String text;
    // Regions take ten keys each without gaps: the first covers 30 to 39 with root 35, the sixth
    // 80 to 89 with root 85.
    int lowKey = 30;

    for (const auto& sample : longSamples)
    {
        const auto file = folder.getChildFile (sample.name);
        // Adding lowKey to the start frequency gives each file a tone of its own, 140 Hz for the
        // first and 190 Hz for the last.
        const auto written = writeAudioFile (file, glidingTone (sample.channels, sample.rate, seconds, 110.0 + lowKey),
                                             sample.rate, sample.bits);
        jassert (written);
        juce::ignoreUnused (written);

        text << "<region> sample=" << sample.name << " lokey=" << lowKey << " hikey=" << lowKey + 9
             << " pitch_keycenter=" << lowKey + 5 << "\n";
        lowKey += 10;
    }

    const auto bankFile = folder.getChildFile ("KALDRO5.sfz");
    bankFile.replaceWithText (text);
    return bankFile;
}

std::vector<TimedMessage> longSamplePerformance()
{
    std::vector<TimedMessage> events;
    // Appends the on and the off together, so the list is out of time order until the sort at the
    // end.
    const auto note = [&] (double on, double off, int key, int velocity)
    {
        events.push_back ({ on, juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity) });
        events.push_back ({ off, juce::MidiMessage::noteOff (1, key) });
    };

    // Held across everything else.
    note (0.0, 3.6, 34, 100);

    // Repeated.
    for (int i = 0; i < 4; ++i)
        note (0.2 + 0.3 * i, 0.45 + 0.3 * i, 57, 90 - 10 * i);

    // A chord let go at once but held by the pedal.
    events.push_back ({ 1.2, juce::MidiMessage::controllerEvent (1, 64, 127) });

    // These six keys are released at 1.35 s while the pedal is down from 1.2 s to 2.6 s, so the
    // pedal alone keeps them sounding.
    for (const auto key : { 41, 45, 62, 66, 73, 88 })
        note (1.3, 1.35, key, 80);

    events.push_back ({ 2.6, juce::MidiMessage::controllerEvent (1, 64, 0) });

    // More notes than voices: later ones take over voices from earlier ones.
    for (int i = 0; i < 30; ++i)
        note (1.5 + 0.01 * i, 3.0, 30 + (i * 7) % 60, 40 + i * 2);

    // Stable, so messages with equal times, such as the thirty note-offs at 3.0 s, keep the order
    // in which they were added.
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedMessage& a, const TimedMessage& b) { return a.first < b.first; });
    return events;
}

juce::AudioBuffer<float> renderEngine (SampleEngine& engine, const std::vector<TimedMessage>& events, double seconds,
                                       double sampleRate, int blockSize, const std::function<void()>& afterBlock)
{
    const auto total = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();

    {
        const juce::ScopedLock sl (engine.lock);
        engine.sampleRate = sampleRate;
        engine.synth.setCurrentPlaybackSampleRate (sampleRate);
    }

    // Carried across blocks so that an event is delivered once; events at or beyond the end of the
    // render are not delivered.
    size_t next = 0;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < total; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, total - start);
        juce::MidiBuffer midi;

        // Each event at its time rounded to the nearest sample, as the test host places them.
        const auto at = [&] (size_t i) { return (int) std::lround (events[i].first * sampleRate); };

        // Offsets are relative to the block: at 44100 Hz with blocks of 512, an event at 0.2 s is
        // sample 8820 and lands at offset 116 of the block starting at 8704.
        for (; next < events.size() && at (next) < start + count; ++next)
            midi.addEvent (events[next].second, juce::jmax (0, at (next) - start));

        // The last block may be shorter; the final argument lets it reuse the memory already held.
        // The clear matters because the synthesiser adds its voices to what the buffer contains.
        block.setSize (2, count, false, false, true);
        block.clear();

        {
            const juce::ScopedLock sl (engine.lock);
            engine.synth.renderNextBlock (block, midi, 0, count);
        }

        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom (channel, start, block, channel, 0, count);

        // Runs after the render's lock has been released and the block has been copied to the
        // result.
        if (afterBlock)
            afterBlock();
    }

    return out;
}

// Compares bit patterns, not values, so 0.0 and -0.0 count as different and identical NaNs as
// equal. Frames are the outer loop, which makes the result the earliest frame in any channel.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    jassert (a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples());

    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp (a.getReadPointer (channel, i), b.getReadPointer (channel, i), sizeof (float)) != 0)
                return i;

    return -1;
}
} // namespace testaudio
