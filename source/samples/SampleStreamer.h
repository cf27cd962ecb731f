#pragma once

#include "samples/StreamSet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <array>
#include <thread>
#include <vector>

/** Reads the streamed part of samples from disk for every engine in the process, on threads of its own
    (one a core, two at most), into the rings of the streams that play them.

    Each thread works a chunk at a time. Before each chunk it takes the voices' new requests (each
    stream's latest use) and picks, of all the streams of every engine with room for a chunk and not being
    filled by the other thread, the one that will run dry first: the time its note takes, at its own pace,
    to play the head still ahead of it and the frames already filled. A note an octave up drains its ring
    twice as fast as one at its root, and a note just started has its whole head to play first. Each file
    is read from where its head ends, with the same decoder and the same reads a whole decode makes, so
    the frames are exactly those of the whole file. Before each chunk the file is checked against the
    identity it had when its head was decoded: a file that has changed or vanished since, or that no
    longer decodes, ends its streams (their voices fade out).

    Engines come and go without waiting for the threads' work: the list of engines is locked only while a
    chunk is chosen, never while one is read, and removing an engine waits only for chunks being read into
    that engine's own streams.

    The threads run while at least one engine is registered, and look for work every millisecond while
    streams are playing and every few while none are. Nothing here is called from the audio thread.
*/
class SampleStreamer final
{
public:
    /** Frames decoded per read. */
    static constexpr int chunkFrames = 4096;

    /** The most threads that read at once. */
    static constexpr int maxThreads = 2;

    /** What each of the threads is called, as a debugger or the system lists them. */
    static constexpr const char* threadName = "Sample streamer";

    /** A streamer reading on numThreads threads at once (by default one a core, maxThreads at most). */
    explicit SampleStreamer (int numThreads = 0);
    ~SampleStreamer();

    /** The streamer of this process (of this module, when loaded as a plug-in): made by the first call
        while none is alive and shared by every holder, it lives as long as the last of them (an engine a
        host leaked and destroys late, after the module's statics, included).
    */
    static std::shared_ptr<SampleStreamer> getShared();

    /** Starts and stops serving an engine's streams; remove waits only for chunks being read into them, and
        returns true when no engine is left (the threads have ended).
    */
    void add (StreamSet& streams);
    bool remove (StreamSet& streams);

    /** Drops every job of an engine's streams (the engine is replacing its sounds). */
    void dropJobs (StreamSet& streams);

    /** Makes every chunk take at least this long: a disk that cannot keep up, for tests. */
    void setChunkDelay (std::chrono::microseconds delay) noexcept { chunkDelay.store (delay); }

    /** Waits until the threads have twice found nothing to do: every request taken and every ring full, done
        or given up. For tests and benchmarks that need the streamer to have kept up.
    */
    void waitUntilIdle();

    /** The CPU time the streaming threads have used, since they started, in seconds. */
    double getThreadCpuSeconds() const noexcept;

    /** Chunks read since the threads started. */
    juce::int64 getNumChunksRead() const noexcept { return chunksRead.load (std::memory_order_relaxed); }

private:
    // What a streaming thread decodes with; each thread has its own.
    struct Decoding
    {
        juce::AudioFormatManager formats;
        juce::AudioBuffer<float> chunk;
    };

    void run (const std::shared_ptr<std::atomic<bool>>& stop, int index);
    void stopThreads();
    std::vector<std::thread> releaseThreads(); // with mutex held: tells the threads to stop, hands them over
    void joinThreads (std::vector<std::thread>&);

    // Fills one chunk of the stream closest to running dry; false when no stream has room for one.
    bool fillNext (Decoding&, bool& anyActive, bool& anyFilling);
    SampleStream* chooseStream (bool& anyActive, bool& anyFilling);
    void fill (SampleStream& stream, int count, Decoding&);
    void waitWhileFilling (StreamSet&, std::unique_lock<std::mutex>&);

    static int chunkFor (const SampleStream&) noexcept;

    const int numThreads;
    std::mutex mutex; // guards sets and each stream's beingFilled; never held while a chunk is read
    std::condition_variable chunkDone;
    std::vector<StreamSet*> sets;
    std::vector<std::thread> threads;

    // The running threads' own stop flag: threads told to stop may still be finishing when the next ones
    // start, and must not take the new ones' flag for their own.
    std::shared_ptr<std::atomic<bool>> stopThread;
    std::atomic<bool> running { false };
    std::mutex sleepMutex;
    std::condition_variable wakeUp;
    std::atomic<juce::int64> idlePasses { 0 };
    std::atomic<std::chrono::microseconds> chunkDelay { std::chrono::microseconds (0) };
    std::array<std::atomic<double>, maxThreads> cpuSeconds {};
    std::atomic<juce::int64> chunksRead { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleStreamer)
};
