#pragma once

#include "resonance/OpenStrings.h"
#include "samples/StreamSet.h"
#include "voices/OfflineWait.h"
#include "voices/PooledSamplerSound.h"
#include "voices/SincResampler.h"
#include "tuning/KeyTableExchange.h"

#include <array>

/** Plays a PooledSamplerSound as juce::SamplerVoice plays a juce::SamplerSound: the same pitch ratio,
    velocity gain and envelope, whether the audio is held as integers or floats, whole or as a head with
    the rest streamed. Unlike the framework's voice, it reads between frames with a band-limited kernel
    (SincKernel) rather than a straight line, so a transposed key or a sample at another rate than the
    host's is as clear as its recording (at a whole position the kernel passes the frames through, so at
    its own pitch and rate a sample plays exactly as the framework's voice plays it); its envelope runs at
    the output rate (so attack and release take their stated times at every host rate); it frees itself
    once its release has ended; and a note it hands over to another fades out over a few milliseconds
    instead of stopping dead. A note whose root lies so far from its key that it would read more than
    SincKernels::fastestStep frames of its sample per output sample (or whose step is no usable number)
    plays nothing.

    A key whose sustain pedal holds it while the dampers touch the strings lightly (a half-pedal) decays
    by the damping the synthesiser sets; when the voice's engine has open strings, the voice adds its two
    channels' sum to its key's tap, so that the strings can leave a note's own string out of what excites them.

    A streamed sample plays from its head, then from one of the voice's two streams (one for its note,
    one for a note fading out beside it). When the streamer has not delivered the frames the note needs
    next, the note fades out (over the frames it still has, as does a note already fading beside it) and
    the voice is free: a starvation, counted by the engine's streams. While the host renders offline the
    voice waits for the frames instead, for as long as its engine's wait for the block allows.

    Rendering reads the audio and the streams and nothing else: no allocation, no lock.
*/
class PooledSamplerVoice final : public juce::SynthesiserVoice
{
public:
    /** How long a note taken over by another, or one whose streamed frames run out, fades out. */
    static constexpr double handOverFadeSeconds = 0.005;

    /** The longest a voice waits for streamed frames while the host renders offline, unless its engine's
        wait for the block (OfflineWait) ends sooner.
    */
    static constexpr double offlineWaitSeconds = 10.0;

    /** A voice for samples held whole only. */
    PooledSamplerVoice();

    /** A voice that streams through two streams of the engine's set, tells the strings (when given)
        what it plays, rendering offline waits for streamed frames no longer than the engine's wait for
        the block allows (when given), and plays each key at the pitch the tuning in force gives it (when
        given; else at its recording's own). A key the tuning leaves unmapped plays nothing.
    */
    PooledSamplerVoice (StreamSet& streamSet, SampleStream& first, SampleStream& second, OpenStrings* strings = nullptr,
                        const OfflineWait* offlineWait = nullptr, const tuning::KeyTableExchange* keyTables = nullptr);

    bool canPlaySound (juce::SynthesiserSound*) override;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;

    /** Called, on the audio thread, just before this sounding voice starts another note: its current note
        goes on alone for handOverFadeSeconds, fading to silence, beside the new one.
    */
    void handOver();

    /** Called, on the audio thread, just after the synthesiser started this voice on a release sound for a
        note that ended on midiChannel: the sound plays at gain times its velocity's, ends by itself, and is
        deaf to what later arrives for its key or channel (a note-off, the pedals) but for all notes off.
    */
    void playAsReleaseSound (int midiChannel, float gain) noexcept;

    /** Called, on the audio thread, by the synthesiser while the sustain pedal alone holds this voice's
        note: from now on it decays by this many dB per second on top of its recording (0: not at all).
        What it has lost stays lost: a damping of 0 holds the note at its level.
    */
    void setDamping (double dbPerSecond) noexcept;

    /** Scales the level of the note just started (the soft pedal's level). */
    void scaleGain (float gain) noexcept;

    /** How many of its sample's frames the note plays in one output sample; 0 when it plays none. */
    double getPitchRatio() const noexcept { return note.sound != nullptr ? note.pitchRatio : 0.0; }

    /** The channel whose note this voice's release sound follows; 0 when it plays no release sound. */
    int getReleaseChannel() const noexcept { return releaseChannel; }

    /** False while it plays a release sound, which no channel's messages address. */
    bool isPlayingChannel (int midiChannel) const override;

    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int controllerNumber, int newValue) override;

    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

private:
    // Where a note is in its sample and envelope.
    struct Playback
    {
        const PooledSamplerSound* sound = nullptr;
        SampleStream* stream = nullptr; // the rest of a streamed sample; null for one held whole
        double pitchRatio = 0;
        const SincKernel* kernel = nullptr; // how it reads between frames at that ratio
        double sourceSamplePosition = 0;
        float lgain = 0, rgain = 0;
        juce::ADSR adsr;
        int key = -1;

        // The dampers' hold on a note the sustain pedal keeps: its gain so far, and the factor it takes
        // every sample (1 while nothing damps it).
        double damping = 1.0;
        double dampingStep = 1.0;

        // Only for a note that is fading out: samples until it is silent, and how far through its fade
        // it is (0..1). The fade's gain eases in and out (smoothstep), so it bends the output far less
        // than a note's own attack does.
        int fadeSamplesLeft = 0;
        float fadePhase = 0.0f;
        float fadeStep = 0.0f;
    };

    // How a note's block went: on, ended (its sample, release or fade), or out of streamed frames after
    // samplesDone samples.
    struct Rendered
    {
        enum class Outcome
        {
            playing,
            ended,
            starved
        };

        Outcome outcome;
        int samplesDone;
    };

    // tap: where the strings take the note's mono output, sample by sample, or null.
    template<bool fading>
    Rendered render (Playback&, juce::AudioBuffer<float>&, int startSample, int numSamples, float* tap);

    template<bool fading, typename Sample>
    Rendered render (Playback&, const Sample* inL, const Sample* inR, juce::AudioBuffer<float>&, int startSample,
                     int numSamples, float* tap);

    float* tapFor (const Playback&) const noexcept;
    // The frames first to first + count of a note's sample, each channel into a window of floats: from
    // the head, the stream, or silence before the start and after the end.
    template<typename Sample>
    void fillWindow (const Playback&, const Sample* inL, const Sample* inR, int first, int count, float* left,
                     float* right) const noexcept;

    // The end of the frames a note may read next without leaving too few for a fade; waits for the
    // streamer first while the host renders offline.
    int framesBeforeFade (const Playback&, int first, int fadeFrames, double framesWanted);

    // The note goes on fading out in a slot of its own, which it returns: alone when handed over, beside
    // what already fades when starved.
    size_t fadeOut (bool besideFadingNotes);
    void endNote();
    void endFadingNote (size_t slot);

    StreamSet* streams = nullptr;
    SampleStream* ownStreams[2] = { nullptr, nullptr };
    OpenStrings* strings = nullptr;
    const OfflineWait* offlineWait = nullptr;
    const tuning::KeyTableExchange* keyTables = nullptr;
    // The process's kernels, made with the first voice rather than on the audio thread.
    std::shared_ptr<const SincKernels> kernels;
    // The note, and notes fading out beside it: one taken over, and one more when the note that took
    // over runs out of streamed frames while the first still fades.
    Playback note;
    std::array<Playback, 2> fading;
    int releaseChannel = 0;

    JUCE_LEAK_DETECTOR (PooledSamplerVoice)
};
