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

// Step for step the framework's SamplerVoice::renderNextBlock, each sample widened to float as the
// framework's reader would have widened it, so that every operation and its rounding is the same.
template <typename Sample>
void PooledSamplerVoice::render (const PooledSamplerSound& sound, const Sample* inL, const Sample* inR,
                                 juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    float* outL = outputBuffer.getWritePointer (0, startSample);
    float* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    while (--numSamples >= 0)
    {
        const auto pos = (int) sourceSamplePosition;
        const auto alpha = (float) (sourceSamplePosition - pos);
        const auto invAlpha = 1.0f - alpha;

        float l = (DecodedSample::toFloat (inL[pos]) * invAlpha + DecodedSample::toFloat (inL[pos + 1]) * alpha);
        float r = (inR != nullptr) ? (DecodedSample::toFloat (inR[pos]) * invAlpha + DecodedSample::toFloat (inR[pos + 1]) * alpha)
                                   : l;

        const auto envelopeValue = adsr.getNextSample();

        l *= lgain * envelopeValue;
        r *= rgain * envelopeValue;

        if (outR != nullptr)
        {
            *outL++ += l;
            *outR++ += r;
        }
        else
        {
            *outL++ += (l + r) * 0.5f;
        }

        sourceSamplePosition += pitchRatio;

        if (sourceSamplePosition > sound.getLength())
        {
            stopNote (0.0f, false);
            break;
        }
    }
}
