/*
 * Builds audio files in memory whose headers and contents can be made to disagree. Some functions
 * write a whole file, while others return a changed copy of the bytes they get, so changes can be
 * chained and the input stays as it was. Most header patches go through withField. The patchers
 * work at fixed offsets without checking the format, so each must be given the kind of file it is
 * meant for.
 */
#include "HostileFiles.h"

#include "TestAudio.h"

#include <cstring>

namespace hostile
{
namespace
{
uint8_t* bytesOf (juce::MemoryBlock& block)
{
    return static_cast<uint8_t*> (block.getData());
}

// Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, unreflected, starting from zero.
uint32_t oggChecksum (const uint8_t* data, size_t size)
{
    uint32_t crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        // Bytes enter at the top of the register and bits leave there too: the single byte 0x01 is
        // shifted out on the eighth step and gives 0x04c11db7.
        crc ^= (uint32_t) data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

// Where a FLAC file's frames begin: after "fLaC" and the metadata blocks, the last of which has its top
// bit set.
size_t flacFramesStart (const juce::MemoryBlock& flac)
{
    const auto* data = static_cast<const uint8_t*> (flac.getData());
    size_t pos = 4;

    while (pos + 4 <= flac.getSize())
    {
        const auto isLast = (data[pos] & 0x80) != 0;
        // A 4-byte block header whose last three bytes hold the body's length, big-endian: a lone
        // 34-byte block moves pos from 4 to 42.
        pos += 4 + (((size_t) data[pos + 1] << 16) | ((size_t) data[pos + 2] << 8) | data[pos + 3]);

        if (isLast)
            break;
    }

    // A damaged length can point past the end, so the result is held within the file.
    return juce::jmin (pos, flac.getSize());
}
} // namespace

juce::MemoryBlock encode (const juce::String& extension, int numChannels, int numFrames, double sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (extension);
    jassert (format != nullptr);

    const auto sine = testaudio::makeSine (numChannels, numFrames, sampleRate, 440.0);
    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);

    // The writer lives only as long as this if, so the file is finished before bytes is returned.
    // If no writer is made, the stream stays with its unique_ptr and the block comes back empty.
    if (std::unique_ptr<juce::AudioFormatWriter> writer {
            format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 16, {}, 0) })
    {
        stream.release(); // the writer owns it now, and flushes it into bytes when it goes
        writer->writeFromAudioSampleBuffer (sine, 0, numFrames);
    }

    return bytes;
}

// statedFrames goes into the header alone, while dataFrames sets how much 16-bit silence follows
// and the chunk sizes, so the two can differ.
juce::MemoryBlock makeAiffBytes (int numChannels, juce::uint32 sampleRate, juce::uint32 statedFrames,
                                 juce::uint32 dataFrames)
{
    const auto dataBytes = dataFrames * (juce::uint32) numChannels * 2;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // The form type, the whole COMM chunk, the SSND chunk's 16 bytes before its samples, then the
    // samples: 10 stereo frames are 40 bytes and give 86.
    out.writeIntBigEndian ((int) (4 + 26 + 16 + dataBytes));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) numChannels);
    out.writeIntBigEndian ((int) statedFrames);
    out.writeShortBigEndian (16);

    // The rate as an 80-bit extended float: exponent, then the mantissa with its top bit set.
    int exponent = 0;
    auto mantissa = (uint64_t) sampleRate;
    // Zero has no top bit to find, so the loop would not end; it is written as all zeros instead.
    // For 44100 the top bit is bit 15, so the shift is 48 and the exponent 16383 + 15 = 16398.
    if (mantissa != 0)
        while ((mantissa & 0x8000000000000000ull) == 0)
        {
            mantissa <<= 1;
            ++exponent;
        }
    out.writeShortBigEndian ((short) (sampleRate == 0 ? 0 : 16383 + 63 - exponent));
    out.writeInt64BigEndian ((juce::int64) mantissa);

    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (8 + dataBytes));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0, dataBytes);
    return out.getMemoryBlock();
}

