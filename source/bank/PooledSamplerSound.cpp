#include "bank/PooledSamplerSound.h"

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
}

bool PooledSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNotes[midiNoteNumber];
}

bool PooledSamplerSound::appliesToChannel (int)
{
    return true;
}
