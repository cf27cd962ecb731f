#pragma once

#include "editor/CheckedSlider.h"
#include "editor/FocusRing.h"
#include "editor/TouchPanel.h"
#include "editor/TuningPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Kaldro5AudioProcessor;

/** The maker's web address, opened by the link under the title. */
inline constexpr const char* websiteUrl = "https://www.vessmor.com";

/** The plug-in window: the maker's logo, the product title, the web link and the window's size, the
    Volume and Reverb knobs bound to the processor's parameters with the room beside the Reverb, and below
    them the Touch and Tuning panels (whose timers run while the window is open).

    Everything is laid out once at 640 x 680 and scaled as a whole (75 % to 200 %, by the size menu or the
    corner, at fixed proportions); the host's or desktop's own scale comes on top, as the framework gives it.
*/
class Kaldro5AudioProcessorEditor final
    : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    explicit Kaldro5AudioProcessorEditor (Kaldro5AudioProcessor& owner);
    ~Kaldro5AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The size everything is laid out at, before scaling. */
    static constexpr int layoutWidth = 640, layoutHeight = 680;

    /** The window's own scale (1 at 640 x 680). */
    double getWindowScale() const noexcept { return (double) getWidth() / layoutWidth; }

    /** Scales the window, held to 75 % to 200 %, and keeps the choice with the project. */
    void setWindowScale (double scale);

    /** The scales the size menu offers, in percent. */
    static constexpr int offeredScales[] = { 75, 100, 125, 150, 175, 200 };

    /** The layout at its own size, painted with the window's panels; the window scales it as a whole. */
    class Layout final : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> onPaint;
        std::function<void()> onResize;

        void paint (juce::Graphics& g) override
        {
            if (onPaint != nullptr)
                onPaint (g);
        }
        void resized() override
        {
            if (onResize != nullptr)
                onResize();
        }
    };

    Kaldro5AudioProcessor& audioProcessor;

    Layout content;

    juce::ImageComponent logoImage;
    juce::Label titleLabel;
    juce::TextButton websiteButton;
    CheckedSlider volumeSlider;
    CheckedSlider reverbSlider;
    juce::Label volumeLabel;
    juce::Label reverbLabel;

    // Declared after the sliders so that they are destroyed first: an attachment never outlives its slider.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> reverbAttachment;

    // Why a value typed into a knob's box was refused or held to its range.
    juce::Label knobMessageLabel;

    // The room the output plays in, above the Reverb knob.
    juce::Label roomLabel;
    juce::ComboBox roomBox;

    // The window's size, at the right of the header.
    juce::ComboBox scaleBox;

    // In the left half of the window's lower part, below the controls panel.
    TouchPanel touchPanel;
    // In the right half of the window's lower part.
    TuningPanel tuningPanel;

    // Last, so that it draws above every control.
    FocusRing focusRing { content };

private:
    void timerCallback() override;
    void layOut();
    void paintPanels (juce::Graphics& g);
    void showScale();

    bool applyingScale = false;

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
