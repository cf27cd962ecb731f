#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The framework's synthesiser with a voice-stealing choice that never touches the heap, notes that
    start only the sounds whose velocity range holds their velocity, a taken-over note that fades out
    instead of stopping dead, and release sounds.

    A release sound (a PooledSamplerSound that triggers on release) starts when a note in its key and
    velocity range ends: when its key goes up, or, while the sustain or sostenuto pedal holds the note,
    when that pedal goes up. It plays at the note-on's velocity, quieter by its decay for every second
    the note was held, and then ends by itself.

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

    /** The framework's note-on, passing over sounds made for other velocities and release sounds. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** The framework's note-off, then the note's release sounds, unless a pedal holds the note. */
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;

    /** The framework's, and the release sounds of the notes the pedal held when it goes up. */
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleSostenutoPedal (int midiChannel, bool isDown) override;

    /** The framework's, and the channel's release sounds stop too; no release sound follows. */
    void allNotesOff (int midiChannel, bool allowTailOff) override;

    /** Release sounds quieter than this (a note held very long) are not started. */
    static constexpr float quietestReleaseGain = 1.0e-5f; // -100 dB

protected:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    /** The framework's, counting the samples rendered: the clock that times how long notes are held. */
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

private:
    // A note as its release sounds need it: struck at which velocity and when; whether its key is still
    // down; whether the sostenuto pedal caught it.
    struct Note
    {
        juce::int64 startSample = 0;
        int velocity = 0; // 1..127; 0: no note
        bool keyDown = false;
        bool heldBySostenuto = false;
    };

    static constexpr int numChannels = 16;

    Note& noteAt (int midiChannel, int midiNoteNumber) noexcept;
    void startReleaseSounds (int midiChannel, int midiNoteNumber);

    // Release sounds follow each ended note whose pedal is not holding it any more.
    void releaseNotesNoLongerHeld (int midiChannel);

    std::array<std::array<Note, 128>, numChannels> notes {};
    std::array<bool, numChannels> sustainDown {};
    juce::int64 samplesRendered = 0;
};
