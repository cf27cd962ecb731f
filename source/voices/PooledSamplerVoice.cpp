#include "voices/PooledSamplerVoice.h"

#include <cmath>
#include <thread>

namespace
{
// A note damped this far is silent: its voice is free.
constexpr double quietestDamping = 1.0e-5; // -100 dB
} // namespace

PooledSamplerVoice::PooledSamplerVoice (StreamSet& streamSet, SampleStream& first, SampleStream& second,
                                        OpenStrings* stringsToExcite)
    : streams (&streamSet),
      ownStreams { &first, &second },
      strings (stringsToExcite)
{
}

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

    // A voice restarted while sounding (without a hand-over) lets go of its note's stream first.
    if (note.stream != nullptr)
        note.stream->end();

    note.sound = sound;
    note.stream = nullptr;
    releaseChannel = 0;
    note.pitchRatio = ratio;
    note.sourceSamplePosition = 0.0;
    note.lgain = sound->getGainForVelocity (velocity);
    note.rgain = note.lgain;
    note.key = midiNoteNumber;
    note.damping = 1.0;
    note.dampingStep = 1.0;

    note.adsr.setSampleRate (getSampleRate());
    note.adsr.setParameters (sound->getEnvelope());
    note.adsr.noteOn();

    // The stream the fading note does not use.
    if (sound->getAudio().isStreamed() && streams != nullptr)
    {
        note.stream = fadingNote.sound != nullptr && fadingNote.stream == ownStreams[0] ? ownStreams[1] : ownStreams[0];
        streams->start (*note.stream, sound->getAudio(), ratio * getSampleRate());
    }
}

void PooledSamplerVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        note.adsr.noteOff();
        return;
    }

    // Stopped outright (all notes off, the host releasing resources): a note being handed over goes too.
    endFadingNote();
    endNote();
}

void PooledSamplerVoice::endNote()
{
    if (note.stream != nullptr)
        note.stream->end();

    note.stream = nullptr;
    note.sound = nullptr;
    note.adsr.reset();
    releaseChannel = 0;
    clearCurrentNote();
}

void PooledSamplerVoice::endFadingNote()
{
    if (fadingNote.stream != nullptr)
        fadingNote.stream->end();

    fadingNote.stream = nullptr;
    fadingNote.sound = nullptr;
}

void PooledSamplerVoice::handOver()
{
    if (note.sound != nullptr)
        fadeOut();
}

void PooledSamplerVoice::fadeOut()
{
    // At most one note fades at a time; one still fading from an earlier hand-over stops here.
    endFadingNote();

    const auto fadeSamples = juce::jmax (1, juce::roundToInt (handOverFadeSeconds * getSampleRate()));

    fadingNote = note;
    fadingNote.fadeSamplesLeft = fadeSamples;
    fadingNote.fadePhase = 0.0f;
    fadingNote.fadeStep = 1.0f / (float) fadeSamples;

    // The stream goes with the fading note.
    note.stream = nullptr;
    endNote();
}

void PooledSamplerVoice::playAsReleaseSound (int midiChannel, float gain) noexcept
{
    if (note.sound == nullptr)
        return;

    releaseChannel = midiChannel;
    note.lgain *= gain;
    note.rgain *= gain;

    // Already let go of: the framework counts it as a released note, the first to give way to a new one.
    setKeyDown (false);
    setSustainPedalDown (false);
    setSostenutoPedalDown (false);
}

void PooledSamplerVoice::setDamping (double dbPerSecond) noexcept
{
    note.dampingStep = dbPerSecond > 0.0 ? std::pow (10.0, -dbPerSecond / (20.0 * getSampleRate())) : 1.0;
}

void PooledSamplerVoice::scaleGain (float gain) noexcept
{
    note.lgain *= gain;
    note.rgain *= gain;
}

float* PooledSamplerVoice::tapFor (const Playback& playback) const noexcept
{
    return strings != nullptr ? strings->tapFor (playback.key) : nullptr;
}

bool PooledSamplerVoice::isPlayingChannel (int midiChannel) const
{
    return releaseChannel == 0 && juce::SynthesiserVoice::isPlayingChannel (midiChannel);
}

void PooledSamplerVoice::pitchWheelMoved (int) {}
void PooledSamplerVoice::controllerMoved (int, int) {}

void PooledSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    auto rendered = Rendered { Rendered::Outcome::playing, numSamples };

    if (note.sound != nullptr)
        rendered = render<false> (note, outputBuffer, startSample, numSamples, tapFor (note));

    if (fadingNote.sound != nullptr
        && render<true> (fadingNote, outputBuffer, startSample, numSamples, tapFor (fadingNote)).outcome
            != Rendered::Outcome::playing)
        endFadingNote();

    if (rendered.outcome == Rendered::Outcome::ended)
    {
        endNote();
    }
    else if (rendered.outcome == Rendered::Outcome::starved)
    {
        // Out of streamed frames: the rest of the block fades the note out over the frames it still has.
        streams->noteStarvation();
        fadeOut();

        const auto done = rendered.samplesDone;
        auto* tap = tapFor (fadingNote);

        if (done < numSamples
            && render<true> (fadingNote, outputBuffer, startSample + done, numSamples - done,
                             tap != nullptr ? tap + done : nullptr)
                    .outcome
                != Rendered::Outcome::playing)
            endFadingNote();
    }
}

