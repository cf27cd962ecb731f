/*
 * Builds the plug-in window and keeps it in step with the processor. The controls sit in one
 * child, content, which is laid out at a fixed size; resized() turns the window's width into a
 * scale and applies it to content as a transform. Knob moves reach the parameters through the
 * attachments, while the room and size menus call the processor directly. A timer brings in
 * changes made elsewhere. The applyingScale flag tells resized() whether this code or the user and
 * host set the size, so that sizes set here are not stored a second time.
 */
#include "editor/Kaldro5AudioProcessorEditor.h"
#include "editor/EditorColours.h"

#include "BinaryData.h"
#include "editor/BrowserLauncher.h"
#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "editor/WindowState.h"

#include <cmath>

namespace
{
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
    // These must be set before content gets its first size, because layOut() runs from that size
    // change and content keeps its size afterwards.
    content.onPaint = [this] (juce::Graphics& g) { paintPanels (g); };
    content.onResize = [this] { layOut(); };
    addAndMakeVisible (content);

    // The image cache keys on the resource's address, so reopening the window does not decode it again.
    logoImage.setImage (juce::ImageCache::getFromMemory (BinaryData::vessmorlogo_png, BinaryData::vessmorlogo_pngSize),
                        juce::RectanglePlacement::centred);
    content.addAndMakeVisible (logoImage);

    styleLabel (titleLabel, JucePlugin_Name, 26.0f, juce::Colours::white, juce::Justification::centredLeft);
    // Must follow styleLabel(), which sets a plain font of the same height.
    titleLabel.setFont (juce::FontOptions (26.0f, juce::Font::bold));
    content.addAndMakeVisible (titleLabel);

    websiteButton.setButtonText (hostNameOf (websiteUrl));
    websiteButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    websiteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    websiteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::link));
    websiteButton.setColour (juce::TextButton::textColourOnId, juce::Colour (Palette::link));
    websiteButton.setTitle ("Vessmor's web site");
    websiteButton.setDescription ("Opens " + hostNameOf (websiteUrl) + " in your web browser");
    websiteButton.onClick = [] { openUrlAsync (websiteUrl); };
    websiteButton.setWantsKeyboardFocus (true);
    content.addAndMakeVisible (websiteButton);

    styleRotarySlider (volumeSlider);
    styleRotarySlider (reverbSlider);
    content.addAndMakeVisible (volumeSlider);
    content.addAndMakeVisible (reverbSlider);

    styleLabel (volumeLabel, "Volume", 14.0f, juce::Colour (Palette::caption), juce::Justification::centred);
    styleLabel (reverbLabel, "Reverb", 14.0f, juce::Colour (Palette::caption), juce::Justification::centred);
    content.addAndMakeVisible (volumeLabel);
    content.addAndMakeVisible (reverbLabel);

    // The attachments give the knobs the parameters' ranges, defaults and value texts.
    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, ParameterIds::volumeDb, volumeSlider);
    reverbAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, ParameterIds::reverbMix, reverbSlider);

    volumeSlider.describeValue ("Volume", "dB");
    reverbSlider.describeValue ("Reverb", "%");
    volumeSlider.setTitle ("Volume");
    volumeSlider.setDescription ("The piano's output level, -60 to +12 dB; double-click for -6 dB");
    reverbSlider.setTitle ("Reverb");
    reverbSlider.setDescription ("How much of the room is heard, 0 to 100 %; double-click for none");

    styleLabel (knobMessageLabel, {}, 12.0f, juce::Colour (Palette::highlight), juce::Justification::centred);
    content.addAndMakeVisible (knobMessageLabel);
    // Both knobs write to the one label, so a newer message replaces the older, whichever knob it
    // came from.
    for (auto* knob : { &volumeSlider, &reverbSlider })
        knob->onMessage = [this] (const juce::String& message)
        { knobMessageLabel.setText (message, juce::dontSendNotification); };

    styleLabel (roomLabel, "Room", 14.0f, juce::Colour (Palette::caption), juce::Justification::centredRight);
    content.addAndMakeVisible (roomLabel);
    // ComboBox reserves id 0 for no selection, so ids are the room's number plus 1: room 0 becomes
    // id 1. onChange and timerCallback() rely on the same shift.
    for (const auto room : rooms::allRooms)
        roomBox.addItem (juce::String (std::string (rooms::displayName (room))), (int) room + 1);
    roomBox.setTitle ("Room");
    roomBox.setDescription ("The room the piano plays in, heard as much as the Reverb knob says");
    roomBox.onChange = [this]
    {
        const auto id = roomBox.getSelectedId();
        // Looks the id up among the known rooms instead of casting it, so the 0 of an empty
        // selection matches none and the processor's room stays.
        for (const auto room : rooms::allRooms)
            if ((int) room + 1 == id)
                audioProcessor.setRoom (room);
    };
    content.addAndMakeVisible (roomBox);

    for (const auto percent : offeredScales)
        scaleBox.addItem (juce::String (percent) + " %", percent);
    scaleBox.setTitle ("Window size");
    scaleBox.setDescription ("Scales the whole window, 75 to 200 %; the corner at the bottom right scales it too");
    scaleBox.onChange = [this]
    {
        // A size between the menu's steps is shown as plain text with no id, which getSelectedId()
        // reports as 0; that must not become a scale.
        if (const auto percent = scaleBox.getSelectedId(); percent > 0)
            setWindowScale (percent / 100.0);
    };
    content.addAndMakeVisible (scaleBox);

    content.addAndMakeVisible (touchPanel);
    content.addAndMakeVisible (tuningPanel);
    content.addAndMakeVisible (focusRing);

    // Tab goes in reading order: the header, the knobs, the room, then each panel through its own controls.
    int order = 1;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &websiteButton, &scaleBox, &volumeSlider, &reverbSlider, &roomBox, &touchPanel, &tuningPanel })
        c->setExplicitFocusOrder (order++);
    for (auto* knob : { &volumeSlider, &reverbSlider })
        knob->setWantsKeyboardFocus (true);

    // Runs once by hand to select the room before the window appears. The width is still 0 here,
    // so the scale part of the callback is skipped.
    timerCallback();

    // Last: the size change runs resized(), which needs every child in place. Then the corner and the
    // host's frame may scale it, at fixed proportions from 75 % to 200 %.
    {
        // With no kept scale the window opens at 1.0, 640 x 680. The flag keeps resized() from
        // storing that, so merely opening the window does not give the project a scale of its own.
        const juce::ScopedValueSetter<bool> own (applyingScale, true);
        const auto scale = audioProcessor.getWindowScale().value_or (1.0);
        setSize (juce::roundToInt (layoutWidth * scale), juce::roundToInt (layoutHeight * scale));

        setResizable (true, true);
        setResizeLimits (juce::roundToInt (layoutWidth * windowstate::smallestScale),
                         juce::roundToInt (layoutHeight * windowstate::smallestScale),
                         juce::roundToInt (layoutWidth * windowstate::largestScale),
                         juce::roundToInt (layoutHeight * windowstate::largestScale));
        if (auto* limits = getConstrainer())
            limits->setFixedAspectRatio ((double) layoutWidth / layoutHeight);
    }

    startTimerHz (4);
}

