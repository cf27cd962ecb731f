/*
 * Measures the root mean square of a stretch of audio, pooling the squares of all channels before
 * a single division and root.
 */
#include "Level.h"

#include <cmath>

namespace level
{
float rms (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (numSamples < 0)
        numSamples = buffer.getNumSamples() - start;

    double sum = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + numSamples; ++i)
            sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

    const auto count = (double) numSamples * buffer.getNumChannels();
    // An empty stretch or a buffer without channels gives 0, not a division by zero.
    return count > 0 ? (float) std::sqrt (sum / count) : 0.0f;
}
} // namespace level
