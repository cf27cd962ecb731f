#include "samples/SampleDecoding.h"

#include "samples/ChunkLayout.h"
#include "samples/FailSafeInputStream.h"
#include "samples/OggLayout.h"

namespace
{
// The framework's readers take a header's word for the audio it states, and the loader allocates that
// much: what a file states is checked against what it can hold first.

// The longest sample a region may hold: 50 minutes at 44.1 kHz, 1 GiB once decoded to two channels of
// floats. With the rate limit below it also keeps the framework's int frame counts, and the loader's
// extra second of length, from overflowing.
constexpr juce::int64 maxFrames = juce::int64 (1) << 27;

// The highest rate a FLAC header can state; no recording uses more.
constexpr double maxSampleRate = 1048575.0;

// The framework's WAV and AIFF readers copy frames through a 5760-byte buffer and never finish a read
// whose frames are wider than that; the loader keeps two channels at most anyway.
constexpr unsigned int maxChannels = 64;

// Frames a compressed file may state for each byte it holds. Digital silence, the most compressible
// audio there is, takes 150..400 frames per byte in FLAC and Ogg Vorbis; recorded sound 2..10.
constexpr juce::int64 maxCompressedFramesPerByte = 1024;

std::unique_ptr<juce::InputStream> openStream (const juce::File& file)
{
    auto stream = file.createInputStream();
    return stream == nullptr ? nullptr : std::make_unique<FailSafeInputStream> (std::move (stream));
}

juce::AudioFormat* formatOf (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->getFormatName() == reader.getFormatName())
            return format;

    return nullptr;
}

// Whether the file can hold the audio its header states, and if not, why. Uncompressed frames take a fixed
// number of bytes each, which the file must have (a truncated file or a lying header cannot be told apart,
// and neither can be trusted); the framework's uncompressed readers also leave frames of other sample
// widths unwritten.
SampleProblem checkStatedAudio (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader,
                                const juce::File& file)
{
    const auto frames = reader.lengthInSamples;
    const auto boundedSize = juce::jmin (file.getSize(), maxFrames); // keeps the product below in range

    if (frames > maxFrames)
        return SampleProblem::overstatesAudio;

    if (reader.numChannels < 1 || reader.numChannels > maxChannels)
        return SampleProblem::unsupportedChannels;

    if (reader.sampleRate > maxSampleRate)
        return SampleProblem::unsupportedRate;

    auto* format = formatOf (formats, reader);

    if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr)
        if (const auto stream = openStream (file);
            stream == nullptr || ! ogglayout::vorbisStreamsShareOneLayout (*stream))
            return SampleProblem::unsupportedChannels;

    if (format == nullptr || format->isCompressed())
        return frames <= boundedSize * maxCompressedFramesPerByte ? SampleProblem::none
                                                                  : SampleProblem::overstatesAudio;

    const auto bits = reader.bitsPerSample;

    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return SampleProblem::unsupportedBitDepth;

    return frames * (juce::int64) reader.numChannels * (juce::int64) (bits / 8) <= file.getSize()
        ? SampleProblem::none
        : SampleProblem::overstatesAudio;
}

// A WAV or AIFF file the readers refuse although its header is whole, because its samples are of a width
// they cannot read (64-bit floats, 12-bit integers).
bool hasUnreadableSampleWidth (const juce::File& file)
{
    const auto stream = openStream (file);

    if (stream == nullptr)
        return false;

    const auto bits = chunklayout::statedBitsPerSample (*stream);
    return bits != 0 && bits != 8 && bits != 16 && bits != 24 && bits != 32;
}

} // namespace

std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->canHandleFile (file))
            if (auto stream = openStream (file))
                if (auto* reader = format->createReaderFor (stream.release(), true))
                    return std::unique_ptr<juce::AudioFormatReader> (reader);

    return nullptr;
}

bool readerHasFailed (const juce::AudioFormatReader& reader)
{
    const auto* stream = dynamic_cast<const FailSafeInputStream*> (reader.input);
    return stream != nullptr && stream->hasFailed();
}

std::unique_ptr<juce::AudioFormatReader> openSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                     SampleProblem& problem)
{
    // Checked before any reader sees the file: the framework's readers can loop forever on chunks that
    // run past its end (see samples/ChunkLayout.h).
    if (const auto stream = openStream (file); stream != nullptr)
    {
        const auto layout = chunklayout::checkLayout (*stream);

        if (layout != chunklayout::Layout::fits)
        {
            problem = layout == chunklayout::Layout::audioPastTheEnd ? SampleProblem::overstatesAudio
                : layout == chunklayout::Layout::damaged             ? SampleProblem::damagedLayout
                                                                     : SampleProblem::noDecoder;
            return nullptr;
        }
    }

    auto reader = openReader (formats, file);

    if (reader == nullptr || readerHasFailed (*reader))
    {
        problem = hasUnreadableSampleWidth (file) ? SampleProblem::unsupportedBitDepth : SampleProblem::noDecoder;
        return nullptr;
    }

    // A decoder that reports no frames or no positive rate gives a sound without audio data, which the
    // framework's voice would still read from as if it held some; such files are left out.
    if (reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
    {
        problem = SampleProblem::noAudio;
        return nullptr;
    }

    problem = checkStatedAudio (formats, *reader, file);

    if (problem != SampleProblem::none)
        return nullptr;

    return reader;
}

// Integer samples always decode into -1..1, but floating-point ones (float WAV and AIFF, Ogg Vorbis) are
// whatever the file says. A NaN or infinity in a sample reaches the host's mix, where it spreads through
// every bus and effect that follows and stays there; nothing recorded peaks 24 dB above full scale.
bool holdsPlayableLevels (const juce::AudioBuffer<float>& audio, int numSamples)
{
    constexpr float maxLevel = 16.0f;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
            if (! (std::abs (samples[i]) <= maxLevel))
                return false;
    }

    return true;
}

bool decodesToPlayableLevels (juce::AudioFormatReader& reader)
{
    if (! reader.usesFloatingPointData)
        return true;

    constexpr int framesPerRead = 16384;
    juce::AudioBuffer<float> block (juce::jmin (2, (int) reader.numChannels), framesPerRead);

    for (juce::int64 start = 0; start < reader.lengthInSamples; start += framesPerRead)
    {
        const auto count = (int) juce::jmin ((juce::int64) framesPerRead, reader.lengthInSamples - start);

        if (! reader.read (&block, 0, count, start, true, true) || readerHasFailed (reader)
            || ! holdsPlayableLevels (block, count))
            return false;
    }

    return true;
}