Kaldro5AudioProcessorEditor::~Kaldro5AudioProcessorEditor() = default;

void Kaldro5AudioProcessorEditor::setWindowScale (double scale)
{
    scale = juce::jlimit (windowstate::smallestScale, windowstate::largestScale, scale);
    // Stored exactly before the resize, which rounds to whole pixels: 1.333 gives a width of 853,
    // and reading that back would give 1.3328. The flag stops resized() from overwriting the exact
    // value with that one.
    audioProcessor.setWindowScale (scale);

    const juce::ScopedValueSetter<bool> own (applyingScale, true);
    setSize (juce::roundToInt (layoutWidth * scale), juce::roundToInt (layoutHeight * scale));
}

void Kaldro5AudioProcessorEditor::showScale()
{
    // The scale read back from the width is rounded to a whole percent before the lookup: 853
    // pixels give 133.28, shown as 133 % in text since the menu has no such entry; 800 give 125,
    // which is selected.
    const auto percent = juce::roundToInt (getWindowScale() * 100.0);
    bool offered = false;
    for (const auto p : offeredScales)
        offered = offered || p == percent;

    if (offered)
        scaleBox.setSelectedId (percent, juce::dontSendNotification);
    else
        scaleBox.setText (juce::String (percent) + " %", juce::dontSendNotification);
}

