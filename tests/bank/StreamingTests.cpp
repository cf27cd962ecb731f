// Samples streamed from disk play exactly what the whole decoded sample plays, as long as the streamer
// keeps up or the host renders offline; when the streamer falls behind, or a file changes under a
// playing note, the note fades out and nothing else changes.

#include "LongSampleBank.h"
#include "TestAudio.h"

#include "voices/PooledSamplerVoice.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace
{
using testaudio::TimedMessage;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr double seconds = 4.0;

struct LongBank
{
    testaudio::ScratchFolder scratch;
    juce::File bankFile = testaudio::writeLongSampleBank (scratch.get());
};

juce::AudioBuffer<float> renderWhole (const juce::File& bankFile, const std::vector<TimedMessage>& events,
                                      double length = seconds, bool openStrings = true)
{
    SampleEngine engine;
    engine.headSeconds = DecodedSample::wholeFile;
    engine.openStrings = openStrings;
    EXPECT_TRUE (engine.loadBank (bankFile));
    return testaudio::renderEngine (engine, events, length, rate, blockSize);
}

// The largest step between neighbouring samples of the left channel in a stretch.
float largestStep (const juce::AudioBuffer<float>& out, int start, int end)
{
    float largest = 0.0f;
    const auto* x = out.getReadPointer (0);
    for (int i = juce::jmax (1, start); i < end; ++i)
        largest = juce::jmax (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}
} // namespace

TEST (Streaming, HeadsAreAllThatIsDecodedAtLoad)
{
    LongBank bank;
    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (bank.bankFile));
    ASSERT_EQ (engine.synth.getNumSounds(), 6);

    for (int i = 0; i < engine.synth.getNumSounds(); ++i)
    {
        const auto& audio = dynamic_cast<PooledSamplerSound&> (*engine.synth.getSound (i)).getAudio();
        EXPECT_TRUE (audio.isStreamed()) << i;
        EXPECT_LT (audio.getNumHeldFrames(), audio.getNumFrames() / 5) << i;
    }
}

