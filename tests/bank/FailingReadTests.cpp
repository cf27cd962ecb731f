// A read that fails part way through a file (a disk error, a share that went away) brings nothing without
// ever reaching the file's end. Every walk over a sample file, ours and the framework decoders', must end
// there and report the failure instead of reading nothing forever.

#include "StallingStream.h"
#include "TestAudio.h"

#include "samples/ChunkLayout.h"
#include "samples/DecodedSample.h"
#include "samples/FailSafeInputStream.h"
#include "samples/OggLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// A short sine written in the format the extension names, as its bytes.
juce::MemoryBlock sineFileBytes (const testaudio::ScratchFolder& scratch, const juce::String& name)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (testaudio::writeAudioFile (file, testaudio::makeSine (2, 44100, 44100.0, 440.0), 44100.0));
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    out.writeInt ((int) body.getSize());
    out.write (body.getData(), body.getSize());

    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
}

// A WAV file whose LIST chunk, between its format and its audio, holds two sub-chunks; listAt is where the
// LIST chunk's second sub-chunk begins.
juce::MemoryBlock wavWithList (int& secondSubChunkAt)
{
    juce::MemoryOutputStream format;
    format.writeShort (1);   // PCM
    format.writeShort (1);   // one channel
    format.writeInt (44100); // rate
    format.writeInt (88200); // bytes per second
    format.writeShort (2);   // block alignment
    format.writeShort (16);  // bits

    juce::MemoryOutputStream list;
    list.write ("INFO", 4);
    appendChunk (list, "INAM", juce::MemoryBlock ("tone", 4));
    appendChunk (list, "ISFT", juce::MemoryBlock ("test", 4));

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    appendChunk (body, "fmt ", format.getMemoryBlock());
    const auto listAt = (int) body.getPosition();
    appendChunk (body, "LIST", list.getMemoryBlock());
    appendChunk (body, "data", juce::MemoryBlock (2000, true));

    // The container's id and length (8), the LIST chunk's header (8), its form type (4), the first sub-chunk.
    secondSubChunkAt = 8 + listAt + 8 + 4 + 12;

    juce::MemoryOutputStream riff;
    appendChunk (riff, "RIFF", body.getMemoryBlock());
    return riff.getMemoryBlock();
}

// Where the last page of an Ogg file begins.
juce::int64 lastOggPage (const juce::MemoryBlock& ogg)
{
    const auto* bytes = static_cast<const char*> (ogg.getData());

    for (auto i = (juce::int64) ogg.getSize() - 4; i > 0; --i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            return i;

    return 0;
}

// The walk's result, as an int for the table below.
using Walk = std::function<int (juce::InputStream&)>;

int layoutOf (juce::InputStream& in)
{
    return (int) chunklayout::checkLayout (in);
}

int bitsOf (juce::InputStream& in)
{
    return chunklayout::statedBitsPerSample (in);
}

int sharedLayoutOf (juce::InputStream& in)
{
    return ogglayout::vorbisStreamsShareOneLayout (in) ? 1 : 0;
}
} // namespace

TEST (FailingReads, TheWalksOverASampleFilesLayoutEndAtAFailedRead)
{
    testaudio::ScratchFolder scratch;
    const auto wav = sineFileBytes (scratch, "tone.wav");
    const auto aiff = sineFileBytes (scratch, "tone.aiff");
    const auto ogg = sineFileBytes (scratch, "tone.ogg");
    int secondSubChunk = 0;
    const auto withList = wavWithList (secondSubChunk);

    constexpr auto fits = (int) chunklayout::Layout::fits;
    constexpr auto unreadable = (int) chunklayout::Layout::unreadable;

    struct Case
    {
        const char* name;
        const juce::MemoryBlock& bytes;
        juce::int64 failAt;
        Walk walk;
        int whole;  // what the walk finds in the whole file
        int failed; // and in the file whose reads fail from failAt on
    };

    // Each failure lies where the walk reads: inside a chunk's header, a LIST chunk's sub-chunks, a page
    // header of an Ogg stream past its first.
    const Case cases[] = {
        { "WAV chunks, failing in the format chunk's header", wav, 14, layoutOf, fits, unreadable },
        { "WAV chunks, failing in the container's header", wav, 6, layoutOf, fits, unreadable },
        { "AIFF chunks, failing after the container's header", aiff, 12, layoutOf, fits, unreadable },
        { "WAV LIST sub-chunks, failing at the second", withList, secondSubChunk, layoutOf, fits, unreadable },
        { "WAV sample width, failing in the format chunk's header", wav, 14, bitsOf, 16, 0 },
        { "AIFF sample width, failing in the first chunk's header", aiff, 14, bitsOf, 16, 0 },
        { "Ogg pages, failing in the second page", ogg, 100, sharedLayoutOf, 1, 0 },
        { "Ogg pages, failing in the last page's header", ogg, lastOggPage (ogg) + 4, sharedLayoutOf, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_LT (c.failAt, (juce::int64) c.bytes.getSize());

        int unusedReads = 0;
        testaudio::StallingInputStream whole (c.bytes, (juce::int64) c.bytes.getSize(), unusedReads);
        EXPECT_EQ (c.walk (whole), c.whole);

        int failedReads = 0;
        testaudio::StallingInputStream failing (c.bytes, c.failAt, failedReads);
        EXPECT_EQ (c.walk (failing), c.failed);
        EXPECT_LE (failedReads, 16) << "the walk went on reading nothing";
    }
}

// The framework's decoders, given the stream through FailSafeInputStream as the loader and the streamer
// give it, end at the failure whether it comes in the file's header or in its audio, and it is reported.
TEST (FailingReads, TheDecodersEndAtAFailedReadAndItIsReported)
{
    testaudio::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto* name : { "tone.wav", "tone.aiff", "tone.flac", "tone.ogg" })
    {
        const auto bytes = sineFileBytes (scratch, name);
        auto* format = formats.findFormatForFileExtension (juce::File (name).getFileExtension());
        ASSERT_NE (format, nullptr) << name;

        for (const auto failAt : { (juce::int64) 30, (juce::int64) bytes.getSize() / 2 })
        {
            SCOPED_TRACE (juce::String (name) + ", failing at byte " + juce::String (failAt));
            int failedReads = 0;
            auto stalling = std::make_unique<testaudio::StallingInputStream> (bytes, failAt, failedReads);
            std::unique_ptr<juce::AudioFormatReader> reader (
                format->createReaderFor (new FailSafeInputStream (std::move (stalling)), true));

            if (reader != nullptr)
            {
                EXPECT_NE (DecodedSample::decode (*reader), nullptr);
                EXPECT_TRUE (readerHasFailed (*reader));
            }

            EXPECT_EQ (failedReads, 1) << "the source was read again after it failed";
        }
    }
}

// A real file stream whose every read fails: a folder opened as a file, which opens but cannot be read.
// Decoding it, as the loader decodes each sample, ends and gives no sound.
TEST (FailingReads, ASampleFileThatCannotBeReadGivesNoSound)
{
    testaudio::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto* name : { "folder.wav", "folder.aiff", "folder.flac", "folder.ogg" })
    {
        SCOPED_TRACE (name);
        const auto folder = scratch.file (name);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_NE (folder.createInputStream(), nullptr) << "the folder opens as a stream";

        auto problem = SampleProblem::none;
        EXPECT_EQ (DecodedSample::decodeFile (formats, folder, &problem), nullptr);
        EXPECT_EQ (problem, SampleProblem::noDecoder);
    }
}