// Follows what changes elsewhere: a restored project's room and window size.
void Kaldro5AudioProcessorEditor::timerCallback()
{
    // Setting it quietly keeps onChange from sending the room back to the processor. The
    // comparison avoids touching the menu on ticks where nothing changed.
    if (const auto id = (int) audioProcessor.getRoom() + 1; roomBox.getSelectedId() != id)
        roomBox.setSelectedId (id, juce::dontSendNotification);

    // Rounding the width to a whole pixel shifts the scale by at most 0.5 / 640, about 0.0008. The
    // 0.005 margin lies above that, so the window is not resized again on later ticks for a
    // difference it cannot remove.
    if (const auto kept = audioProcessor.getWindowScale();
        kept.has_value() && getWidth() > 0 && std::abs (*kept - getWindowScale()) > 0.005)
    {
        const juce::ScopedValueSetter<bool> own (applyingScale, true);
        setSize (juce::roundToInt (layoutWidth * *kept), juce::roundToInt (layoutHeight * *kept));
    }
}

//==============================================================================
void Kaldro5AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void Kaldro5AudioProcessorEditor::paintPanels (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    const auto w = content.getWidth();
    const auto h = content.getHeight();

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
    // At the layout's 640 x 680 the inner area is 592 x 632, the header 120 high and the rest 512,
    // so the controls panel starts at 24 + 120 + 72 = 216 and is 134 high, ending at 350. layOut()
    // places the knobs by numbers of its own, so a change to either needs the other to follow.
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
    // The layout keeps its own size; the window's scale is a transform of all of it, so every component
    // stands at the scale times its place and text is drawn at the scaled size, not stretched.
    const auto scale = (float) getWindowScale();
    // Once content has this size, setting it again changes nothing and layOut() does not run; a
    // later resize alters the transform alone.
    content.setBounds (0, 0, layoutWidth, layoutHeight);
    content.setTransform (juce::AffineTransform::scale (scale));

    // Reached with the flag clear when the user drags the corner or the host sets the size, and
    // then the size counts as a choice to keep.
    if (! applyingScale && getWidth() > 0)
        audioProcessor.setWindowScale (scale);

    showScale();
}

void Kaldro5AudioProcessorEditor::layOut()
{
    // The framework's rectangle operations clamp every strip at zero, which keeps the layout sane at
    // any size even though the layout keeps one.
    auto area = content.getLocalBounds().reduced (24);

    auto header = area.removeFromTop (104);
    logoImage.setBounds (header.removeFromLeft (130).withSizeKeepingCentre (112, 94));
    header.removeFromLeft (8);
    titleLabel.setBounds (header.removeFromTop (38));
    auto linkRow = header.removeFromTop (26);
    websiteButton.setBounds (linkRow.removeFromLeft (150));
    scaleBox.setBounds (linkRow.removeFromRight (96).reduced (0, 1));

    // The room sits in the gap above the controls panel, over the Reverb knob's column.
    auto gap = area.removeFromTop (90);

    auto controls = area.removeFromTop (126).reduced (18, 4);
    // controls is 556 wide here, so the halves get 278 and, less 18 on both sides, 242. The left
    // half has already been cut away when the right one is taken from what remains.
    auto left = controls.removeFromLeft (controls.getWidth() / 2).reduced (18, 0);
    auto right = controls.reduced (18, 0);

    // The row borrows its x and width from the right-hand column, so the columns must be computed
    // first. It spans 184 to 210, with 8 left below it in the gap.
    auto roomRow = gap.removeFromBottom (34).removeFromTop (26).withX (right.getX()).withWidth (right.getWidth());
    roomLabel.setBounds (roomRow.removeFromLeft (56));
    roomRow.removeFromLeft (6);
    roomBox.setBounds (roomRow);

    volumeSlider.setBounds (left.removeFromTop (88));
    volumeLabel.setBounds (left.removeFromTop (24));
    reverbSlider.setBounds (right.removeFromTop (88));
    reverbLabel.setBounds (right.removeFromTop (24));
    // Below the captions, still inside the controls panel.
    knobMessageLabel.setBounds (left.getX(), left.getY(), juce::jmax (0, right.getRight() - left.getX()), 14);

    // The lower part: 18 below the controls panel, two panels side by side with 8 between them, the touch
    // on the left and the tuning on the right. Their feet stay above the standalone application's notice
    // (32 + 56 from the foot).
    area.removeFromTop (18);
    auto lower = area.removeFromTop (216);
    // The width is measured before the strip is removed: (592 - 8) / 2 gives both panels 292.
    touchPanel.setBounds (lower.removeFromLeft ((lower.getWidth() - 8) / 2));
    lower.removeFromLeft (8);
    tuningPanel.setBounds (lower);

    // The ring covers content from its origin, so the coordinates it works out relative to content
    // are its own too.
    focusRing.setBounds (content.getLocalBounds());
}
