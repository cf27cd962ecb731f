#include "samples/DecodedSample.h"

#include "samples/SampleDecoding.h"

#include <cmath>
#include <new>

namespace
{
// Frames decoded per read when narrowing integers; the scratch space is two channels of this many ints.
constexpr int framesPerRead = 16384;
} // namespace

DecodedSample::DecodedSample (double sourceRate, int frames, int held, int channels)
    : sourceSampleRate (sourceRate),
      statedFrames (frames),
      heldFrames (held),
      numChannels (channels)
{
}

std::shared_ptr<const DecodedSample> DecodedSample::decode (juce::AudioFormatReader& reader, double heldSeconds)
{
    return decodeAudio (reader, heldSeconds);
}

int DecodedSample::framesToHold (double heldSeconds, double sourceRate, int statedFrames) noexcept
{
    const auto allFrames = statedFrames + paddingFrames;

    // A head holds no padding: the streamed rest goes on where it ends.
    const auto head = std::ceil (juce::jmax (0.0, heldSeconds) * sourceRate);
    return head < (double) allFrames ? juce::jmax (1, (int) head) : allFrames;
}

double DecodedSample::secondsToHold (double headSeconds, int highestKey, int rootKey) noexcept
{
    // In double: the root may lie anywhere an int reaches.
    return headSeconds * std::pow (2.0, ((double) highestKey - (double) rootKey) / 12.0);
}

std::shared_ptr<DecodedSample> DecodedSample::decodeAudio (juce::AudioFormatReader& reader, double heldSeconds)
{
    if (reader.lengthInSamples <= 0 || ! (reader.sampleRate > 0.0))
        return nullptr;

    const auto frames = (int) reader.lengthInSamples;
    const auto held = framesToHold (heldSeconds, reader.sampleRate, frames);

    // The framework's sampler sound keeps the first two channels and no more.
    std::shared_ptr<DecodedSample> sample (
        new DecodedSample (reader.sampleRate, frames, held, juce::jmin (2, (int) reader.numChannels)));

    const auto narrowSource = ! reader.usesFloatingPointData && reader.bitsPerSample <= 16;

    if (! narrowSource || ! sample->readIntegers (reader))
        sample->readFloats (reader);

    // Here, on the decoding thread, once for every sound and instance that will play it.
    sample->levels = SampleLevels::measure (*sample, frames);
    return sample;
}

std::shared_ptr<const DecodedSample> DecodedSample::decodeFile (juce::AudioFormatManager& formats,
                                                                const juce::File& file, SampleProblem* problem,
                                                                double heldSeconds)
{
    SampleProblem found = SampleProblem::none;
    std::shared_ptr<const DecodedSample> sample;

    try
    {
        sample = decodeChecked (formats, file, found, heldSeconds);
    }
    catch (const std::bad_alloc&)
    {
        found = SampleProblem::outOfMemory;
    }
    catch (...)
    {
        found = SampleProblem::decoderFailed;
    }

    if (found != SampleProblem::none)
        sample = nullptr;

    if (problem != nullptr)
        *problem = found;

    return sample;
}

std::shared_ptr<const DecodedSample> DecodedSample::decodeChecked (juce::AudioFormatManager& formats,
                                                                   const juce::File& file, SampleProblem& problem,
                                                                   double heldSeconds)
{
    const auto reader = openSample (formats, file, problem);

    if (reader == nullptr || problem != SampleProblem::none)
        return nullptr;

    const auto sample = decodeAudio (*reader, heldSeconds);

    if (sample == nullptr)
    {
        problem = SampleProblem::noAudio;
        return nullptr;
    }

    // A read that failed part way left silence where the file's audio should be.
    if (readerHasFailed (*reader))
    {
        problem = SampleProblem::noDecoder;
        return nullptr;
    }

    // Integer samples always decode into -1..1; floating-point ones are whatever the file says (the
    // streamer checks the rest of a streamed file as it reads it).
    if (! sample->holdsIntegers() && ! holdsPlayableLevels (sample->floatBuffer(), sample->heldFrames))
    {
        problem = SampleProblem::unplayableLevels;
        return nullptr;
    }

    sample->file = file;
    sample->fileIdentity = SampleFileIdentity::of (file);
    return sample;
}

bool DecodedSample::readIntegers (juce::AudioFormatReader& reader)
{
    const auto frames = heldFrames;

    // Zeroed, so that frames a failing reader leaves unwritten hold silence.
    audio = PageBlock ((size_t) numChannels * (size_t) frames * sizeof (juce::int16));
    integerAudio = true;
    auto* const integers = static_cast<juce::int16*> (audio.get());

    juce::HeapBlock<int> scratch ((size_t) 2 * framesPerRead);

    if (scratch == nullptr)
        throw std::bad_alloc();

    // The same channel request the framework's float read makes, so that the same channels come back.
    int* const channels[2] = { scratch.get(), numChannels > 1 ? scratch.get() + framesPerRead : nullptr };

    for (int start = 0; start < frames; start += framesPerRead)
    {
        const auto count = juce::jmin (framesPerRead, frames - start);

        if (! reader.read (channels, 2, start, count, true))
            break;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* wide = channels[channel];
            auto* narrow = integers + (size_t) channel * (size_t) frames + (size_t) start;

            for (int i = 0; i < count; ++i)
            {
                // A 16-bit source arrives in the top half of each int. Anything in the bottom half means the
                // reader gave more precision than the header stated, which must not be thrown away.
                if ((wide[i] & 0xffff) != 0)
                {
                    audio = {};
                    integerAudio = false;
                    return false;
                }

                narrow[i] = (juce::int16) (wide[i] >> 16);
            }
        }
    }

    return true;
}

void DecodedSample::readFloats (juce::AudioFormatReader& reader)
{
    // Exactly the framework's sampler sound's read: one call, both channel flags set.
    // Fresh zero pages, so that frames a failing reader leaves unwritten hold silence.
    audio = PageBlock ((size_t) numChannels * (size_t) heldFrames * sizeof (float));
    integerAudio = false;

    auto floats = floatBuffer();
    reader.read (&floats, 0, heldFrames, 0, true, true);
}

juce::AudioBuffer<float> DecodedSample::floatBuffer() const noexcept
{
    auto* const first = static_cast<float*> (audio.get());
    float* const channels[2] = { first, first + heldFrames };
    return juce::AudioBuffer<float> (channels, numChannels, heldFrames);
}

const juce::int16* DecodedSample::getIntegerChannel (int channel) const noexcept
{
    jassert (holdsIntegers() && juce::isPositiveAndBelow (channel, numChannels));
    return static_cast<const juce::int16*> (audio.get()) + (size_t) channel * (size_t) heldFrames;
}

const float* DecodedSample::getFloatChannel (int channel) const noexcept
{
    jassert (! holdsIntegers() && juce::isPositiveAndBelow (channel, numChannels));
    return static_cast<const float*> (audio.get()) + (size_t) channel * (size_t) heldFrames;
}

size_t DecodedSample::getNumBytes() const noexcept
{
    const auto values = (size_t) numChannels * (size_t) heldFrames;
    return holdsIntegers() ? values * sizeof (juce::int16) : values * sizeof (float);
}

size_t DecodedSample::getNumStreamedBytes() const noexcept
{
    return (size_t) numChannels * (size_t) (getNumFrames() - heldFrames) * sizeof (juce::int16);
}
