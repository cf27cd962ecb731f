#pragma once

#include "resonance/StringLoop.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

/** The instrument's strings, one per key, each a waveguide loop (StringLoop), run as many at a time as
    the processor's vector holds: neighbouring keys share a group, each string one lane of it, and a
    group's delay lines share one ring of vectors (a lane each), written a whole vector at a time.

    A string takes its excitation, times its input gain, from a signal common to all strings less its own
    key's signal (a note's own string is in its recording already), and adds what returns along its line
    to one output. A string whose line has fallen silent is cleared and, unless something excites it,
    skipped: silence costs nothing, and no value decays into the denormal range.

    prepare allocates; everything else runs on the audio thread without allocating or locking.
*/
class StringBank final
{
public:
    static constexpr int numKeys = 128;

    using Vector = juce::dsp::SIMDRegister<float>;
    static constexpr int lanes = (int) Vector::size();

    /** The excitation loses what lies below this: the lowest string is at 27.5 Hz, and below it a
        recording holds only rumble.
    */
    static constexpr double lowestExcitation = 20.0; // Hz

    /** Below this level a line counts as silent (-180 dB), far above the denormal range. */
    static constexpr float silentLevel = 1.0e-9f;

    /** Strings are checked for silence every this many samples, counted from the first sample ever
        processed, so that when a string falls silent does not depend on how the samples were split into
        calls.
    */
    static constexpr int silenceCheckInterval = 512;

    StringBank();

    /** Makes a string for every key that has a loop, all silent and closed (input gain 0), for calls of
        process with up to maxSamples samples at sampleRate; room is made for lines up to longestLine
        samples long, for a later restring.
    */
    void prepare (const std::array<std::optional<StringLoop>, numKeys>& loops, int maxSamples, double sampleRate,
                  int longestLine = 0);

    /** Strings the bank anew at the rate it was prepared for, every string silent and closed: the audio
        thread's retuning, without allocating. A loop longer than prepare made room for makes no string.
    */
    void restring (const std::array<std::optional<StringLoop>, numKeys>& loops) noexcept;

    bool hasString (int key) const noexcept;

    /** How much of the excitation reaches the string; 0 shuts it off. */
    void setInputGain (int key, float gain) noexcept;

    /** The loss filter's gain for one trip (StringLoop::lossGainWithDamping). */
    void setLossGain (int key, float gain) noexcept;

    /** True while some string rings or can be excited. */
    bool isAwake() const noexcept;

    /** Runs numSamples samples, the first of them sample firstIndex since the strings began: string k is
        excited by its input gain × (common - own[k]) (own[k] may be null: no own signal), and what every
        string returns is added to output.
    */
    void process (const float* common, const std::array<const float*, numKeys>& own, float* output, int numSamples,
                  juce::int64 firstIndex) noexcept;

    /** Silences every string at once. */
    void clear() noexcept;

private:
    struct alignas (16) Group
    {
        // Coefficients, a lane per string.
        alignas (16) float allpass[lanes] {};
        alignas (16) float lossPole[lanes] {};
        alignas (16) float lossGain[lanes] {};
        alignas (16) float inputGain[lanes] {};

        // State.
        alignas (16) float blockerIn[lanes] {};
        alignas (16) float blockerOut[lanes] {};
        alignas (16) float allpassIn[lanes] {};
        alignas (16) float allpassOut[lanes] {};
        alignas (16) float loss[lanes] {};

        // The group's ring in `rings`: rows of a float per lane, at least one more than the longest line,
        // each written twice (at its place and `rows` after it), so that from the row written next a lane
        // reads its line's length behind without wrapping: readOffset floats on.
        size_t offset = 0;
        int capacity = 1; // the most rows its ring has room for
        int rows = 1;
        int nextRow = 0;
        int readOffset[lanes] {};

        // A lane cleared and given nothing since: it needs no work until it is excited.
        bool silent[lanes] {};
    };

    void layOut (const std::array<std::optional<StringLoop>, numKeys>& loops) noexcept;
    void processGroup (Group&, const float* common, const float* ownLanes, int numSamples,
                       juce::int64 firstIndex) noexcept;
    template<bool withOwn>
    void run (Group&, const float* common, const float* ownLanes, float* out, int numSamples) noexcept;
    void checkSilence (Group&) noexcept;
    void clearLane (Group&, int lane) noexcept;

    // Float storage whose data starts on a vector's alignment.
    struct AlignedFloats
    {
        void assign (size_t size);
        float* data() noexcept { return start; }

    private:
        struct Free
        {
            void operator() (float* p) const noexcept { std::free (p); }
        };

        std::unique_ptr<float, Free> storage;
        float* start = nullptr;
    };

    std::vector<Group> groups;
    AlignedFloats rings;
    std::array<bool, numKeys> present {};
    float blockerPole = 0.0f;

    // Scratch: one group's own signals side by side (a lane per string), and every group's output, a
    // vector per sample, summed across the lanes at the end.
    AlignedFloats ownScratch, sums;
    int maxSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringBank)
};
