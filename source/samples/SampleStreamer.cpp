#include "samples/SampleStreamer.h"

#include "samples/SampleDecoding.h"

#include <ctime>
#include <utility>
#include <limits>

namespace
{
constexpr auto busyPollInterval = std::chrono::milliseconds (1);
constexpr auto idlePollInterval = std::chrono::milliseconds (4);

double threadCpuSeconds() noexcept
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec time {};

    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time) == 0)
        return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
#endif
    return 0.0;
}

// Whether the reader is the one the head was decoded from: same length, rate and channels.
bool matchesHead (const juce::AudioFormatReader& reader, const DecodedSample& sample)
{
    return reader.lengthInSamples == sample.getStatedFrames()
        && juce::exactlyEqual (reader.sampleRate, sample.getSourceSampleRate())
        && juce::jmin (2, (int) reader.numChannels) == sample.getNumChannels();
}
} // namespace

SampleStreamer::SampleStreamer (int threadsToUse)
    : numThreads (
        juce::jlimit (1, maxThreads, threadsToUse > 0 ? threadsToUse : (int) std::thread::hardware_concurrency()))
{
}

SampleStreamer::~SampleStreamer()
{
    jassert (sets.empty());

    if (stopThread != nullptr)
        *stopThread = true;

    wakeUp.notify_all();

    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

double SampleStreamer::getThreadCpuSeconds() const noexcept
{
    double total = 0.0;

    for (const auto& seconds : cpuSeconds)
        total += seconds.load (std::memory_order_relaxed);

    return total;
}

std::shared_ptr<SampleStreamer> SampleStreamer::getShared()
{
    // Only a weak reference: the engines own the streamer, so it goes with the last of them, whenever that
    // is. At the module's unload its code goes, so the threads stop then, even for an engine a host leaked.
    struct Shared
    {
        std::mutex mutex;
        std::weak_ptr<SampleStreamer> streamer;

        ~Shared()
        {
            if (const auto left = streamer.lock())
                left->stopThreads();
        }
    };

    static Shared shared;

    const std::lock_guard<std::mutex> locked (shared.mutex);
    auto streamer = shared.streamer.lock();

    if (streamer == nullptr)
    {
        streamer = std::make_shared<SampleStreamer>();
        shared.streamer = streamer;
    }

    return streamer;
}

std::vector<std::thread> SampleStreamer::releaseThreads()
{
    if (stopThread != nullptr)
        *stopThread = true;

    running = false;
    return std::exchange (threads, {});
}

void SampleStreamer::joinThreads (std::vector<std::thread>& finished)
{
    wakeUp.notify_all();

    for (auto& thread : finished)
        thread.join();
}

void SampleStreamer::stopThreads()
{
    std::vector<std::thread> finished;

    {
        const std::lock_guard<std::mutex> locked (mutex);
        finished = releaseThreads();
    }

    joinThreads (finished);
}

void SampleStreamer::add (StreamSet& streams)
{
    const std::lock_guard<std::mutex> locked (mutex);
    sets.push_back (&streams);

    if (sets.size() > 1)
        return;

    // Threads told to stop by the last remove may still be finishing (its remove joins them); these have
    // a stop flag of their own.
    stopThread = std::make_shared<std::atomic<bool>> (false);
    running = true;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([this, stop = stopThread, i] { run (stop, i); });
}

bool SampleStreamer::remove (StreamSet& streams)
{
    std::vector<std::thread> finished;

    {
        std::unique_lock<std::mutex> locked (mutex);
        std::erase (sets, &streams);
        waitWhileFilling (streams, locked);

        for (int i = 0; i < streams.size(); ++i)
            streams[i].dropJob();

        if (! sets.empty())
            return false;

        // In the same hold of the lock: an engine added meanwhile starts threads of its own.
        finished = releaseThreads();
    }

    joinThreads (finished);
    return true;
}

void SampleStreamer::dropJobs (StreamSet& streams)
{
    std::unique_lock<std::mutex> locked (mutex);
    waitWhileFilling (streams, locked);

    for (int i = 0; i < streams.size(); ++i)
        streams[i].dropJob();
}

void SampleStreamer::waitWhileFilling (StreamSet& streams, std::unique_lock<std::mutex>& locked)
{
    chunkDone.wait (locked,
                    [&]
                    {
                        for (int i = 0; i < streams.size(); ++i)
                            if (streams[i].beingFilled)
                                return false;

                        return true;
                    });
}

void SampleStreamer::waitUntilIdle()
{
    // Two looks that found nothing to do, so that one has started after this call; the streamer is woken
    // for them.
    const auto target = idlePasses.load() + 2;

    while (idlePasses.load() < target && running.load())
    {
        wakeUp.notify_one();
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
}

void SampleStreamer::run (const std::shared_ptr<std::atomic<bool>>& stop, int index)
{
    juce::Thread::setCurrentThreadName (threadName);

    Decoding decoding;
    decoding.formats.registerBasicFormats();

    while (! *stop)
    {
        bool anyActive = false, anyFilling = false;
        const auto worked = fillNext (decoding, anyActive, anyFilling);

        cpuSeconds[(size_t) index].store (threadCpuSeconds(), std::memory_order_relaxed);

        if (! worked)
        {
            // Idle only when no other thread is reading either.
            if (! anyFilling)
                ++idlePasses;

            std::unique_lock<std::mutex> sleeping (sleepMutex);
            wakeUp.wait_for (sleeping, anyActive ? busyPollInterval : idlePollInterval);
        }
    }
}

int SampleStreamer::chunkFor (const SampleStream& stream) noexcept
{
    return juce::jmin (chunkFrames, stream.job.sample->getNumFrames() - stream.job.nextFrame);
}

SampleStream* SampleStreamer::chooseStream (bool& anyActive, bool& anyFilling)
{
    const auto now = SampleStream::secondsNow();
    SampleStream* chosen = nullptr;
    auto soonest = std::numeric_limits<double>::infinity();

    for (auto* set : sets)
    {
        for (int i = 0; i < set->size(); ++i)
        {
            auto& stream = (*set)[i];

            // Another thread's, until its chunk is in.
            if (stream.beingFilled)
            {
                anyActive = anyFilling = true;
                continue;
            }

            stream.takeRequest();

            if (! stream.jobIsWanted())
            {
                if (stream.job.sample != nullptr)
                    stream.dropJob();

                continue;
            }

            anyActive = true;

            // Whole chunks only, until the last: fewer, larger reads.
            if (stream.getWritableFrames() < chunkFor (stream))
                continue;

            if (const auto left = stream.getSecondsLeft (now); left < soonest)
            {
                soonest = left;
                chosen = &stream;
            }
        }
    }

    if (chosen != nullptr)
        chosen->beingFilled = true;

    return chosen;
}

bool SampleStreamer::fillNext (Decoding& decoding, bool& anyActive, bool& anyFilling)
{
    SampleStream* stream = nullptr;

    {
        const std::lock_guard<std::mutex> locked (mutex);
        stream = chooseStream (anyActive, anyFilling);
    }

    if (stream == nullptr)
        return false;

    // Outside the lock: engines come and go meanwhile, and one that goes waits for this chunk only when it
    // is being read into its own streams.
    fill (*stream, chunkFor (*stream), decoding);

    {
        const std::lock_guard<std::mutex> locked (mutex);
        stream->beingFilled = false;
    }

    chunkDone.notify_all();
    return true;
}

void SampleStreamer::fill (SampleStream& stream, int count, Decoding& decoding)
{
    auto& chunk = decoding.chunk;
    auto& job = stream.job;
    const auto& sample = *job.sample;

    try
    {
        // The file must still be the one the head came from, whatever its decoder would make of it now.
        if (! sample.getFileIdentity().has_value()
            || SampleFileIdentity::of (sample.getFile()) != sample.getFileIdentity())
        {
            stream.fail();
            return;
        }

        if (job.reader == nullptr)
        {
            job.reader = openReader (decoding.formats, sample.getFile());

            if (job.reader == nullptr || ! matchesHead (*job.reader, sample))
            {
                stream.fail();
                return;
            }
        }

        // Exactly the whole decode's read, a piece at a time: the same channels, the frames past the
        // file's end silent.
        chunk.setSize (sample.getNumChannels(), chunkFrames, false, false, true);
        // A read that fails part way leaves the rest of the file unreadable: the note fades out.
        if (! job.reader->read (&chunk, 0, count, job.nextFrame, true, true) || readerHasFailed (*job.reader)
            || (job.reader->usesFloatingPointData && ! holdsPlayableLevels (chunk, count)))
        {
            stream.fail();
            return;
        }
    }
    catch (...)
    {
        stream.fail();
        return;
    }

    if (const auto delay = chunkDelay.load(); delay.count() > 0)
        std::this_thread::sleep_for (delay);

    stream.write (chunk, count);
    ++chunksRead;

    if (job.nextFrame >= sample.getNumFrames())
        stream.dropJob();
}
