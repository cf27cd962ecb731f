#pragma once

#include "samples/DecodedSample.h"
#include "samples/PageBlock.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** Where one playing note reads the part of a streamed sample that follows its head: a ring of decoded
    frames that the streamer fills ahead of the voice while the voice reads behind it.

    The voice (on the audio thread) begins and ends its use of the stream; each use is a generation. The
    streamer publishes how far the ring holds the current generation's frames, the voice publishes the
    first frame it still needs, and neither ever waits for the other: the streamer never writes over a
    frame the voice may still read, and the voice never reads a frame the streamer has not published.
    Everything the voice calls is lock-free and allocates nothing; the ring is allocated up front.
*/
class SampleStream final
{
public:
    /** Frames the ring holds: a little over half a second of a 48 kHz sample played a tone higher. */
    static constexpr int ringFrames = 1 << 15;

    /** Frames before the end of the head where the ring starts, so that a voice whose next two frames
        straddle the head's end finds both in the ring.
    */
    static constexpr int overlapFrames = 2;

    SampleStream();

    //==============================================================================
    // The voice's side (the audio thread).

    /** Starts a new use, for a note that plays sample (a streamed one) at framesPerSecond of its frames
        per second, and asks the streamer to fill it: the streamer takes the latest use of each stream on
        its next look, so a request is never lost, however many notes start before then. Returns the use's
        generation.
    */
    juce::uint32 begin (const DecodedSample& sample, double framesPerSecond) noexcept;

    /** Ends the current use: the streamer stops filling the ring. */
    void end() noexcept;

    /** The end of the frames the voice may read now: where the streamer has got to, or the end of the
        head until the ring holds more than it.
    */
    int getReadableEnd() const noexcept;

    /** True once the streamer has given up on the current use (the file changed, vanished or fails to
        decode): no more frames will come.
    */
    bool hasFailed() const noexcept;

    /** Copies count frames, from first on, out of the ring (all of them at or past the head's end less
        overlapFrames and before getReadableEnd), and lets the streamer reuse the space before first.
        right may be null for a mono sample.
    */
    void read (int first, int count, float* left, float* right) noexcept;

    //==============================================================================
    // The streamer's side (its own thread).

    /** What the streamer keeps for the use it is filling. */
    struct Job
    {
        juce::uint32 generation = 0;
        const DecodedSample* sample = nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader;
        int nextFrame = 0;
        double framesPerSecond = 0; // how fast the note plays the sample
        double startedAt = 0;       // when the note started, in secondsNow's time
    };

    Job job;

    /** While a streaming thread reads a chunk into the ring; guarded by the streamer's lock. */
    bool beingFilled = false;

    /** Takes on the use the voice has asked for since the streamer last looked, if any; true when it did. */
    bool takeRequest() noexcept;

    /** True while the job is the voice's current use and has frames left to fill. */
    bool jobIsWanted() const noexcept;

    /** Frames the ring can take now, past job.nextFrame, without overwriting any the voice still needs. */
    int getWritableFrames() const noexcept;

    /** How long, at the note's pace, until the voice runs out of frames: the head still to play and the
        frames filled beyond it, or the frames filled ahead of the voice once it reads the ring. Negative
        when it would already have run out.
    */
    double getSecondsLeft (double now) const noexcept;

    /** Copies count frames of the job's sample, decoded into source (one or two channels), into the ring
        at job.nextFrame, and publishes them to the voice.
    */
    void write (const juce::AudioBuffer<float>& source, int count) noexcept;

    /** Gives up on the job: the voice fades out. */
    void fail() noexcept;

    /** Forgets the job (the voice has moved on, or it is done). */
    void dropJob() noexcept;

    /** The clock the voice's start and getSecondsLeft are measured by, in seconds: steady, and read without a
        lock or a system call on the platforms we build for.
    */
    static double secondsNow() noexcept;

    /** Where the ring starts for a sample. */
    static int firstStreamedFrame (const DecodedSample& sample) noexcept
    {
        return juce::jmax (0, sample.getNumHeldFrames() - overlapFrames);
    }

private:
    static juce::uint64 pack (juce::uint32 generation, int frame) noexcept
    {
        return ((juce::uint64) generation << 32) | (juce::uint32) frame;
    }

    int getFirstNeededFrame() const noexcept;

    PageBlock ring; // two channels of ringFrames, one after the other
    float* ringData = nullptr;

    // The voice's own view: the current use, and where the head ends.
    juce::uint32 generation = 0;
    int heldFrames = 0;

    // The streamer's own: the last use it took on.
    juce::uint32 takenGeneration = 0;

    // The voice's request: the sample, written between wanted going to 0 and to the new generation, so that
    // the streamer can tell a sample that belongs to the generation it read from one being replaced.
    std::atomic<const DecodedSample*> requestedSample { nullptr };
    std::atomic<double> requestedRate { 0.0 }, requestedAt { 0.0 };
    std::atomic<juce::uint32> wanted { 0 };           // the use the voice wants filled; 0 for none
    std::atomic<juce::uint64> filled { 0 };           // generation, and the end of the frames filled
    std::atomic<juce::uint64> needed { 0 };           // generation, and the first frame the voice needs from
                                                      // the ring, once it has read from it
    std::atomic<juce::uint32> failedGeneration { 0 }; // the last use the streamer gave up on

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleStream)
};
