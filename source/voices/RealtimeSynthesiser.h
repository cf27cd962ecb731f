#pragma once

#include "resonance/OpenStrings.h"
#include "touch/TouchResponse.h"
#include "tuning/KeyTableExchange.h"
#include "voices/OfflineWait.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The framework's synthesiser with a voice-stealing choice that never touches the heap, notes that
    start only the sounds whose velocity range holds their velocity, a taken-over note that fades out
    instead of stopping dead, release sounds, a piano's pedals and its open strings' resonance.

    A release sound (a PooledSamplerSound that triggers on release) starts when a note in its key and
    velocity range ends: when its key goes up, or, while a pedal holds the note, when that pedal lets it
    go. It plays at the note-on's velocity, quieter by its decay for every second the note was held, and
    then ends by itself.

    The pedals: the sustain pedal (controller 64) is read as the dampers' position (SustainPedal.h): a
    released note rings on while they are up, decays faster the further they come down, and ends with its
    release sound when they land (none for a note they have already silenced). The sostenuto pedal (66) holds the notes sounding when it goes down
    (their keys down, or held by the sustain pedal), until it goes up. A note ends only when nothing holds
    it any more: its key, the sustain pedal, the sostenuto pedal that caught it. The soft pedal (67) makes
    the notes struck while it is down softer and darker (softVelocityFactor). Each channel has its own
    pedals; a pedal message that does not change its pedal's state changes nothing.

    While a key's damper is off its string (its key down, the sostenuto pedal holding it, or the sustain
    pedal up), the string rings with what the voices play (OpenStrings), once the bank has given it
    strings (getOpenStrings().setStrings).

    The framework keeps its list of steal candidates in an array that it clears, and so frees, on every
    steal, then grows again: two heap calls on the audio thread each time a note takes over a voice. This
    makes the same choice, by the same rules and in the same order, over a list held on the stack.
*/
class RealtimeSynthesiser final : public juce::Synthesiser
{
public:
    /** The largest voice pool whose stealing stays off the heap; a larger pool falls back to the
        framework's own choice.
    */
    static constexpr int maxStealCandidates = 64;

    /** Release sounds quieter than this (a note held very long) are not started. */
    static constexpr float quietestReleaseGain = 1.0e-5f; // -100 dB

    /** Under the soft pedal a note plays as if struck at this fraction of its velocity (a softer layer,
        with its darker tone)...
    */
    static constexpr double softVelocityFactor = 0.75;

    /** ...and gets back this much of the level the lower velocity costs where the level follows the
        velocity: half, in dB. Whatever the bank's levels for the two velocities (its velocity gains and
        its recordings' levels), the note is brought to that level against the one struck without the
        pedal, so the pedal makes notes as much quieter at every velocity.
    */
    static constexpr double softLevelRestored = 0.5;

    /** The framework's note-on, passing over sounds made for other velocities and release sounds. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** The framework's note-off, then the note's release sounds, unless a pedal holds the note. */
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;

    /** The sustain, sostenuto and soft pedals (see above), and Reset All Controllers (121), which lifts
        all three as their own messages would; every other controller as the framework.
    */
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;

    /** The pedals as switches: down is controller value 127, up is 0. */
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleSostenutoPedal (int midiChannel, bool isDown) override;
    void handleSoftPedal (int midiChannel, bool isDown) override;

    /** Stops the channel's notes (every channel's for 0) and lets go of that channel's pedals, not other
        channels'; no release sound follows. Without a tail-off on every channel, the strings fall silent
        at once.
    */
    void allNotesOff (int midiChannel, bool allowTailOff) override;

    /** The framework's, and the strings designed for the rate. */
    void setCurrentPlaybackSampleRate (double sampleRate) override;

    /** The open strings; the bank loader gives them their tuning. */
    OpenStrings& getOpenStrings() noexcept { return strings; }

    /** The touch: every note-on plays at the velocity it gives, before anything else follows from it. */
    TouchResponse& getTouch() noexcept { return touch; }
    /** The tuning's key tables: the message thread publishes them, each block starts with the newest, which
        the voices read as they start notes and the open strings are retuned to.
    */
    tuning::KeyTableExchange& getKeyTables() noexcept { return keyTables; }
    const tuning::KeyTableExchange& getKeyTables() const noexcept { return keyTables; }

    /** How long the voices may still wait for streamed frames in this block, rendering offline. */
    const OfflineWait& getOfflineWait() const noexcept { return offlineWait; }

    /** The framework's, each block starting the voices' offline wait afresh. */
    template<typename FloatType>
    void renderNextBlock (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi, int startSample,
                          int numSamples)
    {
        offlineWait.beginBlock();

        if (keyTables.adopt())
            strings.retune (keyTables.current().ratio);

        juce::Synthesiser::renderNextBlock (outputAudio, inputMidi, startSample, numSamples);
    }

protected:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    /** The framework's, in chunks the strings can take while any of them rings, then the strings; and
        the count of samples rendered, the clock that times how long notes are held.
    */
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

private:
    // A note as the pedals and its release sounds need it: struck at which velocity and when; whether its
    // key is still down; whether the sostenuto pedal caught it.
    struct Note
    {
        juce::int64 startSample = 0;
        int velocity = 0; // 1..127; 0: no note
        bool keyDown = false;
        bool caught = false;
    };

    struct Channel
    {
        std::array<Note, 128> notes {};
        int sustain = 0; // controller 64's last value
        bool sostenuto = false;
        bool soft = false;
    };

    static constexpr int numChannels = 16;

    Channel* channelAt (int midiChannel) noexcept;
    Note& noteAt (int midiChannel, int midiNoteNumber) noexcept;

    void setSustain (int midiChannel, int position);
    void setSostenuto (int midiChannel, bool isDown);

    // A voice whose key is up and that the sustain pedal alone holds decays as the pedal's position says.
    void followSustain (juce::SynthesiserVoice*, int position) noexcept;

    void startReleaseSounds (int midiChannel, int midiNoteNumber);

    // The level the bank gives a note at this MIDI velocity: its sounds' velocity gains times their
    // recordings' levels, summed in power.
    double bankLevel (int midiChannel, int midiNoteNumber, int midiVelocity);

    // The gain that brings a note struck at `struck` and played at the soft pedal's `softened` velocity
    // to its soft level.
    float softGain (int midiChannel, int midiNoteNumber, int struck, int softened);

    // Whether a voice still plays the channel's note (not a release sound).
    bool isSounding (int midiChannel, int midiNoteNumber) const;

    // Release sounds follow each ended note that no pedal holds any more; onlySounding: only those a voice
    // still plays.
    void releaseNotesNoLongerHeld (int midiChannel, bool onlySounding = false);

    // Tells each string where its damper is, from the keys and pedals of every channel.
    void updateDampers() noexcept;

    std::array<Channel, numChannels> channels {};
    juce::int64 samplesRendered = 0;

    OpenStrings strings;
    TouchResponse touch;
    tuning::KeyTableExchange keyTables;
    bool dampersMoved = false;
    OfflineWait offlineWait;
};
