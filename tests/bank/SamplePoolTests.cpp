/*
 * Checks that a pool shares one decode among the users of an unchanged file and lets it go with
 * the last of them, and that decoding a list of files on several threads keeps the list's order
 * and survives decoders that throw. Tests that call the pool directly pass it a decoder that
 * counts its calls, so a needless decode shows in the count even where the audio would be right.
 * The tests of parallel decoding start each thread count with a fresh pool, so that nothing
 * decoded in one round can serve the next.
 */
#include "FailingDecoder.h"
#include "TestAudio.h"
#include "ThreadsAtOnce.h"

#include "samples/ParallelDecoding.h"
#include "samples/SamplePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace
{
struct CountingDecoder
{
    // Atomic because the pool may run the decoder on whichever thread asks, and the test with
    // several threads reads the count afterwards.
    std::atomic<int> calls { 0 };
    std::chrono::milliseconds delay { 0 };

    // The returned function captures this object by pointer, so the object must outlive it.
    // Functions from separate calls share the one counter.
    SamplePool::Decoder get()
    {
        return [this] (const juce::File& file)
        {
            // Counted before decoding, so an attempt that ends in nullptr counts too; the test of
            // files without sound relies on that.
            ++calls;
            std::this_thread::sleep_for (delay);
            // A format manager for each call leaves the counter as the only thing that concurrent
            // calls modify.
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            return DecodedSample::decodeFile (formats, file);
        };
    }
};

juce::File writeSine (const testaudio::ScratchFolder& scratch, const juce::String& name, int frames,
                      double frequency = 440.0)
{
    const auto file = scratch.file (name);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a file.
    EXPECT_TRUE (testaudio::writeAudioFile (file, testaudio::makeSine (1, frames, 44100.0, frequency), 44100.0));
    return file;
}
} // namespace

TEST (SamplePool, OneCopyPerFileWhoeverAsksAndHoweverTheyNameIt)
{
    testaudio::ScratchFolder scratch;
    const auto file = writeSine (scratch, "a.wav", 1000);
    // On POSIX systems a path through "sub/.." resolves only if "sub" exists.
    scratch.file ("sub").createDirectory();

    SamplePool pool;
    CountingDecoder decoder;
    const auto first = pool.get (file, decoder.get());
    ASSERT_NE (first, nullptr);

    // The same file through another path names the same entry.
    for (const auto& sameFile : { file, scratch.file ("sub/../a.wav") })
        EXPECT_EQ (pool.get (sameFile, decoder.get()), first) << sameFile.getFullPathName();

    EXPECT_EQ (decoder.calls.load(), 1);
    EXPECT_EQ (pool.getNumDecodes(), 1);
    EXPECT_EQ (pool.getNumHeldSamples(), 1);
    EXPECT_EQ (pool.getNumHeldBytes(), first->getNumBytes());
}

TEST (SamplePool, TheLastUserReleasesTheAudio)
{
    testaudio::ScratchFolder scratch;
    const auto file = writeSine (scratch, "a.wav", 1000);
    SamplePool pool;
    CountingDecoder decoder;

    auto first = pool.get (file, decoder.get());
    auto second = pool.get (file, decoder.get());
    // A weak pointer sees whether the audio is alive without counting as a user of it.
    std::weak_ptr<const DecodedSample> watch = first;

    first.reset();
    EXPECT_FALSE (watch.expired()) << "still in use by the second user";
    EXPECT_EQ (pool.getNumHeldSamples(), 1);

    second.reset();
    EXPECT_TRUE (watch.expired()) << "the pool itself keeps nothing alive";
    EXPECT_EQ (pool.getNumHeldSamples(), 0);
    EXPECT_EQ (pool.getNumHeldBytes(), 0u);

    // Asked for again, it is decoded again.
    EXPECT_NE (pool.get (file, decoder.get()), nullptr);
    // One decode for the first two requests together, one for the request after the release.
    EXPECT_EQ (decoder.calls.load(), 2);
}