TEST (Streaming, StreamedNotesPlayTheWholeSampleBitForBit)
{
    LongBank bank;
    const auto events = testaudio::longSamplePerformance();
    const auto whole = renderWhole (bank.bankFile, events);
    ASSERT_GT (whole.getMagnitude (0, whole.getNumSamples()), 0.1f);

    struct Case
    {
        const char* name;
        bool offline;
        std::chrono::microseconds chunkDelay;
    };

    // Live playing whose streamer keeps up (the test waits for it after each block), and offline
    // rendering, where the voices wait for it, even on a disk far slower than the playing.
    const Case cases[] = {
        { "live, streamer keeping up", false, std::chrono::microseconds (0) },
        { "offline", true, std::chrono::microseconds (0) },
        { "offline, slow disk", true, std::chrono::microseconds (1000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleStreamer streamer;
        streamer.setChunkDelay (c.chunkDelay);

        SampleEngine engine (streamer);
        ASSERT_TRUE (engine.loadBank (bank.bankFile));
        engine.setRendersOffline (c.offline);

        const auto streamed = testaudio::renderEngine (engine, events, seconds, rate, blockSize,
                                                       [&]
                                                       {
                                                           if (! c.offline)
                                                               streamer.waitUntilIdle();
                                                       });

        EXPECT_EQ (testaudio::firstDifference (streamed, whole), -1);
        EXPECT_EQ (engine.getNumStarvations(), 0);
        EXPECT_GT (streamer.getNumChunksRead(), 0);
    }
}

TEST (Streaming, NotesTheStreamerCannotFeedFadeOutAndAreCounted)
{
    LongBank bank;

    // One held note of the 44.1 kHz sample at its root.
    const std::vector<TimedMessage> events { { 0.0, juce::MidiMessage::noteOn (1, 35, (juce::uint8) 127) } };
    const auto whole = renderWhole (bank.bankFile, events, 1.0);

    SampleStreamer streamer;
    streamer.setChunkDelay (std::chrono::milliseconds (300));
    SampleEngine engine (streamer);
    ASSERT_TRUE (engine.loadBank (bank.bankFile));

    const auto starved = testaudio::renderEngine (engine, events, 1.0, rate, blockSize);

    EXPECT_EQ (engine.getNumStarvations(), 1);
    EXPECT_EQ (engine.synth.getVoice (0)->isVoiceActive(), false) << "the voice has freed itself";

    // Exactly the whole sample's playback until the fade, then a fade of a few milliseconds that bends
    // no more than the tone itself does, then silence: nothing stale, nothing uninitialised.
    const auto differs = testaudio::firstDifference (starved, whole);
    ASSERT_GT (differs, 0);

    // The head lasts a quarter of a second at the region's top key, four semitones above its root.
    const auto head = (int) std::ceil (SampleEngine::defaultHeadSeconds * std::pow (2.0, 4.0 / 12.0) * rate);
    EXPECT_LE (differs, head);
    EXPECT_GT (differs, head - (int) (0.01 * rate));

    const auto fadeEnd = differs + (int) (PooledSamplerVoice::handOverFadeSeconds * rate) + 1;
    EXPECT_EQ (starved.getMagnitude (fadeEnd, starved.getNumSamples() - fadeEnd), 0.0f);
    EXPECT_LE (largestStep (starved, differs - 1, fadeEnd), largestStep (whole, differs - 100, differs + 100) * 1.01f);

    for (int i = differs; i < fadeEnd; ++i)
        EXPECT_LE (std::abs (starved.getSample (0, i)), std::abs (whole.getSample (0, i)) + 1e-6f) << i;
}

TEST (Streaming, FilesThatChangeOrVanishFadeOnlyTheirOwnNotes)
{
    enum class Change
    {
        deleted,
        truncated,
        replaced
    };

    for (const auto change : { Change::deleted, Change::truncated, Change::replaced })
    {
        SCOPED_TRACE ((int) change);
        LongBank bank;

        // One note of the 44.1 kHz WAV (which changes) and one of the FLAC (which does not).
        const std::vector<TimedMessage> both { { 0.0, juce::MidiMessage::noteOn (1, 35, (juce::uint8) 100) },
                                               { 0.0, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 100) } };
        const std::vector<TimedMessage> untouched { both[1] };

        // Without the strings, which would ring on with the note that fades: the notes alone are compared.
        const auto wholeBoth = renderWhole (bank.bankFile, both, 3.0, false);
        const auto wholeUntouched = renderWhole (bank.bankFile, untouched, 3.0, false);

        SampleStreamer streamer;
        SampleEngine engine (streamer);
        engine.openStrings = false;
        ASSERT_TRUE (engine.loadBank (bank.bankFile));

        const auto file = bank.scratch.file ("wav16-mono-44k.wav");
        const auto changeAt = (int) (0.5 * rate) / blockSize;
        int block = 0;

        const auto out = testaudio::renderEngine (
            engine, both, 3.0, rate, blockSize,
            [&]
            {
                if (block++ == changeAt)
                {
                    if (change == Change::deleted)
                        ASSERT_TRUE (file.deleteFile());
                    else if (change == Change::truncated)
                        std::filesystem::resize_file (file.getFullPathName().toStdString(), file.getSize() / 2);
                    else
                        ASSERT_TRUE (bank.scratch.file ("flac-stereo-44k.flac").copyFileTo (file));
                }

                streamer.waitUntilIdle();
            });

        // Both notes as whole playback until the change; the changed file's note fades out well before
        // the end, after which the other note sounds exactly as it does alone.
        const auto differs = testaudio::firstDifference (out, wholeBoth);
        EXPECT_GT (differs, changeAt * blockSize);

        juce::AudioBuffer<float> lastSecond (2, (int) rate), lastSecondAlone (2, (int) rate);
        const auto from = out.getNumSamples() - (int) rate;
        for (int channel = 0; channel < 2; ++channel)
        {
            lastSecond.copyFrom (channel, 0, out, channel, from, (int) rate);
            lastSecondAlone.copyFrom (channel, 0, wholeUntouched, channel, from, (int) rate);
        }

        EXPECT_EQ (testaudio::firstDifference (lastSecond, lastSecondAlone), -1);
        EXPECT_EQ (engine.getNumStarvations(), 1);
        EXPECT_LE (largestStep (out, differs - 1, from), largestStep (wholeBoth, 0, from) * 1.01f);
    }
}

// Every voice streaming at once while the audio thread renders as fast as it can (waiting for its frames,
// as offline): the streamer orders its work by how far each voice has got while the voices move on, and
// every frame still comes out as the whole sample's.
TEST (Streaming, EveryVoiceStreamingWhileTheAudioThreadRacesAhead)
{
    LongBank bank;
    std::vector<TimedMessage> events;

    for (int key = 30; key < 30 + SampleEngine::numVoices; ++key)
    {
        events.push_back ({ 0.001 * (key - 30), juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) });
        events.push_back ({ 2.5, juce::MidiMessage::noteOff (1, key) });
    }

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    const auto whole = renderWhole (bank.bankFile, events, 3.0);

    for (int round = 0; round < 3; ++round)
    {
        SampleEngine engine;
        ASSERT_TRUE (engine.loadBank (bank.bankFile));
        engine.setRendersOffline (true);

        EXPECT_EQ (testaudio::firstDifference (testaudio::renderEngine (engine, events, 3.0, rate, 64), whole), -1);
        EXPECT_EQ (engine.getNumStarvations(), 0);
    }
}

