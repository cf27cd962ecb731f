/*
 * Mixes voices by linear interpolation, keeping each voice's read position in a vector parallel to
 * the voices, so entry v of both belongs together and render carries on where the last call
 * stopped.
 */
#include "PlainMixer.h"

void PlainMixer::addVoice (const Voice& voice)
{
    voices.push_back (voice);
    positions.push_back (0.0);
}

void PlainMixer::restart() noexcept
{
    for (auto& position : positions)
        position = 0.0;
}

int PlainMixer::getNumSounding() const noexcept
{
    int sounding = 0;

    for (std::size_t v = 0; v < voices.size(); ++v)
        sounding += positions[v] < (double) voices[v].length ? 1 : 0;

    return sounding;
}

void PlainMixer::render (float* left, float* right, int numSamples) noexcept
{
    for (std::size_t v = 0; v < voices.size(); ++v)
    {
        const auto& voice = voices[v];
        auto position = positions[v];

        // Position 2.25 mixes frames 2 and 3 at 0.75 and 0.25. The last readable frame also needs
        // the one after it, hence the guard frame.
        for (int i = 0; i < numSamples && position < (double) voice.length; ++i)
        {
            const auto index = (int) position;
            const auto alpha = (float) (position - index);

            left[i] += voice.gain * (voice.left[index] + alpha * (voice.left[index + 1] - voice.left[index]));
            right[i] += voice.gain * (voice.right[index] + alpha * (voice.right[index + 1] - voice.right[index]));
            position += voice.increment;
        }

        positions[v] = position;
    }
}
