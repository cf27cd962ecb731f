#pragma once

#include "resonance/StringLoop.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <optional>
#include <vector>

/** The instrument's strings, one per key, each a waveguide loop (StringLoop), run as many at a time as
    the processor's vector holds: neighbouring keys share a group, each string one lane of it.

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

    /** Below this level a line counts as silent, far above the denormal range. */
    static constexpr float silentLevel = 1.0e-10f;

    /** Strings are checked for silence every this many samples, counted from the first sample ever
        processed, so that when a string falls silent does not depend on how the samples were split into
        calls.
    */
    static constexpr int silenceCheckInterval = 512;

    StringBank();

    /** Makes a string for every key that has a loop, all silent and closed (input gain 0), for calls of
        process with up to maxSamples samples at sampleRate.
    */
    void prepare (const std::array<std::optional<StringLoop>, numKeys>& loops, int maxSamples, double sampleRate);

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
    void process (const float* common, const std::array<const float*, numKeys>& own, float* output,
                  int numSamples, juce::int64 firstIndex) noexcept;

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

        // Each lane's line within `lines`; a lane without a string has a line of one sample and no input.
        int offset[lanes] {};
        int length[lanes] {};
        int position[lanes] {};

        // The loudest the lane wrote since the last check, and for how long before it the lane has written
        // nothing above silentLevel; a lane silent for a whole line's length is cleared and needs no more
        // work until it is excited.
        alignas (16) float peak[lanes] {};
        int quietSamples[lanes] {};
        bool silent[lanes] {};
    };

    void processGroup (Group&, const float* common, const float* ownLanes, float* output, int numSamples,
                       juce::int64 firstIndex) noexcept;
    void run (Group&, const float* common, const float* ownLanes, float* output, int numSamples) noexcept;
    void checkSilence (Group&) noexcept;
    void clearLane (Group&, int lane) noexcept;

    std::vector<Group> groups;
    std::vector<float> lines;
    float blockerPole = 0.0f;
    std::array<bool, numKeys> present {};

    // Scratch for one group's own signals, interleaved a lane per string.
    std::vector<float> ownScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringBank)
};
