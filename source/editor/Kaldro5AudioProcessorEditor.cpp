#include "editor/Kaldro5AudioProcessorEditor.h"
#include "editor/EditorColours.h"

#include "BinaryData.h"
#include "editor/BrowserLauncher.h"
#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"

namespace
{
constexpr int editorWidth = 640;
constexpr int editorHeight = 680;

namespace Palette
{
using namespace editorcolours;
constexpr juce::uint32 outerOutline = outline;
constexpr juce::uint32 knobFill = accent;
constexpr juce::uint32 knobThumb = highlight;
constexpr juce::uint32 valueBoxText = text;
} // namespace Palette

juce::String hostNameOf (const juce::String& address)
{
    return juce::URL (address).getDomain();
}
} // namespace

//==============================================================================
void styleLabel (juce::Label& label, const juce::String& text, float height, juce::Colour colour,
                 juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (juce::FontOptions (height, juce::Font::plain));
}

void styleRotarySlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 84, 22);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (Palette::knobFill));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (Palette::knobThumb));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::valueBoxText));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (Palette::valueBoxBackground));
}

void openUrlAsync (juce::String url)
{
    juce::MessageManager::callAsync (
        [url]
        {
            if (url.isNotEmpty())
                BrowserLauncher::launch (juce::URL (url));
        });
}

//==============================================================================
Kaldro5AudioProcessorEditor::Kaldro5AudioProcessorEditor (Kaldro5AudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      audioProcessor (owner),
      touchPanel (owner.getTouch()),
      tuningPanel (owner.tuningControl)
{
    // The image cache keys on the resource's address, so reopening the window does not decode it again.
    logoImage.setImage (juce::ImageCache::getFromMemory (BinaryData::vessmorlogo_png, BinaryData::vessmorlogo_pngSize),
                        juce::RectanglePlacement::centred);
    addAndMakeVisible (logoImage);

    styleLabel (titleLabel, JucePlugin_Name, 26.0f, juce::Colours::white, juce::Justification::centredLeft);
    titleLabel.setFont (juce::FontOptions (26.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    websiteButton.setButtonText (hostNameOf (websiteUrl));
    websiteButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    websiteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    websiteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::link));
    websiteButton.setColour (juce::TextButton::textColourOnId, juce::Colour (Palette::link));
    websiteButton.onClick = [] { openUrlAsync (websiteUrl); };
    addAndMakeVisible (websiteButton);

    styleRotarySlider (volumeSlider);
    styleRotarySlider (reverbSlider);
    addAndMakeVisible (volumeSlider);
    addAndMakeVisible (reverbSlider);

    styleLabel (volumeLabel, "Volume", 14.0f, juce::Colour (Palette::caption), juce::Justification::centred);
    styleLabel (reverbLabel, "Reverb", 14.0f, juce::Colour (Palette::caption), juce::Justification::centred);
    addAndMakeVisible (volumeLabel);
    addAndMakeVisible (reverbLabel);

    // The attachments give the knobs the parameters' ranges, defaults and value texts.
    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, ParameterIds::volumeDb, volumeSlider);
    reverbAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, ParameterIds::reverbMix, reverbSlider);

    addAndMakeVisible (touchPanel);
    addAndMakeVisible (tuningPanel);

    // Last: the size change runs resized(), which needs every child in place.
    setSize (editorWidth, editorHeight);
}

Kaldro5AudioProcessorEditor::~Kaldro5AudioProcessorEditor() = default;

//==============================================================================
void Kaldro5AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    const auto w = getWidth();
    const auto h = getHeight();

    // Sizes are clamped as integers first, so no panel ever gets a negative extent.
    const auto outerWidth = juce::jmax (0, w - 28);
    const auto outerHeight = juce::jmax (0, h - 28);
    const juce::Rectangle<float> outer (14.0f, 14.0f, (float) outerWidth, (float) outerHeight);

    g.setColour (juce::Colour (Palette::outerPanel));
    g.fillRoundedRectangle (outer, 8.0f);
    g.setColour (juce::Colour (Palette::outerOutline));
    g.drawRoundedRectangle (outer, 8.0f, 1.0f);

    const auto innerWidth = juce::jmax (0, outerWidth - 20);
    const auto innerHeight = juce::jmax (0, outerHeight - 20);
    const auto headerHeight = juce::jmin (innerHeight, 120);
    const auto belowHeader = innerHeight - headerHeight;
    const auto controlsTop = 24 + headerHeight + juce::jmin (belowHeader, 72);
    const auto controlsHeight = juce::jmin (juce::jmax (belowHeader - 72, 0), 134);

    g.setColour (juce::Colour (Palette::innerPanel));
    g.fillRoundedRectangle (juce::Rectangle<int> (24, 24, innerWidth, headerHeight).toFloat(), 6.0f);
    g.fillRoundedRectangle (juce::Rectangle<int> (24, controlsTop, innerWidth, controlsHeight).toFloat(), 6.0f);
}

void Kaldro5AudioProcessorEditor::resized()
{
    // The framework's rectangle operations clamp every strip at zero, which keeps the layout sane at
    // any size even though the window is fixed.
    auto area = getLocalBounds().reduced (24);

    auto header = area.removeFromTop (104);
    logoImage.setBounds (header.removeFromLeft (130).withSizeKeepingCentre (112, 94));
    header.removeFromLeft (8);
    titleLabel.setBounds (header.removeFromTop (38));
    websiteButton.setBounds (header.removeFromTop (26).removeFromLeft (150));

    area.removeFromTop (90);
    auto controls = area.removeFromTop (126).reduced (18, 4);
    auto left = controls.removeFromLeft (controls.getWidth() / 2).reduced (18, 0);
    auto right = controls.reduced (18, 0);

    volumeSlider.setBounds (left.removeFromTop (88));
    volumeLabel.setBounds (left.removeFromTop (24));
    reverbSlider.setBounds (right.removeFromTop (88));
    reverbLabel.setBounds (right.removeFromTop (24));

    // The lower part: 18 below the controls panel, two panels side by side with 8 between them, the touch
    // on the left and the tuning on the right. Their feet stay above the standalone application's notice
    // (32 + 56 from the foot).
    area.removeFromTop (18);
    auto lower = area.removeFromTop (216);
    touchPanel.setBounds (lower.removeFromLeft ((lower.getWidth() - 8) / 2));
    lower.removeFromLeft (8);
    tuningPanel.setBounds (lower);
}
