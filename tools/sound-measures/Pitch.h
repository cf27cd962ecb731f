#pragma once

/** The frequency of a steady tone, fitted: where the magnitude of its Blackman-Harris-windowed spectrum
    peaks, searched continuously within centsEitherSide of nearHz. Over half a second of a pure tone it
    reads the pitch to well under a hundredth of a cent.
*/
namespace pitch
{
double fittedFrequency (const float* samples, int numSamples, double sampleRate, double nearHz,
                        double centsEitherSide = 50.0);
} // namespace pitch
