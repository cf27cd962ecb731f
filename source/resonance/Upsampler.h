#pragma once

#include <juce_dsp/juce_dsp.h>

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
    using Vector = juce::dsp::SIMDRegister<float>;
    static constexpr int vectorsPerPhase = tapsPerPhase / (int) Vector::size();

    int factor = 1;

    // A phase's taps, vectorsPerPhase vectors from phase × vectorsPerPhase, weighing the newest sample first.
    std::vector<Vector> coefficients;

    // The last tapsPerPhase samples pushed, newest first.
    alignas (16) float history[tapsPerPhase] {};
    float lastSample = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Upsampler)
};
