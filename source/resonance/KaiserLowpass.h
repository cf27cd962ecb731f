#pragma once

#include <vector>

namespace kaiserlowpass
{
/** A Kaiser-windowed sinc low-pass of `length` taps cut off at `cutoff` of the low rate (`factor` high-rate
    samples to one low-rate sample), scaled to unity gain at 0 Hz. Designed off the audio thread.
*/
std::vector<double> design (int length, int factor, double cutoff, double kaiserBeta);
} // namespace kaiserlowpass
