/*
 * Sums the squared samples of a sample's opening once, as running totals, so that asking for an
 * onset level later takes one lookup and no pass over the audio. Integer and float audio go
 * through the same conversion to float first, so both give levels on one scale.
 */
#include "samples/SampleLevels.h"

#include "samples/DecodedSample.h"

#include <cmath>

namespace
{
float frameValue (const DecodedSample& audio, int channel, int i) noexcept
{
    return audio.holdsIntegers() ? DecodedSample::toFloat (audio.getIntegerChannel (channel)[i])
                                 : audio.getFloatChannel (channel)[i];
}
} // namespace

SampleLevels SampleLevels::measure (const DecodedSample& audio, int limit)
{
    SampleLevels levels;
    levels.frameLimit = limit;

    // The sums run in the order the sounds always summed them, so the figures keep their last bits.
    const auto frames =
        juce::jmin (audio.getNumHeldFrames(), limit, (int) (onsetSeconds * audio.getSourceSampleRate()));
    levels.onsetChannels = juce::jlimit (1, 2, audio.getNumChannels());
    // One entry more than there are whole runs, the first staying 0: 2205 frames (0.05 s at 44.1
    // kHz) make 68 runs and 69 entries, and the last 29 frames are not counted.
    levels.onsetEnergy.assign ((size_t) juce::jmax (0, frames / onsetRun) + 1, 0.0);

    for (int run = 0; run < frames / onsetRun; ++run)
    {
        auto sum = levels.onsetEnergy[(size_t) run];

        for (int channel = 0; channel < juce::jmin (2, audio.getNumChannels()); ++channel)
            for (int i = run * onsetRun; i < (run + 1) * onsetRun; ++i)
            {
                const auto x = frameValue (audio, channel, i);
                sum += (double) x * x;
            }

        levels.onsetEnergy[(size_t) run + 1] = sum;
    }

    const auto levelFrames =
        juce::jmin (audio.getNumHeldFrames(), limit, (int) (levelSeconds * audio.getSourceSampleRate()));
    double energy = 0.0;

    for (int channel = 0; channel < levels.onsetChannels; ++channel)
        for (int i = 0; i < levelFrames; ++i)
        {
            const auto x = frameValue (audio, channel, i);
            energy += (double) x * x;
        }

    // The mean is taken over frames and channels together; with no frames it would be 0 / 0.
    levels.recordedLevel = levelFrames > 0 ? (float) std::sqrt (energy / (levelFrames * levels.onsetChannels)) : 0.0f;
    return levels;
}

float SampleLevels::getOnsetLevel (double framesPlayed) const noexcept
{
    // Capped while still a double, so a huge framesPlayed cannot overflow the int. 100 frames give
    // 3 runs: the third total, divided by 96 frames per channel.
    const auto runs = (int) juce::jmin ((double) onsetEnergy.size() - 1.0, framesPlayed / onsetRun);

    if (runs <= 0)
        return 0.0f;

    return (float) std::sqrt (onsetEnergy[(size_t) runs] / (runs * onsetRun * onsetChannels));
}
