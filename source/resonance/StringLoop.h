#pragma once

/** One open string as a digital waveguide: a delay line closed by a first-order allpass (the fraction of
    a sample the period needs beyond the line) and a one-pole loss filter (how much each trip round the
    string loses, more at higher frequencies). Its partials are the harmonics of its frequency, each
    decaying at the rate a string of the shipped piano decays at that frequency. (Like every such loop it
    also rings at 0 Hz, where a string has no mode: what excites it and what is heard of it have that
    taken out.)

    Designed once per string and sample rate, off the audio thread; the audio thread only reads it.
*/
struct StringLoop
{
    int delaySamples = 1;     // whole samples in the delay line
    float allpass = 0.0f;     // first-order allpass coefficient: the period's remaining fraction at f0
    float lossPole = 0.0f;    // the loss filter's pole, 0..1: more loss at higher frequencies
    float lossGain = 0.0f;    // the loss filter's gain at 0 Hz, times (1 - lossPole)
    double frequency = 0.0;   // f0, Hz
    double sampleRate = 0.0;  // the rate the loop runs at
    double tripSeconds = 0.0; // how long a ring at f0 takes round the loop (its group delay)

    /** The loop's gain at f0 for one trip round the string, with extra damping on top of the string's own
        decay: how a damper touching the string shortens its ring (dB per second, at every frequency).
    */
    float lossGainWithDamping (double extraDbPerSecond) const noexcept;
};

/** The pole of a one-pole blocker of 0 Hz, (1 - z^-1) / (1 - pole z^-1), cutting at cutoff Hz. */
double blockerPoleFor (double cutoff, double sampleRate) noexcept;

/** How fast a string of the shipped piano rings down at a frequency, dB per second: 4 dB/s at 27.5 Hz,
    rising as the 0.2th power of the frequency (6.3 dB/s at middle C, 10.8 at the top C). Fitted to the
    recordings' measured decays from A0 to A6.
*/
double stringDecayDbPerSecond (double frequency) noexcept;

/** The loop of a string sounding at frequency (Hz) at sampleRate; its fundamental is exact (the delay
    line, the allpass and the loss filter's delay at f0 add up to one period). The frequency must lie
    between 1 Hz and 0.4 × sampleRate.
*/
StringLoop designStringLoop (double frequency, double sampleRate);

/** The phase delay, in samples, of the first-order allpass (c + z^-1) / (1 + c z^-1) at w radians per
    sample.
*/
double allpassPhaseDelay (double coefficient, double w) noexcept;