template<bool fading>
PooledSamplerVoice::Rendered PooledSamplerVoice::render (Playback& playback, juce::AudioBuffer<float>& outputBuffer,
                                                         int startSample, int numSamples, float* tap)
{
    const auto& audio = playback.sound->getAudio();
    const auto stereo = audio.getNumChannels() > 1;

    if (audio.holdsIntegers())
        return render<fading> (playback, audio.getIntegerChannel (0), stereo ? audio.getIntegerChannel (1) : nullptr,
                               outputBuffer, startSample, numSamples, tap);

    return render<fading> (playback, audio.getFloatChannel (0), stereo ? audio.getFloatChannel (1) : nullptr,
                           outputBuffer, startSample, numSamples, tap);
}

int PooledSamplerVoice::framesBeforeFade (const Playback& playback, int first, int fadeFrames, double framesWanted)
{
    auto& stream = *playback.stream;
    const auto all = playback.sound->getAudio().getNumFrames();
    auto readable = stream.getReadableEnd();

    if (readable >= all)
        return all;

    if (streams->waitsForStreams())
    {
        // Enough for the rest of the block and a fade, or all there is; never more than the ring holds.
        const auto target = (int) juce::jmin (
            (double) all, first + juce::jmin (framesWanted + fadeFrames, SampleStream::ringFrames / 2.0));
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineWaitSeconds * 1000.0;

        while (readable < target && ! stream.hasFailed() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            readable = stream.getReadableEnd();
        }

        if (readable >= all)
            return all;
    }

    return readable - fadeFrames;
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
PooledSamplerVoice::Rendered PooledSamplerVoice::render (Playback& playback, const Sample* inL, const Sample* inR,
                                                         juce::AudioBuffer<float>& outputBuffer, int startSample,
                                                         int numSamples, float* tap)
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
    auto damping = playback.damping;
    const auto fadeStep = playback.fadeStep;
    const auto dampingStep = playback.dampingStep;
    const auto step = playback.pitchRatio;
    const auto leftGain = playback.lgain;
    const auto rightGain = playback.rgain;
    const auto length = playback.sound->getLength();
    const auto& audio = playback.sound->getAudio();
    const auto held = audio.getNumHeldFrames();
    auto* const stream = playback.stream;

    // Every frame of a streamed sample; of one held whole, every frame held.
    const auto numFrames = stream != nullptr ? audio.getNumFrames() : held;

    // The frames a fade reads at most, kept in reserve while a streamed note plays.
    const auto fadeFrames =
        (int) std::ceil (juce::jmax (1, juce::roundToInt (handOverFadeSeconds * getSampleRate())) * step) + 2;

    const auto keep = [&]
    {
        playback.adsr = envelope;
        playback.sourceSamplePosition = position;
        playback.fadePhase = fadePhase;
        playback.fadeSamplesLeft = fadeSamplesLeft;
        playback.damping = damping;
    };

    float leftScratch[framesPerRun], rightScratch[framesPerRun];
    int done = 0;

    while (done < numSamples)
    {
        // The frames the next samples read, from the one under the position on. The position never passes
        // the sound's length, which is at least four frames short of the audio's end, so a sample held
        // whole always has two: each run plays at least one sample.
        const auto first = (int) position;
        auto end = numFrames;

        if (stream != nullptr)
        {
            if constexpr (fading)
                end = stream->getReadableEnd();
            else
                end = framesBeforeFade (playback, first, fadeFrames, (numSamples - done) * step + 2.0);
        }

        // From the head (or the whole sample) while the next two frames lie in it, else from the stream.
        const auto fromHead = stream == nullptr || first + 1 < held;

        if (fromHead)
            end = juce::jmin (end, held);

        const auto wanted = (int) juce::jmin ((double) (end - first), (numSamples - done) * step + 2.0);

        if (wanted < 2)
        {
            keep();
            return { fading || stream == nullptr ? Rendered::Outcome::ended : Rendered::Outcome::starved, done };
        }

        const float* left = nullptr;
        const float* right = nullptr;
        int count = 0;

        if (fromHead)
        {
            count = widen (inL, first, wanted, leftScratch, left);

            if (inR != nullptr)
                widen (inR, first, wanted, rightScratch, right);
        }
        else
        {
            count = juce::jmin (wanted, framesPerRun);
            stream->read (first, count, leftScratch, inR != nullptr ? rightScratch : nullptr);
            left = leftScratch;
            right = inR != nullptr ? rightScratch : nullptr;
        }

        const auto runEnd = first + count;

        while (done < numSamples)
        {
            const auto pos = (int) position;

            if (pos + 1 >= runEnd)
                break;

            ++done;

            const auto alpha = (float) (position - pos);
            const auto invAlpha = 1.0f - alpha;
            const auto i = pos - first;

            float l = (left[i] * invAlpha + left[i + 1] * alpha);
            float r = (right != nullptr) ? (right[i] * invAlpha + right[i + 1] * alpha) : l;

            // Undamped, the factor is exactly 1 and changes nothing.
            auto envelopeValue = envelope.getNextSample() * (float) damping;
            damping *= dampingStep;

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

            if (tap != nullptr)
                *tap++ += l + r;

            position += step;

            // The end of the sample, of the release, of the fade, or damped to silence: all that follows
            // would be silence.
            if (position > length || ! envelope.isActive() || damping < quietestDamping)
                return { Rendered::Outcome::ended, done };

            if constexpr (fading)
                if (--fadeSamplesLeft <= 0)
                    return { Rendered::Outcome::ended, done };
        }
    }

    keep();
    return { Rendered::Outcome::playing, numSamples };
}
