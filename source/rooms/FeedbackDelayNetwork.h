#pragma once

#include "rooms/RoomDesign.h"
#include "rooms/ShelfFilter.h"

#include <array>
#include <cstddef>
#include <vector>
#include <utility>

namespace rooms
{
/** Jot and Chaigne's feedback delay network: thirty-two delay lines of mutually prime lengths, mixed by a
    lossless (Hadamard) matrix, each with an absorption filter scaled to its own length so that every mode
    at one frequency decays at the same rate. Half the lines are read through slowly moving allpass-
    interpolated taps, so that no resonance stays put.
*/
class FeedbackDelayNetwork final
{
public:
    static constexpr int numLines = 32;

    /** Chooses the delays for this rate and computes every coefficient. Allocates: not on the audio thread. */
    void prepare (const RoomDesign& design, double sampleRate);
    void reset() noexcept;

    /** A block in; the left and right outputs (two orthogonal sums of the lines) out. */
    void process (const float* input, float* left, float* right, int numSamples) noexcept;

    /** The lines' lengths in samples, as chosen at prepare (a modulated line's is its middle). */
    const std::array<int, numLines>& lengths() const noexcept { return lineLengths; }

    /** The magnitude one pass round line i gives at a frequency (its absorption filter), in double precision. */
    double loopGainAt (int line, double hz) const noexcept;

    /** Loop gain a line of `samples` samples needs for a decay of `decaySeconds` (60 dB): Jot's rule. */
    static double gainForDecay (double samples, double sampleRate, double decaySeconds) noexcept;

private:
    using Lanes = std::array<float, numLines>;

    void updateTaps() noexcept;

    // Every line in one block of memory, each a power-of-two ring of the same size, all written at one
    // position: one index moves per sample, not one per line. The rings are set apart by a little more
    // than their size, so that the lines' samples of one instant do not all fall in one cache set.
    std::vector<float> storage;
    std::size_t lineSize = 1, lineStride = 1, mask = 0, writePos = 0;
    std::array<int, numLines> lineLengths {};

    // The absorption filters, one lane per line (gain, a low first-order shelf, then two equal high ones),
    // laid out so that the compiler runs the lines side by side. A first-order shelf's response in dB
    // widens as its gain grows; the treble's loss split in two keeps each line's loss nearer its length's
    // share at every frequency, as Jot's rule asks.
    std::array<ShelfFilter, numLines> lowShelves, highShelves; // the design, for loopGainAt
    Lanes gain {}, lowB0 {}, lowB1 {}, lowA1 {}, lowState {}, highB0 {}, highB1 {}, highA1 {}, highState {},
        highState2 {};
    Lanes inputSigns {}, leftTaps {}, rightTaps {};

    // Modulated taps (every other line): depth and phase per line, the whole delay of the moment and the
    // four weights of the cubic Lagrange interpolator for its fraction, updated every few samples (the
    // movement is far slower). Stateless: a step from one sample to the next leaves nothing behind.
    Lanes depth {}, phaseCos {}, phaseSin {};
    std::array<int, numLines> tapDelay {};
    std::array<std::array<float, 4>, numLines / 2> weights {};
    int samplesToTapUpdate = 0;
    float oscCos = 1.0f, oscSin = 0.0f, rotCos = 1.0f, rotSin = 0.0f;
    int samplesToRenormalise = 0;
    double rate = 48000.0;
};

/** The smallest prime at or above n. */
int primeAtOrAbove (int n) noexcept;
} // namespace rooms
