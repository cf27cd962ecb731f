#pragma once

#include "samples/PageBlock.h"

#include <memory>
#include <vector>

/** How a voice reads its sample between frames: a Kaiser-windowed sinc, tabulated in polyphase form.

    The value at a position between frames is the sum of the frames around it, each weighed by the kernel
    at its distance from the position; the kernel's weights for a fraction of a frame are interpolated
    linearly between the two nearest of `phases` tabulated fractions. At a whole frame the weights are
    exactly 1 for that frame and 0 for the others, so a sample played at its own pitch and rate comes out
    as its frames, bit for bit.

    The kernel passes everything up to 0.3844 of the slower of the two rates (16 kHz at the output of a
    44.1 kHz host, and a tone a semitone down in a 44.1 kHz sample) within 0.001 dB, and leaves at least
    100 dB below it from 0.6156 (where the images of those tones start). A voice that steps through its
    sample faster than one frame per output sample takes a kernel cut off that much lower
    (SincKernels::forStep), so that what lies above the output's band cannot fold back into it. A kernel
    `stretch` times longer has a transition that much narrower about the same middle (0.5 of its cut-off).
*/
class SincKernel final
{
public:
    /** A kernel whose cut-off is `cutoff` times the base one (at most 1), its length stretched to match,
        and `stretch` times more.
    */
    explicit SincKernel (double cutoff, double stretch = 1.0);

    /** The kernel's value, in double precision, at t frames from the position (what the table holds). */
    double valueAt (double t) const noexcept;

    /** The frames the kernel reads: before the frame under the position, and in all (a multiple of 8). */
    int getReachBefore() const noexcept { return taps / 2 - 1; }
    int getNumTaps() const noexcept { return taps; }
    int getReachAfter() const noexcept { return taps - getReachBefore() - 1; }
    double getCutoff() const noexcept { return cutoff; }

    /** numSamples values, at position, position + step, ... (in the sample's frames), from each channel's
        window of frames, whose first is frame windowStart (right may be null for a mono sample; the
        window holds every frame the kernel reads), into outLeft and outRight (when right is not null).
    */
    void interpolate (const float* left, const float* right, int windowStart, double position, double step,
                      int numSamples, float* outLeft, float* outRight) const noexcept;

    /** The base kernel's length and the kaiser window's shape. */
    static constexpr int baseTaps = 32;
    static constexpr double kaiserBeta = 11.5;

    /** Fractions of a frame tabulated for the base kernel (fewer for a lower cut-off, whose weights
        change more slowly), and the fewest any kernel has.
    */
    static constexpr int basePhases = 384;
    static constexpr int fewestPhases = 16;

private:
    double cutoff;
    int taps;
    int phases;
    PageBlock table; // (phases + 1) rows of taps floats: row p for the fraction p / phases
};

/** The process's kernels, shared by every voice while any lives (made when the first voice is, never on
    the audio thread, in pages handed back to the system with the last voice): the base one, and lower
    cut-offs for voices that step faster than one frame per output sample, in steps of 8 %: up to four
    frames per sample the base kernel's shape, and from there to the fastest step a voice plays, kernels
    half as long again whose stop band starts below the output's half rate.
*/
class SincKernels final
{
public:
    static std::shared_ptr<const SincKernels> acquire();

    /** The kernel for a voice stepping `step` frames per output sample: the base one up to 1.035, then
        up to four frames per sample the first cut-off at or below 1.035 / step (the images of the highest
        tones in band are left behind, and nothing above the output's band folds into the band's lower
        0.3844), and past four a longer kernel at or below 0.866 / step (nothing above the output's half
        rate folds back at all: there the voice reads no more than the lowest quarter of its sample's band,
        and a wide transition would fold much of that onto the band's top). Past fastestStep the lowest
        cut-off there is (voices play no note that fast).
    */
    const SincKernel& forStep (double step) const noexcept;

    static constexpr double cutoffRatio = 1.08;
    static constexpr double baseStepMargin = 1.035;

    /** Where the longer kernels take over, how much longer they are and how low they cut. */
    static constexpr double longKernelsFrom = 4.0;
    static constexpr double longStretch = 1.5;
    static constexpr double longStepMargin = 0.866;

    /** The most frames per output sample a voice plays: a note faster than this plays nothing. */
    static constexpr double fastestStep = 32.0;

    /** At least as many taps as the longest kernel has, for windows sized before the audio runs. */
    static constexpr int mostTaps = 1792;

    SincKernels();

private:
    // The base-shaped kernels first (numBase of them), then the long ones from cut-off 1.08^-firstLong.
    std::vector<std::unique_ptr<SincKernel>> kernels;
    size_t numBase = 0;
    int firstLong = 0;
};
