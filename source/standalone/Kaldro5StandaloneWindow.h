#pragma once

#include "standalone/NoAudioDeviceNotice.h"
#include "standalone/StandaloneKeyboard.h"

// The framework's window header includes nothing of what it uses.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The framework's standalone window (the editor, resized only at its own fixed proportions, and the
    audio/MIDI settings) with choices of ours: every MIDI input is opened as it appears, so a keyboard
    plugged in plays at once; a notice says so when no audio device is open; a playable keyboard lies
    under the instrument (shown or hidden from the Options menu, remembered); saved states are files with
    their own extension, and a file that is not one is refused with a word and changes nothing.
*/
class Kaldro5StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    /** settings (not owned) holds the device choices and the instrument's state between runs. */
    explicit Kaldro5StandaloneWindow (juce::PropertySet& settings);

    void resized() override;
    juce::BorderSize<int> getContentComponentBorder() const override;

    void showKeyboard (bool shouldShow);
    bool isKeyboardShown() const noexcept { return keyboardShown; }

private:
    void buttonClicked (juce::Button*) override;
    void saveState();
    void loadState();
    void tell (const juce::String& title, const juce::String& message);

    juce::PropertySet& appSettings;
    NoAudioDeviceNotice noDeviceNotice;
    StandaloneKeyboard keyboard;
    bool keyboardShown = true;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::ScopedMessageBox messageBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kaldro5StandaloneWindow)
};
