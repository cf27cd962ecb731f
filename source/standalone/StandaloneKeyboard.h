#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

/** The playable keyboard under the standalone application's window: notes played on it with the mouse
    or the computer's keys (A W S E D F T G Y H U J K from middle C; Z and X shift the octave) reach the
    instrument as MIDI, as from a keyboard plugged in, so the piano can be tried without one.
*/
class StandaloneKeyboard final
    : public juce::Component
    , private juce::MidiKeyboardState::Listener
{
public:
    /** Notes go into `destination`, the collector the audio callback takes its MIDI from. */
    explicit StandaloneKeyboard (juce::MidiMessageCollector& destination);
    ~StandaloneKeyboard() override;

    void resized() override;

    static constexpr int preferredHeight = 72;

    juce::MidiKeyboardState state;
    juce::MidiKeyboardComponent keys { state, juce::MidiKeyboardComponent::horizontalKeyboard };

private:
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    juce::MidiMessageCollector& collector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneKeyboard)
};