TEST (SamplePool, AFileChangedOnDiskIsDecodedAnewAndOldUsersKeepTheirs)
{
    testaudio::ScratchFolder scratch;
    SamplePool pool;
    CountingDecoder decoder;

    // Each case alters one property: 2000 frames instead of 1000 under the old time, or again 1000
    // frames with the time moved on by five seconds.
    struct Change
    {
        const char* what;
        int frames;
        bool sameTime; // modification time set back to the old one
    };

    // A different size alone, and a different time alone, each mean a different file.
    for (const auto& change : { Change { "size", 2000, true }, Change { "modification time", 1000, false } })
    {
        SCOPED_TRACE (change.what);
        const auto file = writeSine (scratch, "a.wav", 1000, 440.0);
        const auto oldTime = file.getLastModificationTime();
        const auto before = pool.get (file, decoder.get());
        ASSERT_NE (before, nullptr);
        // The decoder serves both rounds, so the count is compared with its value here and not
        // with a fixed number.
        const auto callsBefore = decoder.calls.load();

        writeSine (scratch, "a.wav", change.frames, 880.0);
        ASSERT_TRUE (
            file.setLastModificationTime (change.sameTime ? oldTime : oldTime + juce::RelativeTime::seconds (5)));

        const auto after = pool.get (file, decoder.get());
        ASSERT_NE (after, nullptr);
        // The old audio is still held here, so its address cannot have been reused and different
        // pointers do mean different objects.
        EXPECT_NE (after, before);
        EXPECT_EQ (decoder.calls.load(), callsBefore + 1);
        EXPECT_EQ (before->getStatedFrames(), 1000) << "the old user's audio is untouched";
        EXPECT_EQ (after->getStatedFrames(), change.frames);
        // The new audio has taken over the file's entry although the old one is still in use.
        EXPECT_EQ (pool.get (file, decoder.get()), after);
    }
}

TEST (SamplePool, FilesWithoutSoundAreNotKept)
{
    testaudio::ScratchFolder scratch;
    const auto garbage = scratch.write ("garbage.wav", "RIFF this is not a wave file at all");
    SamplePool pool;
    CountingDecoder decoder;

    for (const auto& file : { garbage, scratch.file ("missing.wav") })
    {
        EXPECT_EQ (pool.get (file, decoder.get()), nullptr);
        EXPECT_EQ (pool.get (file, decoder.get()), nullptr);
    }

    // Two files, each asked for twice: 2 * 2 = 4 calls.
    EXPECT_EQ (decoder.calls.load(), 4) << "each refusal is the decoder's, every time";
    EXPECT_EQ (pool.getNumHeldSamples(), 0);
}

TEST (SamplePool, ThreadsAskingAtOnceShareOneDecode)
{
    testaudio::ScratchFolder scratch;
    const auto file = writeSine (scratch, "a.wav", 44100);
    SamplePool pool;
    CountingDecoder decoder;

    // Long enough that the others ask while the first is still decoding.
    decoder.delay = std::chrono::milliseconds (200);

    constexpr int numThreads = 6;
    // Sized before the threads start, so each thread writes only its own element and the vector
    // needs no lock.
    std::vector<SamplePool::Sample> results (numThreads);
    testsupport::onThreadsAtOnce (numThreads, [&] (int i) { results[(size_t) i] = pool.get (file, decoder.get()); });

    EXPECT_EQ (decoder.calls.load(), 1);
    // Checked first because six null results would also equal one another.
    ASSERT_NE (results[0], nullptr);
    for (const auto& result : results)
        EXPECT_EQ (result, results[0]);
}

