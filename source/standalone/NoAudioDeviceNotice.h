#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A banner in the standalone window, visible while no audio device is open (a machine without a sound
    card, a device unplugged, or none chosen), so that silence has an explanation. It follows the device
    manager: choosing a device in the audio settings hides it. Message thread only.
*/
class NoAudioDeviceNotice final
    : public juce::Component
    , private juce::ChangeListener
{
public:
    explicit NoAudioDeviceNotice (juce::AudioDeviceManager& devices);
    ~NoAudioDeviceNotice() override;

    void paint (juce::Graphics& g) override;

    static constexpr int preferredHeight = 56;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showWhileNoDeviceIsOpen();

    juce::AudioDeviceManager& deviceManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoAudioDeviceNotice)
};
