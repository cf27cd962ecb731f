#pragma once

#include "samples/PageBlock.h"
#include "samples/SampleDecoding.h"
#include "samples/SampleFileIdentity.h"
#include "samples/SampleLevels.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>
#include <optional>

/** One sample file's audio, decoded once and never changed afterwards, so that any number of sounds on
    any number of threads may read it without a lock.

    Its frames are those the framework's sampler sound would hold (the first two channels of the file,
    and four frames past its stated end, which the reader fills with silence), at the precision of the
    source: a file of integer samples 16 bits wide or narrower is held as 16-bit integers, anything else
    as 32-bit floats. Both give exactly the floats the framework's reader gives (see toFloat).

    It holds either all of those frames, or only the first of them, its head: then the rest is streamed
    from the file while a voice plays it (SampleStreamer), and the file's identity at decoding time tells
    the streamer whether the file is still the one the head came from.

    The audio lives in pages of its own (PageBlock), so that it leaves the process with the last instance
    that uses it.
*/
class DecodedSample final
{
public:
    /** Frames held past the file's stated end; the sampler voice reads one frame ahead of its position. */
    static constexpr int paddingFrames = 4;

    /** A held length that holds every frame. */
    static constexpr double wholeFile = std::numeric_limits<double>::infinity();

    /** Decodes the file the reader is open on: its first heldSeconds of audio, or all of it when that
        is no shorter. Allocates no more than the framework's sampler sound would for the same reader
        (half as much when the source is 16-bit), so the reader's stated length must already have been
        checked (openSample).
    */
    static std::shared_ptr<const DecodedSample> decode (juce::AudioFormatReader& reader,
                                                        double heldSeconds = wholeFile);

    /** Opens the file with openSample and decodes it (its first heldSeconds, or all of it), applying
        every rule the bank loader applies to a sample; returns null when the file gives no sound, and why
        in problem when it is given. A decoder that throws, or memory that runs out, drops the file like
        any other problem: nothing escapes.
    */
    static std::shared_ptr<const DecodedSample> decodeFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                            SampleProblem* problem = nullptr,
                                                            double heldSeconds = wholeFile);

    /** The frames held of a file of statedFrames at sourceRate when heldSeconds of it are asked for: its
        head, or all its frames and the padding when the head would be no shorter.
    */
    static int framesToHold (double heldSeconds, double sourceRate, int statedFrames) noexcept;

    /** The seconds of a sample to hold for a region that plays it from lowest to highest key with
        rootKey its recorded pitch: headSeconds at the fastest the region reads it, its top key.
    */
    static double secondsToHold (double headSeconds, int highestKey, int rootKey) noexcept;

    /** The file's rate, its stated length in frames, all its frames (with the padding), and the channels
        played (one or two).
    */
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }
    int getStatedFrames() const noexcept { return statedFrames; }
    int getNumFrames() const noexcept { return statedFrames + paddingFrames; }
    int getNumChannels() const noexcept { return numChannels; }

    /** The frames held in memory, from the first: all of them, or the head of a streamed sample. */
    int getNumHeldFrames() const noexcept { return heldFrames; }
    bool isStreamed() const noexcept { return heldFrames < getNumFrames(); }

    /** The file the audio came from, and its identity when it was decoded (none for audio that did not
        come from a file on disk).
    */
    const juce::File& getFile() const noexcept { return file; }
    const std::optional<SampleFileIdentity>& getFileIdentity() const noexcept { return fileIdentity; }

    /** True when the audio is held as 16-bit integers (getIntegerChannel), false when as floats
        (getFloatChannel).
    */
    bool holdsIntegers() const noexcept { return integerAudio; }

    const juce::int16* getIntegerChannel (int channel) const noexcept;
    const float* getFloatChannel (int channel) const noexcept;

    /** How loud it starts and how loud it is over its first second, measured when it was decoded (on all
        the frames it holds, up to its stated end).
    */
    const SampleLevels& getLevels() const noexcept { return levels; }

    /** The bytes of audio held, and the bytes of 16-bit audio the streamed rest of the file amounts to. */
    size_t getNumBytes() const noexcept;
    size_t getNumStreamedBytes() const noexcept;

    /** The float the framework's reader makes of a 16-bit integer sample: it widens the sample to the top
        of a 32-bit int and scales that by 1 / 0x7fffffff, which as a float is exactly 2^-31. Both steps
        are exact, so this single exact scaling gives the same bits.
    */
    static float toFloat (juce::int16 sample) noexcept { return (float) sample * (1.0f / 32768.0f); }
    static float toFloat (float sample) noexcept { return sample; }

private:
    DecodedSample (double sourceRate, int frames, int held, int channels);

    static std::shared_ptr<DecodedSample> decodeAudio (juce::AudioFormatReader&, double heldSeconds);
    static std::shared_ptr<const DecodedSample> decodeChecked (juce::AudioFormatManager&, const juce::File&,
                                                               SampleProblem&, double heldSeconds);

    bool readIntegers (juce::AudioFormatReader& reader);
    void readFloats (juce::AudioFormatReader& reader);

    // The float audio as a buffer, for the framework's reads and checks.
    juce::AudioBuffer<float> floatBuffer() const noexcept;

    double sourceSampleRate;
    int statedFrames;
    int heldFrames;
    int numChannels;
    juce::File file;
    std::optional<SampleFileIdentity> fileIdentity;
    PageBlock audio; // the channels one after the other, as 16-bit integers or as floats
    bool integerAudio = false;
    SampleLevels levels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodedSample)
};