// Writes one channel, so a frame is one sample. bitsPerSample should be 32 or 64: other values
// still write 4-byte floats, but the header sizes would follow the value given.
juce::MemoryBlock makeFloatWavBytes (const std::vector<float>& samples, juce::uint32 sampleRate, int bitsPerSample)
{
    const auto bytesPerSample = bitsPerSample / 8;
    const auto dataBytes = (int) samples.size() * bytesPerSample;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort (1);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * bytesPerSample);
    out.writeShort ((short) bytesPerSample);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt (dataBytes);

    for (const auto sample : samples)
    {
        if (bitsPerSample == 64)
            out.writeDouble (sample);
        else
            out.writeFloat (sample);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock truncated (const juce::MemoryBlock& bytes, double keptFraction)
{
    // Rounds down, so half of 1001 bytes is 500. The fraction must not exceed 1, or the copy would
    // read past the block; sizes stated inside the file stay as they were.
    return { bytes.getData(), (size_t) ((double) bytes.getSize() * keptFraction) };
}

juce::MemoryBlock scrambled (const juce::MemoryBlock& bytes, size_t from)
{
    auto copy = bytes;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random noise (0x6b35);

    for (auto i = from; i < copy.getSize(); ++i)
        bytesOf (copy)[i] = (uint8_t) noise.nextInt (256);

    return copy;
}

juce::MemoryBlock withField (const juce::MemoryBlock& bytes, size_t offset, uint64_t value, int numBytes,
                             bool bigEndian)
{
    auto copy = bytes;
    jassert (offset + (size_t) numBytes <= copy.getSize());

    for (int i = 0; i < numBytes; ++i)
    {
        // Writing 0x1234 in two bytes gives 12 34 big-endian and 34 12 little-endian. Bits above
        // numBytes are dropped, and numBytes must not exceed 8.
        const auto shift = 8 * (bigEndian ? numBytes - 1 - i : i);
        bytesOf (copy)[offset + (size_t) i] = (uint8_t) (value >> shift);
    }

    return copy;
}

juce::MemoryBlock withFlacLength (const juce::MemoryBlock& flac, uint64_t numFrames)
{
    // The length is the last 36 bits of the stream header's first 18 bytes, which start at byte 8.
    auto copy = flac;
    auto* length = bytesOf (copy) + 8 + 13;
    // The upper half of this byte belongs to the sample size and is kept. A length of 0x123456789
    // puts 1 in the lower half and 23 45 67 89 in the next four bytes.
    length[0] = (uint8_t) ((length[0] & 0xf0) | ((numFrames >> 32) & 0x0f));
    return withField (copy, 8 + 14, numFrames & 0xffffffffu, 4, true);
}

juce::MemoryBlock withFlacSampleRate (const juce::MemoryBlock& flac, juce::uint32 sampleRate)
{
    // The rate is the 20 bits after the four block and frame sizes (10 bytes) of the stream header.
    auto copy = withField (flac, 8 + 10, sampleRate >> 4, 2, true);
    auto* low = bytesOf (copy) + 8 + 12;
    // 44100 is 0xAC44: the two bytes before hold 0A C4 and the last 4 goes in the upper half here.
    // The lower half belongs to the fields that follow and is kept.
    low[0] = (uint8_t) ((low[0] & 0x0f) | ((sampleRate & 0x0f) << 4));
    return copy;
}

// The first four characters of header are the chunk's id and the rest, up to the terminating zero,
// its contents. statedLength is written as given, whatever the contents really measure.
juce::MemoryBlock withTrailingChunk (const juce::MemoryBlock& file, const char* header, juce::uint32 statedLength,
                                     bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.write (file.getData(), file.getSize());
    out.write (header, 4);

    if (bigEndian)
        out.writeIntBigEndian ((int) statedLength);
    else
        out.writeInt ((int) statedLength);

    out.write (header + 4, std::strlen (header + 4));
    // The outer size at byte 4 is brought up to date, so the new chunk counts as part of the file
    // and its own length is the field in question.
    return withField (out.getMemoryBlock(), 4, out.getDataSize() - 8, 4, bigEndian);
}

juce::MemoryBlock withOggEndPosition (const juce::MemoryBlock& ogg, int64_t granulePosition)
{
    auto copy = ogg;
    const auto* text = static_cast<const char*> (ogg.getData());
    auto lastPage = (size_t) 0;

    for (size_t i = 0; i + 4 <= ogg.getSize(); ++i)
        if (std::memcmp (text + i, "OggS", 4) == 0)
            lastPage = i;

    copy = withField (copy, lastPage + 6, (uint64_t) granulePosition, 8);
    // The checksum is computed with its own field zeroed and after the position is written, so
    // this order matters; otherwise a reader would reject the page for its checksum before looking
    // at the position.
    copy = withField (copy, lastPage + 22, 0, 4);
    return withField (copy, lastPage + 22, oggChecksum (bytesOf (copy) + lastPage, copy.getSize() - lastPage), 4);
}

juce::MemoryBlock flacSplice (const juce::MemoryBlock& headerFrom, const juce::MemoryBlock& framesFrom)
{
    // The metadata of one file, with its stated rate, channels and length, goes in front of the
    // frames of another.
    juce::MemoryBlock spliced (headerFrom.getData(), flacFramesStart (headerFrom));
    const auto start = flacFramesStart (framesFrom);
    spliced.append (static_cast<const char*> (framesFrom.getData()) + start, framesFrom.getSize() - start);
    return spliced;
}
} // namespace hostile
