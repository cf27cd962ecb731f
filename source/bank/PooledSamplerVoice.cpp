#include "bank/PooledSamplerVoice.h"

bool PooledSamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<const PooledSamplerSound*> (sound) != nullptr;
}

void PooledSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int)
{
    if (auto* sound = dynamic_cast<const PooledSamplerSound*> (s))
    {
        const auto sourceRate = sound->getAudio().getSourceSampleRate();

        pitchRatio = std::pow (2.0, (midiNoteNumber - sound->getRootNote()) / 12.0) * sourceRate / getSampleRate();

        sourceSamplePosition = 0.0;
        lgain = velocity;
        rgain = velocity;

        // The framework runs the envelope at the sample's rate, not the output's, so attack and release
        // take longer or shorter than stated when the two differ; kept, so that notes sound as they did.
        adsr.setSampleRate (sourceRate);
        adsr.setParameters (sound->getEnvelope());

        adsr.noteOn();
    }
    else
    {
        jassertfalse; // only PooledSamplerSounds can be played here
    }
}

void PooledSamplerVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
    }
    else
    {
        clearCurrentNote();
        adsr.reset();
    }
}

void PooledSamplerVoice::pitchWheelMoved (int) {}
void PooledSamplerVoice::controllerMoved (int, int) {}

void PooledSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    // The synthesiser only hands this voice sounds that canPlaySound accepted.
    auto* sound = static_cast<const PooledSamplerSound*> (getCurrentlyPlayingSound().get());

    if (sound == nullptr)
        return;

    const auto& audio = sound->getAudio();
    const auto stereo = audio.getNumChannels() > 1;

    if (audio.holdsIntegers())
        render (*sound, audio.getIntegerChannel (0), stereo ? audio.getIntegerChannel (1) : nullptr,
                outputBuffer, startSample, numSamples);
    else
        render (*sound, audio.getFloatChannel (0), stereo ? audio.getFloatChannel (1) : nullptr,
                outputBuffer, startSample, numSamples);
}

namespace
{
// The framework's linear interpolation of two float samples.
inline float interpolate (float a, float b, float alpha, float invAlpha) noexcept
{
    return a * invAlpha + b * alpha;
}

// The same for two 16-bit samples, with the scaling to float done once instead of on each sample. The
// scaling is by a power of two, which commutes exactly with every product and sum here: none comes near
// the float range's ends (the products are integers times weights of at least 2^-26, or zero).
inline float interpolate (juce::int16 a, juce::int16 b, float alpha, float invAlpha) noexcept
{
    return ((float) a * invAlpha + (float) b * alpha) * DecodedSample::toFloat ((juce::int16) 1);
}
} // namespace

// Step for step the framework's SamplerVoice::renderNextBlock, each sample widened to float as the
// framework's reader would have widened it, so that every operation and its rounding is the same.
template <typename Sample>
void PooledSamplerVoice::render (const PooledSamplerSound& sound, const Sample* inL, const Sample* inR,
                                 juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    float* outL = outputBuffer.getWritePointer (0, startSample);
    float* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    // The voice's state in locals for the length of the block: the output is written through float
    // pointers that, as far as the compiler knows, could point into the envelope's members, which would
    // make it reload and store them around every sample (and how much that costs then depends on where
    // the voice and the buffer happen to sit in memory). Same values, same operations.
    auto envelope = adsr;
    auto position = sourceSamplePosition;
    const auto step = pitchRatio;
    const auto leftGain = lgain;
    const auto rightGain = rgain;
    const auto length = sound.getLength();

    while (--numSamples >= 0)
    {
        const auto pos = (int) position;
        const auto alpha = (float) (position - pos);
        const auto invAlpha = 1.0f - alpha;

        float l = interpolate (inL[pos], inL[pos + 1], alpha, invAlpha);
        float r = (inR != nullptr) ? interpolate (inR[pos], inR[pos + 1], alpha, invAlpha) : l;

        const auto envelopeValue = envelope.getNextSample();

        l *= leftGain * envelopeValue;
        r *= rightGain * envelopeValue;

        if (outR != nullptr)
        {
            *outL++ += l;
            *outR++ += r;
        }
        else
        {
            *outL++ += (l + r) * 0.5f;
        }

        position += step;

        if (position > length)
        {
            // stopNote resets the envelope itself.
            sourceSamplePosition = position;
            stopNote (0.0f, false);
            return;
        }
    }

    adsr = envelope;
    sourceSamplePosition = position;
}
