#pragma once

#include "rooms/DelayLine.h"
#include "rooms/RoomDesign.h"
#include "rooms/ShelfFilter.h"

#include <array>
#include <utility>

namespace rooms
{
/** Jot and Chaigne's feedback delay network: sixteen delay lines of mutually prime lengths, mixed by a
    lossless (Hadamard) matrix, each with an absorption filter scaled to its own length so that every mode
    at one frequency decays at the same rate. Half the lines are read through slowly moving allpass-
    interpolated taps, so that no resonance stays put.
*/
class FeedbackDelayNetwork final
{
public:
    static constexpr int numLines = 16;

    /** Chooses the delays for this rate and computes every coefficient. Allocates: not on the audio thread. */
    void prepare (const RoomDesign& design, double sampleRate);
    void reset() noexcept;

    /** One sample in; the left and right outputs (two orthogonal sums of the lines) out. */
    std::pair<float, float> process (float input) noexcept;

    /** The lines' lengths in samples, as chosen at prepare. */
    const std::array<int, numLines>& lengths() const noexcept { return lineLengths; }

    /** The magnitude one pass round line i gives at a frequency (its absorption filter), in double precision. */
    double loopGainAt (int line, double hz) const noexcept;

    /** Loop gain a line of `samples` samples needs for a decay of `decaySeconds` (60 dB): Jot's rule. */
    static double gainForDecay (double samples, double sampleRate, double decaySeconds) noexcept;

private:
    struct Absorption
    {
        float gain = 1.0f;
        ShelfFilter low, high;
    };

    std::array<DelayLine, numLines> lines;
    std::array<int, numLines> lineLengths {};
    std::array<Absorption, numLines> absorption {};
    std::array<float, numLines> inputSigns {}, leftTaps {}, rightTaps {};

    // Modulated taps: depth and phase per line, the interpolating allpass's state.
    std::array<float, numLines> depth {}, phaseCos {}, phaseSin {}, allpassState {};
    float oscCos = 1.0f, oscSin = 0.0f, rotCos = 1.0f, rotSin = 0.0f;
    int samplesToRenormalise = 0;
    double rate = 48000.0;
};

/** The smallest prime at or above n. */
int primeAtOrAbove (int n) noexcept;
} // namespace rooms
