/*
 * Hands out a reader whose format fields look valid, so opening succeeds and the failure comes
 * only when samples are read. The file's content, not its extension, picks which exception is
 * thrown.
 */
#include "FailingDecoder.h"

#include <new>
#include <stdexcept>

namespace testaudio
{
namespace
{
class FailingReader final : public juce::AudioFormatReader
{
public:
    FailingReader (juce::InputStream* stream, bool outOfMemory)
        : juce::AudioFormatReader (stream, "Failing decoder"),
          runsOutOfMemory (outOfMemory)
    {
        sampleRate = 44100.0;
        bitsPerSample = 16;
        lengthInSamples = 1000;
        numChannels = 1;
    }

    bool readSamples (int* const*, int, int, juce::int64, int) override
    {
        if (runsOutOfMemory)
            throw std::bad_alloc();

        throw std::runtime_error ("the decoder gave up");
    }

private:
    bool runsOutOfMemory;
};
} // namespace

FailingDecoder::FailingDecoder() : juce::AudioFormat ("Failing decoder", juce::StringArray { ".throws", ".nomemory" })
{
}

juce::AudioFormatReader* FailingDecoder::createReaderFor (juce::InputStream* stream, bool)
{
    // The file's name is not known here, only its content: a ".nomemory" file starts with that word.
    juce::MemoryBlock start;
    // A file shorter than the word, even an empty one, does not match and so gets the
    // runtime_error.
    stream->readIntoMemoryBlock (start, 9);
    stream->setPosition (0);
    // The reader owns the stream from here and deletes it in its base class's destructor.
    return new FailingReader (stream, start.toString().startsWith ("nomemory"));
}
} // namespace testaudio
