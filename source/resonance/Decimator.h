#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Lowers signals' rates by a whole factor: each output is one window of `factor` input samples, taken
    through a Kaiser-windowed sinc low-pass (tapsPerPhase windows long) that is flat to within 0.01 dB up to
    0.38 of the low rate and at least 60 dB down from 0.62 of it, so nothing folds onto a string. With a
    factor of 1 it passes samples through unchanged.

    It holds several streams, each with its own history and the same filter, so that streams whose sum
    is another stream come out summed exactly as that one does. prepare allocates; everything else runs
    on the audio thread without allocating.
*/
class Decimator final
{
public:
    /** How many windows of input the filter spans. */
    static constexpr int tapsPerPhase = 16;

    Decimator() = default;

    void prepare (int factor, int numStreams);
    int getFactor() const noexcept { return factor; }

    /** Takes numSamples samples of a stream (null: as many zeros), the first of them filledBefore samples
        into its window; writes each window it completes to down and returns how many that was.
    */
    int process (int stream, const float* samples, int numSamples, int filledBefore, float* down) noexcept;

    /** Forgets everything a stream was given. */
    void clear (int stream) noexcept;
    void clearAll() noexcept;

    /** True when a stream holds nothing but zeros: until it is given something, it puts out only 0. */
    bool isSilent (int stream) const noexcept;

    /** The prototype low-pass at the high rate (factor × tapsPerPhase taps), for tests. */
    static std::vector<double> designLowpass (int factor);

private:
    using Vector = juce::dsp::SIMDRegister<float>;
    static constexpr int lanes = (int) Vector::size();

    float* historyOf (int stream) noexcept;
    const float* historyOf (int stream) const noexcept;

    int factor = 1;
    int numStreams = 0;

    // Each window takes `stride` floats (the factor rounded up to whole vectors, the rest 0), so that every
    // window starts on a vector and a whole filter's worth of them is read a vector at a time.
    int stride = lanes;
    int historySize = 0; // floats per stream: 2 × tapsPerPhase windows

    // The taps, oldest window first, laid out as the windows are.
    std::vector<Vector> coefficients;

    // Per stream: a ring of tapsPerPhase windows, each written twice (at its slot and tapsPerPhase slots
    // on), so the last tapsPerPhase windows always lie side by side, oldest first, from the slot after
    // the one being filled.
    std::vector<Vector> histories;
    std::vector<int> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Decimator)
};
