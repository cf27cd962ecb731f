/*
 * Shows or hides itself by asking the device manager for its current device, at construction and
 * again on each change message, and paints a fixed two-line text in a rounded frame.
 */
#include "standalone/NoAudioDeviceNotice.h"

namespace
{
const juce::Colour ground { 0xff2b2412 };
const juce::Colour edge { 0xffe8b04a };
const juce::Colour text { 0xfff4dca8 };
} // namespace

NoAudioDeviceNotice::NoAudioDeviceNotice (juce::AudioDeviceManager& devices) : deviceManager (devices)
{
    // Clicks pass through to the editor it lies over.
    setInterceptsMouseClicks (false, false);
    deviceManager.addChangeListener (this);
    // Change messages report only later changes, so the state at construction is read here.
    showWhileNoDeviceIsOpen();
}

NoAudioDeviceNotice::~NoAudioDeviceNotice()
{
    deviceManager.removeChangeListener (this);
}

void NoAudioDeviceNotice::paint (juce::Graphics& g)
{
    // Half of the 2-pixel outline falls outside its path; the 1-pixel inset keeps it within the
    // bounds.
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (ground);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (edge);
    g.drawRoundedRectangle (area, 6.0f, 2.0f);

    g.setColour (text);
    g.setFont (juce::FontOptions (14.0f));
    g.drawFittedText ("No audio device is open, so nothing will sound.\n"
                      "Connect one, or choose one under Options > Audio/MIDI Settings.",
                      getLocalBounds().reduced (12, 6), juce::Justification::centred, 2);
}

void NoAudioDeviceNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showWhileNoDeviceIsOpen();
}

void NoAudioDeviceNotice::showWhileNoDeviceIsOpen()
{
    setVisible (deviceManager.getCurrentAudioDevice() == nullptr);
}
