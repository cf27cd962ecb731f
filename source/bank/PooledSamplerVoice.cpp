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
        lgain = sound->getGainForVelocity (velocity);
        rgain = lgain;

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
        render (*sound, audio.getIntegerChannel (0), stereo ? audio.getIntegerChannel (1) : nullptr, outputBuffer,
                startSample, numSamples);
    else
        render (*sound, audio.getFloatChannel (0), stereo ? audio.getFloatChannel (1) : nullptr, outputBuffer,
                startSample, numSamples);
}

namespace
{
// Source frames widened to float at a time, on the stack: two channels of 1 KiB.
constexpr int framesPerRun = 256;

// The source frames from first on as floats, count of them at most: the float samples themselves, or
// 16-bit samples widened into scratch (a loop the compiler vectorises, far cheaper than widening each
// sample where the interpolation reads it). Returns how many frames the pointer holds.
int widen (const float* source, int first, int count, float*, const float*& frames) noexcept
{
    frames = source + first;
    return count;
}

int widen (const juce::int16* source, int first, int count, float* scratch, const float*& frames) noexcept
{
    count = juce::jmin (count, framesPerRun);

    for (int i = 0; i < count; ++i)
        scratch[i] = DecodedSample::toFloat (source[first + i]);

    frames = scratch;
    return count;
}
} // namespace

// Step for step the framework's SamplerVoice::renderNextBlock, each sample widened to float as the
// framework's reader would have widened it, so that every operation and its rounding is the same.
template<typename Sample>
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
    const auto numFrames = sound.getAudio().getNumFrames();

    float leftScratch[framesPerRun], rightScratch[framesPerRun];

    while (numSamples > 0)
    {
        // The frames the next samples read, from the one under the position on. The position never passes
        // the sound's length, which is at least four frames short of the audio's end, so this is at least
        // two frames: each run plays at least one sample.
        const auto first = (int) position;
        const auto wanted = (int) juce::jmin ((double) (numFrames - first), numSamples * step + 2.0);

        const float* left = nullptr;
        const float* right = nullptr;
        const auto count = widen (inL, first, wanted, leftScratch, left);

        if (inR != nullptr)
            widen (inR, first, wanted, rightScratch, right);

        const auto end = first + count;

        while (numSamples > 0)
        {
            const auto pos = (int) position;

            if (pos + 1 >= end)
                break;

            --numSamples;

            const auto alpha = (float) (position - pos);
            const auto invAlpha = 1.0f - alpha;
            const auto i = pos - first;

            float l = (left[i] * invAlpha + left[i + 1] * alpha);
            float r = (right != nullptr) ? (right[i] * invAlpha + right[i + 1] * alpha) : l;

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
    }

    adsr = envelope;
    sourceSamplePosition = position;
}
