#pragma once

#include <optional>
#include <vector>

/** Rooms measured as halls are measured, from an impulse response (one channel, its rate in Hz):
    ISO 3382's decay by Schroeder's backward integration per octave band, Abel and Huang's normalised
    echo density, the tail's spectrum against its local median, and the late left-right correlation.
*/
namespace roommeasures
{
/** The response filtered to one octave band around centreHz (band edges at the centre divided and
    multiplied by the square root of two, fourth-order Butterworth slopes either side).
*/
std::vector<double> octaveBand (const std::vector<double>& response, double sampleRate, double centreHz);

/** The first sample at which the response reaches 20 dB below its peak: where the room's sound begins. */
int onset (const std::vector<double>& response);

struct Decay
{
    double t30 = 0.0; // from the fit between -5 and -35 dB of the decay curve, extended to 60 dB
    double edt = 0.0; // from the fit between 0 and -10 dB, extended to 60 dB
};

/** Schroeder's decay curve of a band-filtered response from `start` on: the energy still to come at each
    sample, in dB under the whole (0 at `start`); empty when there is no energy.
*/
std::vector<double> decayCurve (const std::vector<double>& band, int start);

/** The decay of a band-filtered response from `start` on (Schroeder integration of the squared response,
    least-squares line fits); none when the curve never reaches -35 dB.
*/
std::optional<Decay> decay (const std::vector<double>& band, double sampleRate, int start);

/** Normalised echo density every millisecond from `start` on: in a 20 ms Hann window, the weighted
    fraction of samples beyond the window's standard deviation, over that fraction for Gaussian noise
    (erfc (1 / sqrt 2)). Noise reads about 1, sparse echoes far less.
*/
std::vector<double> echoDensity (const std::vector<double>& response, double sampleRate, int start);

/** When the density (one value a millisecond) has settled: the first time after which its average over
    every 50 ms span up to `untilSeconds` stays at or above `level`. Seconds; none if it never does.
*/
std::optional<double> densitySettledAt (const std::vector<double>& densityPerMs, double untilSeconds,
                                        double level = 0.9);

struct Peakiness
{
    double percentile99Db = 0.0;
    double maximumDb = 0.0;
};

/** How far the tail's spectrum stands over its own local median: the periodogram (Hann window) of
    [fromSeconds, toSeconds) after `start`, each bin in loHz..hiHz in dB against the median of the bins
    within a sixth of an octave around it. A diffuse tail stands about 8 dB over it at the 99th
    percentile; discrete resonances stand far higher.
*/
Peakiness tailPeakiness (const std::vector<double>& response, double sampleRate, int start, double fromSeconds,
                         double toSeconds, double loHz = 200.0, double hiHz = 5000.0);

/** The largest normalised cross-correlation of left and right over [fromSeconds, toSeconds) after
    `start`, within lags of +/- maxLagSeconds (ISO 3382's interaural cross-correlation, taken late).
*/
double lateCorrelation (const std::vector<double>& left, const std::vector<double>& right, double sampleRate, int start,
                        double fromSeconds = 0.08, double toSeconds = 1.0, double maxLagSeconds = 0.001);
} // namespace roommeasures
