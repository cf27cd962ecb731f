#pragma once

#include <complex>
#include <vector>

/** Spectra of recordings and of what the instrument plays: a Hann-windowed FFT and the measures taken from it. */
namespace spectrum
{
/** The discrete Fourier transform in place, radix 2 (the size must be a power of two), unscaled. */
void fftInPlace (std::vector<std::complex<double>>& data);

/** Magnitudes of bins 0..fftSize/2 of the Hann-windowed samples, zero-padded to fftSize (a power of two
    at least numSamples).
*/
std::vector<double> magnitudes (const float* samples, int numSamples, int fftSize);

/** The magnitude-weighted mean frequency of the stretch: where its spectrum's "centre of mass" lies. */
double centroid (const float* samples, int numSamples, double sampleRate);

/** The frequency of the strongest peak within centsEitherSide of nearHz, interpolated between bins: the
    fundamental of a note whose pitch is roughly known.
*/
double strongestFrequencyNear (const float* samples, int numSamples, double sampleRate, double nearHz,
                               double centsEitherSide);

/** 1200 · log2 (measured / reference). */
double cents (double measured, double reference);
} // namespace spectrum
