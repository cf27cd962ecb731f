#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Raises a signal's rate by a whole factor: a polyphase FIR, a Kaiser-windowed sinc whose images of
    everything below 0.3 of the low rate lie at least 75 dB down. With a factor of 1 it passes samples
    through unchanged.

    prepare allocates; push and next run on the audio thread.
*/
class Upsampler final
{
public:
    /** Taps each of the factor phases has. */
    static constexpr int tapsPerPhase = 24;
    static_assert (tapsPerPhase % 4 == 0);

    Upsampler() = default;

    void prepare (int factor);
    int getFactor() const noexcept { return factor; }

    /** Forgets every sample pushed. */
    void reset() noexcept;

    /** Takes the next sample at the low rate. */
    void push (float sample) noexcept;

    /** True when everything it holds is 0: it has nothing more to say until it is given something. */
    bool isSilent() const noexcept;

    /** The high-rate sample phase (0..factor - 1) samples after the last push. */
    float next (int phase) const noexcept;

    /** The prototype low-pass at the high rate (factor × tapsPerPhase taps), for tests. */
    static std::vector<double> designLowpass (int factor);

private:
    int factor = 1;

    // coefficients[phase * tapsPerPhase + i] weighs the sample pushed i pushes ago.
    std::vector<float> coefficients;

    // The last tapsPerPhase pushed samples, newest first, kept twice over so that they always lie in one
    // run from `newest`.
    std::vector<float> history;
    int newest = 0;
    float lastSample = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Upsampler)
};
