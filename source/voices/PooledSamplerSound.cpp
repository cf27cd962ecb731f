#include "voices/PooledSamplerSound.h"

PooledSamplerSound::PooledSamplerSound (const juce::String& soundName, std::shared_ptr<const DecodedSample> audioToPlay,
                                        const juce::BigInteger& notes, int midiNoteForNormalPitch,
                                        double attackTimeSecs, double releaseTimeSecs, double maxSampleLengthSeconds)
    : name (soundName),
      audio (std::move (audioToPlay)),
      midiNotes (notes),
      rootNote (midiNoteForNormalPitch)
{
    jassert (audio != nullptr);

    // The framework's rule: the stated length, cut to the longest length allowed. The audio always holds
    // the whole file and its padding, so the frames just past a shorter length are the file's own, as they
    // are in the framework's copy.
    length = juce::jmin (audio->getStatedFrames(), (int) (maxSampleLengthSeconds * audio->getSourceSampleRate()));

    envelope.attack = static_cast<float> (attackTimeSecs);
    envelope.release = static_cast<float> (releaseTimeSecs);

    // The sample's levels reach as far as this sound plays it: every sound of the sample, in every
    // instance, shares them.
    if (length >= juce::jmin (audio->getNumHeldFrames(), audio->getLevels().getFrameLimit()))
        levels = &audio->getLevels();
    else
    {
        ownLevels = std::make_unique<const SampleLevels> (SampleLevels::measure (*audio, length));
        levels = ownLevels.get();
    }
}

bool PooledSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNotes[midiNoteNumber];
}

bool PooledSamplerSound::appliesToChannel (int)
{
    return true;
}

void PooledSamplerSound::setVelocityResponse (int low, int high, const std::vector<std::pair<int, float>>& curvePoints)
{
    lowVelocity = low;
    highVelocity = high;
    hasVelocityCurve = ! curvePoints.empty();

    if (! hasVelocityCurve)
        return;

    // The ends default to silence and full gain; given points replace them.
    std::vector<std::pair<int, float>> points { { 0, 0.0f } };

    for (const auto& point : curvePoints)
    {
        if (point.first == points.back().first)
            points.back() = point;
        else
            points.push_back (point);
    }

    if (points.back().first != 127)
        points.emplace_back (127, 1.0f);

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto [v0, g0] = points[i - 1];
        const auto [v1, g1] = points[i];

        for (int v = v0; v <= v1; ++v)
            gainForVelocity[(size_t) v] = g0 + (g1 - g0) * (float) (v - v0) / (float) (v1 - v0);
    }
}

float PooledSamplerSound::getGainForVelocity (float velocity) const noexcept
{
    if (! hasVelocityCurve)
        return velocity;

    return gainForVelocity[(size_t) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f))];
}

float PooledSamplerSound::getReleaseGain (double heldSeconds) const noexcept
{
    return juce::Decibels::decibelsToGain ((float) (-(double) releaseDecay * juce::jmax (0.0, heldSeconds)), -300.0f);
}
