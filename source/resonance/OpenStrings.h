#pragma once

#include "resonance/Decimator.h"
#include "resonance/StringBank.h"
#include "resonance/Upsampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>
#include <vector>

/** The piano's strings ringing with what it plays while their dampers are up: the sound of the sustain
    pedal, which recordings made one note at a time with the dampers down do not hold.

    Every key the bank plays has a string tuned to the pitch the key sounds (StringLoop). While its damper
    is off, a string is excited by the instrument's voices, less its own key's voices (a struck string is
    in its note's recording already) and by the knock of every key struck near it (strike: the hammer's
    blow, which reaches the bridge in full but the microphones only faintly), and rings as a string of the
    shipped piano does; a damper resting
    lightly on it (a half-pedal) shortens its ring, and one that comes down silences it within the
    release time and shuts it off. The strings run at a lower rate, 11 to 22 kHz (the host's divided by a
    whole number): the voices' sum and each key's own share are taken down to it through the same
    low-pass (Decimator), so that nothing above it folds onto a string, and the strings' sum,
    without what lies below the lowest string, is brought back up (Upsampler) and added to both output
    channels.

    Each render of the synthesiser goes: beginChunk, then the voices add their two channels' sum to their key's
    tap (tapFor), then render. All of it runs on the audio thread without allocating or locking;
    setStrings and prepare allocate and belong to loading and preparing.
*/
class OpenStrings final
{
public:
    static constexpr int numKeys = StringBank::numKeys;

    /** The most host samples one chunk may hold. */
    static constexpr int maxChunk = 256;

    /** The strings' rate is the host's divided by the largest whole number that keeps it at least this:
        enough for the top string's fundamental.
    */
    static constexpr double lowestStringRate = 11000.0;

    /** The share of what the voices play that reaches a string. */
    static constexpr float excitationLevel = 0.0003f;

    /** How long a struck key's knock lasts (a raised-cosine pulse), its peak against the level of the
        note's onset, and how it fades along the bridge: by e every knockWidth keys, to none beyond
        knockReach.
    */
    static constexpr double knockSeconds = 0.001;
    static constexpr float knockLevel = 32.0f;
    static constexpr double knockWidth = 12.0;
    static constexpr int knockReach = 48;

    OpenStrings();

    /** Which keys have a string, and how far (cents) the pitch each sounds lies from equal temperament
        at A4 = 440 Hz; no value: no string. The bank loader's call. Takes effect at the next prepare.
    */
    void setStrings (const std::array<std::optional<float>, numKeys>& centsFromEqualTemperament);

    /** Designs the strings for the host's rate, every damper down and nothing ringing. At the rate and
        tunings they already have, the strings are kept as they are, ringing or not: a host may prepare
        again without stopping. (The strings take any block size, in chunks of up to maxChunk.)
    */
    void prepare (double hostSampleRate);

    /** Each key's string at its pitch times ratio (the tuning's, against the recordings' own pitch; 0: the
        key has no string), from silence; the dampers stay as they are. Audio thread: designs the strings
        anew without allocating.
    */
    void retune (const std::array<double, numKeys>& ratios) noexcept;

    /** The pitch, Hz, at which a key's string sounds; 0 when it has none. */
    double getStringFrequency (int key) const noexcept;

    /** The strings' rate. */
    double getStringRate() const noexcept { return stringRate; }

    /** A key's damper, applied from the next chunk: whether the string takes excitation (its damper is
        off it, at least partly), and how many dB per second the damper adds to the string's own decay (0
        when it is clear of the string).
    */
    void setDamper (int key, bool excited, double dampingDbPerSecond) noexcept;

    /** Starts a chunk of numSamples (at most maxChunk) host samples, the first of them sample
        hostPosition of a count that only grows by the samples rendered (what counts is the distance from
        the first chunk after prepare or silence); false when no string rings or can ring, and the synthesiser
        need not call tapFor or render for it. What the strings play depends on the samples and the
        dampers' moves, never on how the samples are split into chunks.
    */
    bool beginChunk (int numSamples, juce::int64 hostPosition) noexcept;

    /** Where a voice playing key adds its two channels' sum (l + r) for this chunk, sample by sample; null
        when the key's string takes no excitation.
    */
    float* tapFor (int key) noexcept;

    /** A key struck with a note whose onset has this level (RMS): its knock reaches the open strings near
        it but its own from the next chunk.
    */
    void strike (int key, float onsetLevel) noexcept;

    /** Reads the voices' sum from buffer's first channels (their mean, for stereo), rings the strings
        with it and adds the strings' sound to every channel.
    */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Silences every string at once (all sound off). */
    void silence() noexcept;

private:
    void designLoops() noexcept;
    void applyDampers() noexcept;
    void stopRunning() noexcept;
    void addKnocks (int numDown) noexcept;

    // Starts the ways down afresh: what they hold sounded while the strings may not have been listening.
    void forgetInput() noexcept;
    void removeRumble (float* samples, int numSamples) noexcept;

    struct Damper
    {
        bool excited = false;
        double dampingDbPerSecond = 0.0;
        bool moved = true; // not yet applied to the string
    };

    std::array<std::optional<float>, numKeys> tunings {};
    bool designed = false; // for these tunings, at designedRate
    double designedRate = 0.0;
    std::array<double, numKeys> keyRatios = []
    {
        std::array<double, numKeys> ones {};
        ones.fill (1.0);
        return ones;
    }();
    std::array<std::optional<StringLoop>, numKeys> loops {};
    std::array<Damper, numKeys> dampers {};
    bool dampersChanged = false;

    StringBank bank;
    Upsampler upsampler;

    // The strings' sum loses what lies below 20 Hz: a waveguide loop also rings at 0 Hz. Its state snaps
    // to 0 when it falls under 1e-12, so that silence is exactly silence.
    juce::IIRCoefficients rumbleFilter;
    float rumbleState[2] {};
    double stringRate = 0.0;
    int factor = 1;

    // The ways down to the strings' rate, a window of `factor` host samples each (the windows counted from
    // host sample 0): the voices' sum, and each key's own share (a stream per key, live while it holds
    // something), carried from chunk to chunk.
    Decimator mixDecimator;
    Decimator ownDecimator;
    std::array<bool, numKeys> ownLive {};
    bool running = false;

    int chunkLength = 0;
    juce::int64 chunkStart = 0;        // host samples since the first chunk after prepare or silence
    std::optional<juce::int64> origin; // the position given with that chunk
    std::vector<float> taps;           // numKeys × maxChunk
    std::array<bool, numKeys> tapped {};
    std::vector<float> mono;                      // the voices' sum in one channel
    std::vector<float> mixDown, ownDown, ringing; // at the strings' rate
    std::array<const float*, numKeys> ownSignals {};

    // The knock's shape at the strings' rate, and each key's knock under way: how far through it (-1:
    // none) and how strong.
    std::vector<float> knock;
    std::array<int, numKeys> knockPosition {};
    std::array<float, numKeys> knockStrength {};
    std::array<float, knockReach + 1> knockSpread {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenStrings)
};