// Far more note-ons at one sample than the engine has streams: every note that keeps its voice streams,
// whether the streamer looks after every block or the host renders offline.
TEST (Streaming, ABurstOfNoteOnsLosesNoRequest)
{
    LongBank bank;
    std::vector<TimedMessage> burst;

    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 30; key < 90; key += 3)
            burst.push_back ({ 0.0, juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100) });

    ASSERT_GT (burst.size(), (size_t) 300);
    const auto whole = renderWhole (bank.bankFile, burst, 2.0);

    for (const auto offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "live, streamer keeping up");
        SampleStreamer streamer;
        SampleEngine engine (streamer);
        ASSERT_TRUE (engine.loadBank (bank.bankFile));
        engine.setRendersOffline (offline);

        const auto streamed = testaudio::renderEngine (engine, burst, 2.0, rate, blockSize,
                                                       [&]
                                                       {
                                                           if (! offline)
                                                               streamer.waitUntilIdle();
                                                       });

        EXPECT_EQ (engine.getNumStarvations(), 0);
        EXPECT_EQ (testaudio::firstDifference (streamed, whole), -1);
    }
}
namespace
{
// A streamer whose every chunk takes a while, and an engine's worth of streams it serves, playing one of
// the long bank's streamed samples.
struct SlowStreamer
{
    explicit SlowStreamer (std::chrono::milliseconds chunkTime)
    {
        EXPECT_TRUE (engine.loadBank (bank.bankFile));
        streamer.setChunkDelay (chunkTime);
    }

    ~SlowStreamer()
    {
        for (int i = 0; i < streams.size(); ++i)
            streams[i].end();

        streamer.remove (streams);
    }

    // From here on the streamer looks at the streams (and whatever they were asked for already).
    void serve() { streamer.add (streams); }

    const DecodedSample& sample() const
    {
        return dynamic_cast<const PooledSamplerSound&> (*engine.synth.getSound (0)).getAudio();
    }

    bool filled (int stream) { return streams[stream].getReadableEnd() > sample().getNumHeldFrames(); }