TEST (SamplePool, ParallelDecodingGivesEveryFileInOrder)
{
    testaudio::ScratchFolder scratch;
    std::vector<juce::File> files;

    // Each readable file has its own length, 1000 + i frames, so a result in the wrong place shows
    // by its frame count. File 4 cannot be decoded and must leave a gap without shifting the
    // others.
    for (int i = 0; i < 9; ++i)
        files.push_back (i == 4 ? scratch.write ("bad.wav", "not audio")
                                : writeSine (scratch, juce::String (i) + ".wav", 1000 + i));

    files.push_back (files[2]); // named twice

    // From a single thread to more threads than the ten entries in the list.
    for (const auto threads : { 1, 2, 4, 32 })
    {
        SCOPED_TRACE (std::to_string (threads) + " threads");
        SamplePool pool;
        const auto samples = decodeInParallel (files, pool, threads);

        ASSERT_EQ (samples.size(), files.size());
        for (size_t i = 0; i < 9; ++i)
        {
            if (i == 4)
                EXPECT_EQ (samples[i], nullptr);
            else
                EXPECT_EQ (samples[i] != nullptr ? samples[i]->getStatedFrames() : 0, 1000 + (int) i);
        }

        EXPECT_EQ (samples[9], samples[2]);
        // Nine different files less the unreadable one; the repeated name adds nothing.
        EXPECT_EQ (pool.getNumHeldSamples(), 8);
    }

    SamplePool pool;
    EXPECT_TRUE (decodeInParallel ({}, pool).empty());
}

TEST (SamplePool, ADecoderThatFailsDropsItsFileWithTheReason)
{
    testaudio::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    // The format manager takes ownership of the raw pointer and deletes it.
    formats.registerFormat (new testaudio::FailingDecoder(), false);

    const struct
    {
        const char* name;
        const char* content;
        SampleProblem problem;
    } cases[] = { { "a.throws", "audio", SampleProblem::decoderFailed },
                  { "b.nomemory", "nomemory", SampleProblem::outOfMemory } };

    for (const auto& c : cases)
    {
        // Reset for each case, so a reason left over from the previous one cannot pass.
        auto problem = SampleProblem::none;
        EXPECT_EQ (DecodedSample::decodeFile (formats, scratch.write (c.name, c.content), &problem), nullptr) << c.name;
        EXPECT_EQ (problem, c.problem) << c.name;
    }
}

TEST (SamplePool, ParallelDecodingOutlivesDecodersThatThrow)
{
    testaudio::ScratchFolder scratch;
    std::vector<juce::File> files;

    // Files 2 and 5 hold valid audio like the rest; only their names make the decoder below throw,
    // so an ordinary decoder can read them later.
    for (int i = 0; i < 8; ++i)
        files.push_back (writeSine (scratch,
                                    juce::String (i)
                                        + (i == 2       ? ".throws.wav"
                                               : i == 5 ? ".nomemory.wav"
                                                        : ".wav"),
                                    1000 + i));

    // Exceptions of every kind, thrown past the pool, on whichever thread decodes the file.
    const SampleFileDecoder decoder = [] (juce::AudioFormatManager& formats, const juce::File& file)
    {
        if (file.getFileName().contains ("throws"))
            throw std::runtime_error ("decoder failed");
        if (file.getFileName().contains ("nomemory"))
            throw std::bad_alloc();
        return DecodedSample::decodeFile (formats, file);
    };

    for (const auto threads : { 1, 2, 4 })
    {
        SCOPED_TRACE (std::to_string (threads) + " threads");
        SamplePool pool;
        const auto samples = decodeInParallel (files, pool, threads, decoder);

        ASSERT_EQ (samples.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i)
        {
            if (i == 2 || i == 5)
                EXPECT_EQ (samples[i], nullptr);
            else
                EXPECT_EQ (samples[i] != nullptr ? samples[i]->getStatedFrames() : 0, 1000 + (int) i);
        }

        // Nothing was left waiting: the same files decode again once the decoder behaves.
        const auto again = decodeInParallel (files, pool, threads);
        EXPECT_NE (again[2], nullptr);
        EXPECT_NE (again[5], nullptr);
        // The first results are still held, so file 0 comes back as the same object, while files 2
        // and 5 had to be decoded now.
        EXPECT_EQ (again[0], samples[0]);
    }
}
