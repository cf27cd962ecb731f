#include "voices/PooledSamplerVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// A note damped this far is silent: its voice is free.
constexpr double quietestDamping = 1.0e-5; // -100 dB
} // namespace

PooledSamplerVoice::PooledSamplerVoice() : kernels (SincKernels::acquire()) {}

PooledSamplerVoice::PooledSamplerVoice (StreamSet& streamSet, SampleStream& first, SampleStream& second,
                                        OpenStrings* stringsToExcite, const OfflineWait* engineWait,
                                        const tuning::KeyTableExchange* tables)
    : streams (&streamSet),
      ownStreams { &first, &second },
      strings (stringsToExcite),
      offlineWait (engineWait),
      keyTables (tables),
      kernels (SincKernels::acquire())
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
    // The tuning's factor is exactly 1 for every key at the default tuning, and 0 for a key it leaves unmapped.
    const auto tuned = keyTables != nullptr && midiNoteNumber >= 0 && midiNoteNumber < tuning::KeyTable::numKeys
        ? keyTables->current().ratio[(size_t) midiNoteNumber]
        : 1.0;
    const auto ratio =
        std::pow (2.0, semitones / 12.0) * sound->getAudio().getSourceSampleRate() / getSampleRate() * tuned;

    // A root so far away that the ratio is not a usable number, or steps faster than any kernel
    // band-limits (and the frames under a run's positions would no longer fit its window), plays nothing;
    // so does a key the tuning leaves unmapped.
    if (! std::isfinite (ratio) || ! (ratio > 0.0) || ratio > SincKernels::fastestStep)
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
    note.kernel = &kernels->forStep (ratio);
    note.sourceSamplePosition = 0.0;
    note.lgain = sound->getGainForVelocity (velocity);
    note.rgain = note.lgain;
    note.key = midiNoteNumber;
    note.damping = 1.0;
    note.dampingStep = 1.0;

    note.adsr.setSampleRate (getSampleRate());
    note.adsr.setParameters (sound->getEnvelope());
    note.adsr.noteOn();

    // A stream no fading note uses; were both in use, the fading note nearer its end gives up its own.
    if (sound->getAudio().isStreamed() && streams != nullptr)
    {
        const auto usedByFading = [this] (const SampleStream* stream)
        {
            return std::any_of (fading.begin(), fading.end(),
                                [stream] (const Playback& f) { return f.sound != nullptr && f.stream == stream; });
        };

        if (usedByFading (ownStreams[0]) && usedByFading (ownStreams[1]))
            endFadingNote (fading[0].fadeSamplesLeft <= fading[1].fadeSamplesLeft ? 0 : 1);

        note.stream = usedByFading (ownStreams[0]) ? ownStreams[1] : ownStreams[0];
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

    // Stopped outright (all notes off, the host releasing resources): notes being handed over go too.
    for (size_t i = 0; i < fading.size(); ++i)
        endFadingNote (i);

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

void PooledSamplerVoice::endFadingNote (size_t slot)
{
    auto& f = fading[slot];

    if (f.stream != nullptr)
        f.stream->end();

    f.stream = nullptr;
    f.sound = nullptr;
}

void PooledSamplerVoice::handOver()
{
    if (note.sound != nullptr)
        fadeOut (false);
}

size_t PooledSamplerVoice::fadeOut (bool besideFadingNotes)
{
    // A note handed over fades alone: one still fading from an earlier hand-over stops here, whether or
    // not its sample is streamed. A starved note fades beside what already fades, in a free slot (were
    // both in use, the one nearer its end stops).
    if (! besideFadingNotes)
        for (size_t i = 0; i < fading.size(); ++i)
            endFadingNote (i);

    const auto slot = fading[0].sound == nullptr                 ? size_t { 0 }
        : fading[1].sound == nullptr                             ? size_t { 1 }
        : fading[0].fadeSamplesLeft <= fading[1].fadeSamplesLeft ? size_t { 0 }
                                                                 : size_t { 1 };
    endFadingNote (slot);

    const auto fadeSamples = juce::jmax (1, juce::roundToInt (handOverFadeSeconds * getSampleRate()));

    auto& f = fading[slot];
    f = note;
    f.fadeSamplesLeft = fadeSamples;
    f.fadePhase = 0.0f;
    f.fadeStep = 1.0f / (float) fadeSamples;

    // The stream goes with the fading note.
    note.stream = nullptr;
    endNote();
    return slot;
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

    for (size_t slot = 0; slot < fading.size(); ++slot)
        if (fading[slot].sound != nullptr
            && render<true> (fading[slot], outputBuffer, startSample, numSamples, tapFor (fading[slot])).outcome
                != Rendered::Outcome::playing)
            endFadingNote (slot);

    if (rendered.outcome == Rendered::Outcome::ended)
    {
        endNote();
    }
    else if (rendered.outcome == Rendered::Outcome::starved)
    {
        // Out of streamed frames: the rest of the block fades the note out over the frames it still has,
        // beside any note already fading.
        streams->noteStarvation();
        const auto slot = fadeOut (true);

        const auto done = rendered.samplesDone;
        auto* tap = tapFor (fading[slot]);

        if (done < numSamples
            && render<true> (fading[slot], outputBuffer, startSample + done, numSamples - done,
                             tap != nullptr ? tap + done : nullptr)
                    .outcome
                != Rendered::Outcome::playing)
            endFadingNote (slot);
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
        auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineWaitSeconds * 1000.0;

        if (offlineWait != nullptr)
            deadline = juce::jmin (deadline, offlineWait->getDeadline());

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
// The most output samples one run interpolates, and the most frames under their positions.
constexpr int framesPerRun = 256;
constexpr int mostTaps = SincKernels::mostTaps;

// Frames first to first + count of one channel as floats into window: the held frames (16-bit ones
// widened as the framework's reader widens them), silence before the sample's start and after them.
template<typename Sample>
void copyHeld (const Sample* source, int held, int first, int count, float* window) noexcept
{
    const auto from = juce::jlimit (0, count, -first);
    const auto to = juce::jlimit (from, count, held - first);

    std::fill (window, window + from, 0.0f);

    for (int i = from; i < to; ++i)
        window[i] = DecodedSample::toFloat (source[first + i]);

    std::fill (window + to, window + count, 0.0f);
}
} // namespace

template<typename Sample>
void PooledSamplerVoice::fillWindow (const Playback& playback, const Sample* inL, const Sample* inR, int first,
                                     int count, float* left, float* right) const noexcept
{
    const auto& audio = playback.sound->getAudio();
    const auto held = audio.getNumHeldFrames();
    const auto numFrames = audio.getNumFrames();

    // Before the stream: the head, with silence before the sample's start (and after the end of a sample
    // held whole).
    const auto fromHead = playback.stream == nullptr ? count : juce::jlimit (0, count, held - first);
    copyHeld (inL, held, first, fromHead, left);

    if (inR != nullptr)
        copyHeld (inR, held, first, fromHead, right);

    if (fromHead == count)
        return;

    // The rest from the ring, up to the sample's end; silence after it.
    const auto streamStart = first + fromHead;
    const auto streamed = juce::jlimit (0, count - fromHead, numFrames - streamStart);

    if (streamed > 0)
        playback.stream->read (streamStart, streamed, left + fromHead, inR != nullptr ? right + fromHead : nullptr);

    std::fill (left + fromHead + streamed, left + count, 0.0f);

    if (inR != nullptr)
        std::fill (right + fromHead + streamed, right + count, 0.0f);
}

// The framework's voice step for step (pitch ratio, envelope, gains), but for how it reads between
// frames: the band-limited kernel, which passes the frames through unchanged at whole positions.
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
    const auto numFrames = playback.sound->getAudio().getNumFrames();
    const auto& kernel = *playback.kernel;
    const auto before = kernel.getReachBefore();
    const auto after = kernel.getReachAfter();
    auto* const stream = playback.stream;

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

    float leftWindow[framesPerRun + mostTaps], rightWindow[framesPerRun + mostTaps];
    float leftRun[framesPerRun], rightRun[framesPerRun];
    const auto stereo = inR != nullptr;
    int done = 0;

    while (done < numSamples)
    {
        const auto first = (int) position;

        // The last frame a position may lie on: one whose kernel reads only frames there are (after the end
        // of the sample, silence), and for a streamed note that plays on, frames to spare for a fade.
        auto lastFrame = std::numeric_limits<int>::max() - framesPerRun - mostTaps;

        if (stream != nullptr)
        {
            const auto end = fading
                ? stream->getReadableEnd()
                : framesBeforeFade (playback, first + after, fadeFrames, (numSamples - done) * step + 2.0);
            if (end < numFrames)
                lastFrame = end - 1 - after;
        }

        if (first > lastFrame)
        {
            keep();
            return { fading || stream == nullptr ? Rendered::Outcome::ended : Rendered::Outcome::starved, done };
        }

        // The positions this run plays: those on its frames, at most framesPerRun of each.
        const auto runLast = juce::jmin (lastFrame, first + framesPerRun - 1);
        const auto most = juce::jmin (numSamples - done, framesPerRun);
        int count = 0, lastUnder = first;

        // Compared in double: a position past the run is never converted to an int it may not fit.
        for (auto p = position; count < most && p < (double) runLast + 1.0; p += step, ++count)
            lastUnder = (int) p;

        const auto windowStart = first - before;
        fillWindow (playback, inL, inR, windowStart, lastUnder + after - windowStart + 1, leftWindow, rightWindow);
        kernel.interpolate (leftWindow, stereo ? rightWindow : nullptr, windowStart, position, step, count, leftRun,
                            rightRun);

        for (int i = 0; i < count; ++i)
        {
            ++done;

            float l = leftRun[i];
            float r = stereo ? rightRun[i] : l;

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
            {
                keep();
                return { Rendered::Outcome::ended, done };
            }

            if constexpr (fading)
                if (--fadeSamplesLeft <= 0)
                {
                    keep();
                    return { Rendered::Outcome::ended, done };
                }
        }
    }

    keep();
    return { Rendered::Outcome::playing, numSamples };
}
