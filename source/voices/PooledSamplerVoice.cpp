#include "voices/PooledSamplerVoice.h"

#include <cmath>

bool PooledSamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<const PooledSamplerSound*> (sound) != nullptr;
}

void PooledSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int)
{
    auto* sound = dynamic_cast<const PooledSamplerSound*> (s);

    if (sound == nullptr)
    {
        jassertfalse; // only PooledSamplerSounds can be played here
        return;
    }

    // In double: a bank may put the root key anywhere an int reaches, and the difference must not overflow.
    const auto semitones = (double) midiNoteNumber - (double) sound->getRootNote();
    const auto ratio = std::pow (2.0, semitones / 12.0) * sound->getAudio().getSourceSampleRate() / getSampleRate();

    // A root so far away that the ratio is not a usable number plays nothing.
    if (! std::isfinite (ratio) || ! (ratio > 0.0))
    {
        endNote();
        return;
    }

    note.sound = sound;
    note.pitchRatio = ratio;
    note.sourceSamplePosition = 0.0;
    note.lgain = sound->getGainForVelocity (velocity);
    note.rgain = note.lgain;

    note.adsr.setSampleRate (getSampleRate());
    note.adsr.setParameters (sound->getEnvelope());
    note.adsr.noteOn();
}

void PooledSamplerVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        note.adsr.noteOff();
        return;
    }

    // Stopped outright (all notes off, the host releasing resources): a note being handed over goes too.
    fadingNote.sound = nullptr;
    endNote();
}

void PooledSamplerVoice::endNote()
{
    note.sound = nullptr;
    note.adsr.reset();
    clearCurrentNote();
}

void PooledSamplerVoice::handOver()
{
    if (note.sound == nullptr)
        return;

    // At most one note fades at a time; one still fading from an earlier hand-over stops here.
    const auto fadeSamples = juce::jmax (1, juce::roundToInt (handOverFadeSeconds * getSampleRate()));

    fadingNote = note;
    fadingNote.fadeSamplesLeft = fadeSamples;
    fadingNote.fadePhase = 0.0f;
    fadingNote.fadeStep = 1.0f / (float) fadeSamples;

    endNote();
}

void PooledSamplerVoice::pitchWheelMoved (int) {}
void PooledSamplerVoice::controllerMoved (int, int) {}

void PooledSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (note.sound != nullptr && ! render<false> (note, outputBuffer, startSample, numSamples))
        endNote();

    if (fadingNote.sound != nullptr && ! render<true> (fadingNote, outputBuffer, startSample, numSamples))
        fadingNote.sound = nullptr;
}

template<bool fading>
bool PooledSamplerVoice::render (Playback& playback, juce::AudioBuffer<float>& outputBuffer, int startSample,
                                 int numSamples)
{
    const auto& audio = playback.sound->getAudio();
    const auto stereo = audio.getNumChannels() > 1;

    if (audio.holdsIntegers())
        return render<fading> (playback, audio.getIntegerChannel (0), stereo ? audio.getIntegerChannel (1) : nullptr,
                               outputBuffer, startSample, numSamples);

    return render<fading> (playback, audio.getFloatChannel (0), stereo ? audio.getFloatChannel (1) : nullptr,
                           outputBuffer, startSample, numSamples);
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
template<bool fading, typename Sample>
bool PooledSamplerVoice::render (Playback& playback, const Sample* inL, const Sample* inR,
                                 juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    float* outL = outputBuffer.getWritePointer (0, startSample);
    float* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    // The note's state in locals for the length of the block: the output is written through float
    // pointers that, as far as the compiler knows, could point into the envelope's members, which would
    // make it reload and store them around every sample (and how much that costs then depends on where
    // the voice and the buffer happen to sit in memory). Same values, same operations.
    auto envelope = playback.adsr;
    auto position = playback.sourceSamplePosition;
    auto fadePhase = playback.fadePhase;
    auto fadeSamplesLeft = playback.fadeSamplesLeft;
    const auto fadeStep = playback.fadeStep;
    const auto step = playback.pitchRatio;
    const auto leftGain = playback.lgain;
    const auto rightGain = playback.rgain;
    const auto length = playback.sound->getLength();
    const auto numFrames = playback.sound->getAudio().getNumFrames();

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

            auto envelopeValue = envelope.getNextSample();

            if constexpr (fading)
            {
                envelopeValue *= 1.0f - fadePhase * fadePhase * (3.0f - 2.0f * fadePhase);
                fadePhase += fadeStep;
            }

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

            // The end of the sample, of the release, or of the fade: all that follows would be silence.
            if (position > length || ! envelope.isActive())
                return false;

            if constexpr (fading)
                if (--fadeSamplesLeft <= 0)
                    return false;
        }
    }

    playback.adsr = envelope;
    playback.sourceSamplePosition = position;
    playback.fadePhase = fadePhase;
    playback.fadeSamplesLeft = fadeSamplesLeft;
    return true;
}
