#include "standalone/StandaloneKeyboard.h"

namespace
{
constexpr int lowestKey = 21, highestKey = 108; // the piano's 88
constexpr int whiteKeys = 52;

double now()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

StandaloneKeyboard::StandaloneKeyboard (juce::MidiMessageCollector& destination) : collector (destination)
{
    keys.setAvailableRange (lowestKey, highestKey);
    keys.setOctaveForMiddleC (4); // middle C named C4, as pianists name it
    keys.setScrollButtonsVisible (false);
    keys.setKeyPressBaseOctave (5); // A on the computer's keyboard plays middle C
    keys.setVelocity (0.7f, true);
    keys.setWantsKeyboardFocus (true);
    keys.setTitle ("Keyboard");
    keys.setDescription ("Play with the mouse, or with the computer's keys from A (middle C) once it has the focus");
    state.addListener (this);
    addAndMakeVisible (keys);
}

StandaloneKeyboard::~StandaloneKeyboard()
{
    state.removeListener (this);
}

void StandaloneKeyboard::resized()
{
    keys.setKeyWidth ((float) getWidth() / (float) whiteKeys);
    keys.setBounds (getLocalBounds());
}

// Called on the message thread (mouse, keys); the collector hands the notes to the audio callback.
void StandaloneKeyboard::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    collector.addMessageToQueue (juce::MidiMessage::noteOn (channel, note, velocity).withTimeStamp (now()));
}

void StandaloneKeyboard::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    collector.addMessageToQueue (juce::MidiMessage::noteOff (channel, note, velocity).withTimeStamp (now()));
}
