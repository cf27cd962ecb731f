#pragma once

#include "samples/StreamSet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Reads the streamed part of samples from disk for every engine in the process, on one thread of its
    own, into the rings of the streams that play them.

    The thread works a chunk at a time. Before each chunk it takes the voices' new requests (each stream's
    latest use) and picks, of all the streams of every engine with room for a chunk, the one that will
    run dry first: the time its note takes, at its own pace, to play the head still ahead of it and the
    frames already filled. A note an octave up drains its ring twice as fast as one at its root, and a note
    just started has its whole head to play first. Each file is read from where its head ends, with the
    same decoder and the same reads a whole decode makes, so the frames are exactly those of the whole
    file. Before each chunk the file is checked against the identity it had when its head was decoded: a
    file that has changed or vanished since, or that no longer decodes, ends its streams (their voices
    fade out).

    Engines come and go without waiting for the thread's work: the list of engines is locked only while a
    chunk is chosen, never while one is read, and removing an engine waits only for a chunk being read into
    that engine's own streams.

    The thread runs while at least one engine is registered, and looks for work every millisecond while
    streams are playing and every few while none are. Nothing here is called from the audio thread.
*/
class SampleStreamer final
{
public:
    /** Frames decoded per read. */
    static constexpr int chunkFrames = 4096;

    SampleStreamer() = default;
    ~SampleStreamer();

    /** The streamer of this process (of this module, when loaded as a plug-in). */
    static SampleStreamer& getShared();

    /** Starts and stops serving an engine's streams; remove waits only for a chunk being read into them, and
        returns true when no engine is left (the thread has ended).
    */
    void add (StreamSet& streams);
    bool remove (StreamSet& streams);

    /** Drops every job of an engine's streams (the engine is replacing its sounds). */
    void dropJobs (StreamSet& streams);

    /** Makes every chunk take at least this long: a disk that cannot keep up, for tests. */
    void setChunkDelay (std::chrono::microseconds delay) noexcept { chunkDelay.store (delay); }

    /** Waits until the thread has twice found nothing to do: every request taken and every ring full, done
        or given up. For tests and benchmarks that need the streamer to have kept up.
    */
    void waitUntilIdle();

    /** The CPU time the streaming thread has used, since it started, in seconds. */
    double getThreadCpuSeconds() const noexcept { return cpuSeconds.load (std::memory_order_relaxed); }

    /** Chunks read since the thread started. */
    juce::int64 getNumChunksRead() const noexcept { return chunksRead.load (std::memory_order_relaxed); }

private:
    // What a streaming thread decodes with; each thread has its own.
    struct Decoding
    {
        juce::AudioFormatManager formats;
        juce::AudioBuffer<float> chunk;
    };

    void run (const std::shared_ptr<std::atomic<bool>>& stop);

    // Fills one chunk of the stream closest to running dry; false when no stream has room for one.
    bool fillNext (Decoding&, bool& anyActive);
    SampleStream* chooseStream (bool& anyActive);
    void fill (SampleStream& stream, int count, Decoding&);
    void waitWhileFilling (const StreamSet&, std::unique_lock<std::mutex>&);

    static int chunkFor (const SampleStream&) noexcept;

    std::mutex mutex; // guards sets and filling; never held while a chunk is read
    std::condition_variable chunkDone;
    std::vector<StreamSet*> sets;
    const StreamSet* filling = nullptr; // the engine whose stream the thread is reading a chunk into
    std::thread thread;

    // The running thread's own stop flag: a thread told to stop may still be finishing when the next one
    // starts, and must not take the new one's flag for its own.
    std::shared_ptr<std::atomic<bool>> stopThread;
    std::atomic<bool> running { false };
    std::mutex sleepMutex;
    std::condition_variable wakeUp;
    std::atomic<juce::int64> idlePasses { 0 };
    std::atomic<std::chrono::microseconds> chunkDelay { std::chrono::microseconds (0) };
    std::atomic<double> cpuSeconds { 0.0 };
    std::atomic<juce::int64> chunksRead { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleStreamer)
};
