#pragma once

#include "editor/TouchPanel.h"
#include "editor/TuningPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class Kaldro5AudioProcessor;

/** The maker's web address, opened by the link under the title. */
inline constexpr const char* websiteUrl = "https://www.vessmor.com";

/** The plug-in window: the maker's logo, the product title, the web link, the Volume and Reverb knobs
    bound to the processor's parameters, and below them the Touch and Tuning panels (whose timers run
    while the window is open). Fixed size.
*/
class Kaldro5AudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit Kaldro5AudioProcessorEditor (Kaldro5AudioProcessor& owner);
    ~Kaldro5AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Kaldro5AudioProcessor& audioProcessor;

    juce::ImageComponent logoImage;
    juce::Label titleLabel;
    juce::TextButton websiteButton;
    juce::Slider volumeSlider;
    juce::Slider reverbSlider;
    juce::Label volumeLabel;
    juce::Label reverbLabel;

    // Declared after the sliders so that they are destroyed first: an attachment never outlives its slider.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> reverbAttachment;

    // In the left half of the window's lower part, below the controls panel.
    TouchPanel touchPanel;
    // In the right half of the window's lower part.
    TuningPanel tuningPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kaldro5AudioProcessorEditor)
};

void styleLabel (juce::Label& label, const juce::String& text, float height, juce::Colour colour,
                 juce::Justification justification);

void styleRotarySlider (juce::Slider& slider);

/** Posts the opening of the address to the message thread and returns at once. The posted call owns its
    copy of the address and does not refer to any editor, so it may run after the window has closed. An
    empty address opens nothing.
*/
void openUrlAsync (juce::String url);
