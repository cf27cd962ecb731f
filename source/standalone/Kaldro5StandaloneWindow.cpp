/*
 * Extends the framework's standalone window with a notice, a keyboard strip, and its own Options
 * menu and save and load steps. getContentComponentBorder() is what the layout hangs on:
 * showKeyboard() changes the flag it reads and asks for a new size, and resized() places both
 * extra components from that same border. Menu choices and file choosers answer later, after the
 * method that opened them has returned, so the chooser and the message box are held as members.
 * The settings object remembers the keyboard's visibility and the last state file.
 */
#include "standalone/Kaldro5StandaloneWindow.h"

#include "standalone/SavedStateFile.h"

namespace
{
constexpr bool openEveryMidiInput = true;
const char* const keyboardSetting = "showKeyboard";
// The framework's getLastFile() reads this same key, so the name must stay as it is for the
// choosers to open at the file last used.
const char* const lastStateSetting = "lastStateFile";

enum MenuItem
{
    // Ids start at 1 because a popup menu reports 0 when it is dismissed without a choice.
    audioSettings = 1,
    saveStateItem,
    loadStateItem,
    resetState,
    toggleKeyboard
};
} // namespace

// The base class comes first because it makes the pluginHolder, whose device manager and MIDI
// collector the notice and the keyboard refer to. The `false` leaves the settings with the caller.
// Any layout done during the base constructor uses the base's own border and resized(), since the
// overrides are not yet in effect, so the body ends with showKeyboard(), which lays the window out
// again.
Kaldro5StandaloneWindow::Kaldro5StandaloneWindow (juce::PropertySet& settings)
    : juce::StandaloneFilterWindow (
        JucePlugin_Name,
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), &settings,
        false, {}, nullptr, {}, openEveryMidiInput),
      appSettings (settings),
      noDeviceNotice (getDeviceManager()),
      keyboard (pluginHolder->player.getMidiMessageCollector())
{
    // Siblings of the content (the window's own children are the framework's business otherwise), so
    // the editor keeps its size: the notice over the empty lower part of its panel, the keyboard below it.
    juce::Component::addChildComponent (noDeviceNotice);
    juce::Component::addChildComponent (keyboard);
    // Without a stored value, as on a first run, the keyboard is shown.
    showKeyboard (settings.getBoolValue (keyboardSetting, true));
}

juce::BorderSize<int> Kaldro5StandaloneWindow::getContentComponentBorder() const
{
    // The keyboard's strip belongs to the frame, so the window's constrainer keeps the editor's own
    // proportions when the window is resized.
    auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    if (keyboardShown)
        border.setBottom (border.getBottom() + StandaloneKeyboard::preferredHeight);
    return border;
}

void Kaldro5StandaloneWindow::showKeyboard (bool shouldShow)
{
    // Set before any resizing, because getContentComponentBorder() reads it to decide whether the
    // strip is part of the frame.
    keyboardShown = shouldShow;
    appSettings.setValue (keyboardSetting, shouldShow);
    keyboard.setVisible (shouldShow);

    // Keeps the editor at its present size and lets the window take up the difference: it becomes
    // 72 pixels taller when the strip appears and shorter by as much when it goes.
    if (auto* content = getContentComponent())
        setContentComponentSize (content->getWidth(), content->getHeight());

    // A component is told of a resize only when its size changes, so this call places the notice
    // and the keyboard even when the step above changed nothing or there was no content.
    resized();
}

void Kaldro5StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();

    // The space left to the editor; the keyboard's strip, when shown, is already taken off.
    auto area = getContentComponentBorder().subtractedFrom (getLocalBounds());
    // Inset 40 at each side and lifted 32 from the bottom: in an area 300 high starting at 0, the
    // notice runs from 212 to 268.
    noDeviceNotice.setBounds (
        area.reduced (40, 0).withTrimmedBottom (32).removeFromBottom (NoAudioDeviceNotice::preferredHeight));
    // Starts where the editor's area ends, which is the extra border reserved for it. While the
    // keyboard is hidden no such border exists, and these bounds are not seen.
    keyboard.setBounds (area.getX(), area.getBottom(), area.getWidth(), StandaloneKeyboard::preferredHeight);

    // Resetting the state in the Options menu puts a new content component on top.
    noDeviceNotice.toFront (false);
}

