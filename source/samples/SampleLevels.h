#pragma once

#include <vector>

class DecodedSample;

/** How loud a decoded sample is where its notes start: the energy of its first onsetSeconds in runs of
    onsetRun frames, and the RMS of its first levelSeconds (both channels, at gain 1).

    Measured once, when the sample is decoded, and held with its audio: every sound and every instance
    that plays the sample reads the same figures, without a lock.
*/
class SampleLevels final
{
public:
    static constexpr double onsetSeconds = 0.05;
    static constexpr double levelSeconds = 1.0;

    SampleLevels() = default;

    /** The levels of the sample's held frames, of no more than its first frameLimit (a sound may play
        fewer frames than the sample holds).
    */
    static SampleLevels measure (const DecodedSample& sample, int frameLimit);

    /** The RMS of the first frames, as many as a note plays in its first moments (framesPlayed), but no
        more than the first onsetSeconds. Whole runs only: fewer frames than a run give silence.
    */
    float getOnsetLevel (double framesPlayed) const noexcept;

    /** The RMS of the first levelSeconds, or of as much of them as is held. */
    float getRecordedLevel() const noexcept { return recordedLevel; }

    /** The frames these figures were measured on at most: a sound playing no fewer frames of the sample
        than this (or than it holds) has these very figures.
    */
    int getFrameLimit() const noexcept { return frameLimit; }

private:
    // onsetEnergy[i] holds the energy of the first i runs, summed over the channels.
    static constexpr int onsetRun = 32;
    std::vector<double> onsetEnergy { 0.0 };
    int onsetChannels = 1;
    float recordedLevel = 0.0f;
    int frameLimit = 0;
};
