#include "standalone/Kaldro5StandaloneWindow.h"

namespace
{
constexpr bool openEveryMidiInput = true;
} // namespace

Kaldro5StandaloneWindow::Kaldro5StandaloneWindow (juce::PropertySet& settings)
    : juce::StandaloneFilterWindow (
        JucePlugin_Name,
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), &settings,
        false, {}, nullptr, {}, openEveryMidiInput),
      noDeviceNotice (getDeviceManager())
{
    // A sibling of the content (the window's own children are the framework's business otherwise), so
    // the editor keeps its size and the notice lies over the empty lower part of its panel.
    juce::Component::addChildComponent (noDeviceNotice);
    resized();
}

void Kaldro5StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();

    auto area = getContentComponentBorder().subtractedFrom (getLocalBounds());
    noDeviceNotice.setBounds (
        area.reduced (40, 0).withTrimmedBottom (32).removeFromBottom (NoAudioDeviceNotice::preferredHeight));
    // Resetting the state in the Options menu puts a new content component on top.
    noDeviceNotice.toFront (false);
}