// Overrides the framework's answer to its Options button, so this menu appears in place of the
// built-in one.
void Kaldro5StandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettings, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveStateItem, "Save current state...");
    menu.addItem (loadStateItem, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetState, "Reset to default state");
    menu.addSeparator();
    // The last two arguments are enabled and ticked: the item can be chosen at all times, and its
    // tick follows the current state.
    menu.addItem (toggleKeyboard, "Show the keyboard", true, keyboardShown);

    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<Kaldro5StandaloneWindow> (this)] (int chosen)
                        {
                            // The window may be closed while the menu is still open; the
                            // SafePointer is then null.
                            if (safe == nullptr)
                                return;
                            switch (chosen)
                            {
                                case audioSettings: safe->pluginHolder->showAudioSettingsDialog(); break;
                                case saveStateItem: safe->saveState(); break;
                                case loadStateItem: safe->loadState(); break;
                                case resetState: safe->resetToDefaultState(); break;
                                case toggleKeyboard: safe->showKeyboard (! safe->keyboardShown); break;
                                default: break;
                            }
                        });
}

void Kaldro5StandaloneWindow::tell (const juce::String& title, const juce::String& message)
{
    // The returned object closes its box when it is destroyed, so it has to outlive this call.
    // Assigning a new one closes a message still on show.
    messageBox = juce::AlertWindow::showScopedAsync (
        juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, title, message), nullptr);
}

void Kaldro5StandaloneWindow::saveState()
{
    // The chooser must live until its callback has run. As a member it goes with the window and
    // drops its callback then, which is why the callback can use `this` directly.
    chooser = std::make_unique<juce::FileChooser> ("Save current state", pluginHolder->getLastFile(),
                                                   savedstatefile::pattern());
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& fc)
                          {
                              // An empty result means the chooser was cancelled.
                              if (fc.getResult() == juce::File())
                                  return;

                              const auto file = savedstatefile::withExtension (fc.getResult());

                              juce::MemoryBlock data;
                              pluginHolder->processor->getStateInformation (data);

                              // The data goes to a temporary file that then takes the target's
                              // place, so a write that fails partway leaves an existing file as it
                              // was.
                              if (! file.replaceWithData (data.getData(), data.getSize()))
                              {
                                  tell ("Not saved",
                                        "The state could not be written to " + file.getFullPathName() + ".");
                                  return;
                              }

                              // Recorded only once the file is written, so a failed save does not
                              // become the last file.
                              appSettings.setValue (lastStateSetting, file.getFullPathName());
                          });
}

void Kaldro5StandaloneWindow::loadState()
{
    chooser = std::make_unique<juce::FileChooser> ("Load a saved state", pluginHolder->getLastFile(),
                                                   savedstatefile::pattern());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              if (file == juce::File())
                                  return;

                              juce::MemoryBlock data;
                              // Reading and checking both come before the processor is touched;
                              // this order is what makes "Nothing was changed" true in the two
                              // messages.
                              if (! file.loadFileAsData (data))
                              {
                                  tell ("Not loaded", file.getFileName() + " could not be read. Nothing was changed.");
                                  return;
                              }

                              if (! savedstatefile::isSavedState (data))
                              {
                                  tell ("Not a saved state",
                                        file.getFileName() + " is not a state saved by " + JucePlugin_Name
                                            + ". Nothing was changed.");
                                  return;
                              }

                              pluginHolder->processor->setStateInformation (data.getData(), (int) data.getSize());
                              // Reached only by a file that passed both checks, so a refused one
                              // is not remembered.
                              appSettings.setValue (lastStateSetting, file.getFullPathName());
                          });
}
