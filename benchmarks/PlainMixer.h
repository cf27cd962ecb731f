#pragma once

#include <cstddef>
#include <vector>

/** The floor of rendering: the least any sampler does to sound the same notes. Each voice reads its
    decoded sample at its pitch with linear interpolation and adds it into a stereo buffer; there is no
    envelope, no MIDI, no voice allocation and no output stage.
*/
class PlainMixer
{
public:
    struct Voice
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int length = 0;         // frames that may be read, plus one guard frame after them
        double increment = 1.0; // source frames per output frame
        float gain = 1.0f;
    };

    void addVoice (const Voice&);

    /** Every voice back to its first frame. */
    void restart() noexcept;

    int getNumSounding() const noexcept;

    /** Adds the next numSamples frames of every voice into the two channels. */
    void render (float* left, float* right, int numSamples) noexcept;

private:
    std::vector<Voice> voices;
    std::vector<double> positions;
};
