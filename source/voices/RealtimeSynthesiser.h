#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The framework's synthesiser with a voice-stealing choice that never touches the heap, notes that
    start only the sounds whose velocity range holds their velocity, and a taken-over note that fades out
    instead of stopping dead.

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

    /** The framework's note-on, passing over sounds made for other velocities. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

protected:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;
};