    void waitForChunks (int count) const
    {
        while (streamer.getNumChunksRead() < count)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    LongBank bank;
    SampleEngine engine;
    SampleStreamer streamer { 1 }; // one thread: the order of its chunks is the order of the work
    StreamSet streams { 2 };
};
} // namespace

// Two notes of one sample started together with the same frames ahead of them, one an octave above the
// other: the higher one plays its head in half the time, so it is the one to run dry first.
TEST (Streaming, TheNoteThatRunsDryFirstIsServedFirst)
{
    for (const auto fasterFirst : { false, true })
    {
        SCOPED_TRACE (fasterFirst ? "faster note started first" : "faster note started second");
        SlowStreamer slow (std::chrono::milliseconds (200));
        const auto rootPace = slow.sample().getSourceSampleRate();
        const int faster = fasterFirst ? 0 : 1;

        for (int i = 0; i < 2; ++i)
            slow.streams[i].begin (slow.sample(), i == faster ? 2.0 * rootPace : rootPace);

        slow.serve();
        slow.waitForChunks (1);
        EXPECT_TRUE (slow.filled (faster));
        EXPECT_FALSE (slow.filled (1 - faster));
    }
}

// An engine created or closed while the streamer reads a chunk for another goes on at once: the list of
// engines is not held while a chunk is read.
TEST (Streaming, EnginesComeAndGoWhileAChunkIsRead)
{
    SlowStreamer slow (std::chrono::milliseconds (1000));
    slow.streams[0].begin (slow.sample(), slow.sample().getSourceSampleRate());
    slow.serve();

    // Long enough for the streamer to have taken the request and started its chunk.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    StreamSet another (2);
    slow.streamer.add (another);
    slow.streamer.remove (another);
    EXPECT_EQ (slow.streamer.getNumChunksRead(), 0) << "adding and removing waited for the chunk";

    slow.waitForChunks (1);
    EXPECT_TRUE (slow.filled (0));
}

// Two notes of one sample, the second started a little later an octave up: the later one has the more
// frames ahead of it, since it started later, but plays them at twice the pace, and runs dry first.
TEST (Streaming, TheNoteThatRunsDryFirstInTimeIsServedFirstWhateverItsFramesAhead)
{
    SlowStreamer slow (std::chrono::milliseconds (200));
    const auto& sample = slow.sample();
    const auto rootPace = sample.getSourceSampleRate();
    const auto ahead = (double) SampleStream::firstStreamedFrame (sample);

    // The root note plays its head in ahead / rootPace, the octave in half that from its own start: it
    // runs dry first as long as it starts less than half a head later.
    const auto earlierStarts = SampleStream::secondsNow();
    slow.streams[0].begin (sample, rootPace);
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    slow.streams[1].begin (sample, 2.0 * rootPace);
    const auto laterStarted = SampleStream::secondsNow();
    slow.serve();

    ASSERT_LT (laterStarted - earlierStarts, 0.5 * ahead / rootPace) << "the octave started too late to run dry first";
    slow.waitForChunks (1);
    EXPECT_TRUE (slow.filled (1)) << "the octave, which runs dry first, is served first";
    EXPECT_FALSE (slow.filled (0));
}

// A stream ended (its note released or stolen) has nothing more read for it, whether it ends before the
// streamer has looked at it or after its ring was filled, with its voice's last read leaving room.
TEST (Streaming, StreamsThatEndHaveNothingMoreReadForThem)
{
    for (const auto readOnFirst : { false, true })
    {
        SCOPED_TRACE (readOnFirst ? "ended with room in its ring" : "ended before the streamer looked");
        SlowStreamer slow (std::chrono::milliseconds (0));
        const auto& sample = slow.sample();
        auto& stream = slow.streams[0];
        stream.begin (sample, sample.getSourceSampleRate());
        juce::int64 chunksBeforeTheEnd = 0;

        if (readOnFirst)
        {
            slow.serve();
            slow.streamer.waitUntilIdle();
            chunksBeforeTheEnd = slow.streamer.getNumChunksRead();
            ASSERT_EQ (chunksBeforeTheEnd, SampleStream::ringFrames / SampleStreamer::chunkFrames) << "a full ring";
        }

        stream.end();

        if (readOnFirst)
        {
            // The voice's last read was half the ring on, which leaves room for more chunks.
            const auto first = SampleStream::firstStreamedFrame (sample) + SampleStream::ringFrames / 2;
            std::vector<float> left (16), right (16);
            stream.read (first, 16, left.data(), right.data());
        }

        if (! readOnFirst)
            slow.serve();

        slow.streamer.waitUntilIdle();
        EXPECT_EQ (slow.streamer.getNumChunksRead(), chunksBeforeTheEnd);
    }
}

// The process's streamer reads on one thread a core, two at most: the threads run while it serves an
// engine and are gone once it serves none.
TEST (Streaming, TheDefaultStreamerRunsOneThreadACoreTwoAtMost)
{
    const auto streamingThreads = []
    {
        int count = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == SampleStreamer::threadName)
                ++count;

        return count;
    };

    if (! juce::File ("/proc/self/task").isDirectory())
        GTEST_SKIP() << "the system does not list a process's threads in /proc";

    const auto cores = (int) std::thread::hardware_concurrency();
    const auto expected = juce::jlimit (1, 2, cores);

    const auto streamer = SampleStreamer::getShared();
    StreamSet streams (2);
    ASSERT_EQ (streamingThreads(), 0);

    streamer->add (streams);

    // Each thread names itself as it starts.
    streamer->waitUntilIdle();
    for (int i = 0; i < 1000 && streamingThreads() < expected; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_EQ (streamingThreads(), expected) << cores << " cores";

    streamer->remove (streams);
    EXPECT_EQ (streamingThreads(), 0);
}
