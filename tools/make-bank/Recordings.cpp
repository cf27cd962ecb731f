#include "Recordings.h"

#include "Level.h"
#include "Spectrum.h"

#include <cmath>
#include <vector>

namespace makebank
{
namespace
{
constexpr double levelSeconds = 1.0; // a note's level and tone: its first second

// Pitch: two seconds from the end of the attack, as ShippedPiano.EveryRegionSoundsAtItsRootInTune listens.
constexpr double pitchStartSeconds = 0.2;
constexpr double pitchSeconds = 2.0;
constexpr double pitchSearchCents = 60.0;

// Decay: the level of an early and a late window after the attack. Shorter recordings use the same
// windows scaled to their length.
constexpr double earlyWindow[] = { 0.5, 1.0 };
constexpr double lateWindow[] = { 2.5, 3.0 };
constexpr double decaySpan = 3.0;

std::vector<float> mono (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    std::vector<float> result ((size_t) numSamples);
    const auto last = buffer.getNumChannels() - 1;

    for (int i = 0; i < numSamples; ++i)
        result[(size_t) i] =
            0.5f * (buffer.getSample (0, start + i) + buffer.getSample (juce::jmin (1, last), start + i));

    return result;
}
} // namespace

double decibels (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -200.0f);
}

bool measureRecording (juce::AudioFormatManager& formats, const juce::File& file, int key, bool withPitch,
                       Recording& result, juce::String& error)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0 || reader->numChannels < 1 || reader->lengthInSamples <= 0)
    {
        error = "does not decode: " + file.getFullPathName();
        return false;
    }

    result = {};
    result.sampleRate = reader->sampleRate;
    result.channels = (int) reader->numChannels;
    result.frames = reader->lengthInSamples;
    result.seconds = (double) result.frames / result.sampleRate;

    const auto rate = result.sampleRate;
    const auto framesOf = [rate] (double seconds) { return (int) std::lround (seconds * rate); };

    // A mono recording is heard on both sides, as the instrument plays it; past its end there is silence.
    const auto wanted = framesOf (withPitch ? juce::jmax (decaySpan, pitchStartSeconds + pitchSeconds) : levelSeconds);
    const auto available = (int) juce::jmin ((juce::int64) wanted, result.frames);
    juce::AudioBuffer<float> audio (2, wanted);
    audio.clear();

    if (! reader->read (&audio, 0, available, 0, true, true))
    {
        error = "decoding failed: " + file.getFullPathName();
        return false;
    }

    if (result.channels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, available);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < available; ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
            {
                error = "holds a value that is not a number: " + file.getFullPathName();
                return false;
            }

    const auto levelFrames = framesOf (levelSeconds);
    result.levelDb = decibels (level::rms (audio, 0, levelFrames));
    const auto firstSecond = mono (audio, 0, levelFrames);
    result.centroidHz = spectrum::centroid (firstSecond.data(), levelFrames, rate);

    if (! withPitch)
        return true;

    // The pitch as ShippedPiano.EveryRegionSoundsAtItsRootInTune hears it. Below 100 Hz the fundamental is
    // too weak to measure; the first partial above 100 Hz, divided by its number, gives the pitch instead.
    const auto pitchStart = framesOf (pitchStartSeconds);
    const auto pitchFrames = framesOf (pitchSeconds);
    const auto stretch = mono (audio, pitchStart, pitchFrames);

    for (int offset = -1; offset <= 1; ++offset)
    {
        const auto equalTemperament = 440.0 * std::exp2 ((key + offset - 69) / 12.0);
        const auto partial = std::ceil (100.0 / equalTemperament);
        const auto measured = spectrum::strongestFrequencyNear (stretch.data(), pitchFrames, rate,
                                                                partial * equalTemperament, pitchSearchCents)
            / partial;
        result.tuningCents[(size_t) (offset + 1)] = spectrum::cents (measured, equalTemperament);
    }

    const auto scale = juce::jmin (1.0, result.seconds / decaySpan);
    const auto windowLevel = [&] (const double* window)
    {
        const auto start = framesOf (window[0] * scale);
        return decibels (level::rms (audio, start, framesOf (window[1] * scale) - start));
    };
    const auto apart = 0.5 * (lateWindow[0] + lateWindow[1] - earlyWindow[0] - earlyWindow[1]) * scale;
    result.decayDbPerSecond = (windowLevel (earlyWindow) - windowLevel (lateWindow)) / apart;

    return true;
}
} // namespace makebank
