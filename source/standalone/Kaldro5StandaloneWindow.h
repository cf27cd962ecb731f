#pragma once

#include "standalone/NoAudioDeviceNotice.h"

// The framework's window header includes nothing of what it uses.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The framework's standalone window (the editor, its Options menu with the audio/MIDI settings, state
    files and reset) with two choices of ours: every MIDI input is opened as it appears, so a keyboard
    plugged in plays at once, and a notice says so when no audio device is open.
*/
class Kaldro5StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    /** settings (not owned) holds the device choices and the instrument's state between runs. */
    explicit Kaldro5StandaloneWindow (juce::PropertySet& settings);

    void resized() override;

private:
    NoAudioDeviceNotice noDeviceNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kaldro5StandaloneWindow)
};
