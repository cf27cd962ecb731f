#include "editor/TouchPanel.h"
#include "editor/EditorColours.h"

#include "touch/TouchResponse.h"

namespace
{
namespace Palette
{
using namespace editorcolours;
constexpr juce::uint32 panel = innerPanel;
constexpr juce::uint32 curve = accent;
constexpr juce::uint32 mark = highlight;
constexpr juce::uint32 grid = outline;
constexpr juce::uint32 ground = valueBoxBackground;
} // namespace Palette

constexpr int refreshHz = 30;

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colour (Palette::caption));
    label.setFont (juce::FontOptions (13.0f, juce::Font::plain));
}

void styleSetting (juce::Slider& slider, double low, double high, double step, const juce::String& title,
                   const juce::String& description)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 20);
    slider.setRange (low, high, step);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (Palette::curve));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (Palette::mark));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::text));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (Palette::ground));
    slider.setTitle (title);
    slider.setDescription (description);
    slider.setWantsKeyboardFocus (true);
}
} // namespace

TouchPanel::TouchPanel (TouchResponse& touchToShow) : touch (touchToShow)
{
    setTitle ("Touch");
    setDescription ("The velocity curve: how the velocities your keyboard sends become the piano's");
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    titleLabel.setText ("Touch", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::caption));
    titleLabel.setFont (juce::FontOptions (14.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    for (int i = 0; i < (int) touch::namedCurves.size(); ++i)
        curveBox.addItem (touch::namedCurves[(size_t) i].name, i + 1);
    curveBox.setTextWhenNothingSelected ("Custom");
    curveBox.setTitle ("Touch curve");
    curveBox.setDescription ("A named curve sets softest, hardest and shape at once");
    curveBox.onChange = [this]
    {
        const auto index = curveBox.getSelectedId() - 1;
        if (index >= 0 && index < (int) touch::namedCurves.size())
        {
            touch.setSettings (touch::namedCurves[(size_t) index].settings);
            showSettings (touch.getSettings());
        }
    };
    addAndMakeVisible (curveBox);

    styleCaption (softestLabel, "Softest");
    styleCaption (hardestLabel, "Hardest");
    styleCaption (shapeLabel, "Shape");
    styleSetting (softestSlider, touch::lowestVelocity, touch::highestVelocity - 1, 1.0, "Softest velocity",
                  "The velocity your softest touch sends: it and anything below play the piano's softest");
    styleSetting (hardestSlider, touch::lowestVelocity + 1, touch::highestVelocity, 1.0, "Hardest velocity",
                  "The velocity your hardest touch sends: it and anything above play the piano's loudest");
    styleSetting (shapeSlider, touch::lowestShape, touch::highestShape, 0.01, "Touch shape",
                  "Above zero the middle of your range plays louder, below zero softer");

    for (auto* label : { &softestLabel, &hardestLabel, &shapeLabel })
        addAndMakeVisible (*label);

    for (auto* slider : { &softestSlider, &hardestSlider, &shapeSlider })
    {
        slider->onValueChange = [this] { settingChanged(); };
        addAndMakeVisible (*slider);
    }

    calibrateButton.setButtonText ("Calibrate");
    calibrateButton.setClickingTogglesState (true);
    calibrateButton.setTitle ("Calibrate touch");
    calibrateButton.setDescription ("While on, play as softly and as hard as you will: your range becomes the piano's "
                                    "whole range. Turn it off to keep it");
    calibrateButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::curve));
    calibrateButton.onClick = [this]
    {
        if (calibrateButton.getToggleState())
            touch.startCalibrating();
        else
            touch.stopCalibrating();

        showSettings (touch.getSettings());
    };
    addAndMakeVisible (calibrateButton);

    // Tab order: the named curves, the three settings, Calibrate.
    int order = 1;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &curveBox, &softestSlider, &hardestSlider,
                                                                        &shapeSlider, &calibrateButton })
        c->setExplicitFocusOrder (order++);

    // Velocities received before the window opened are old news.
    std::array<int, TouchResponse::ringSize> stale {};
    touch.readReceived (stale.data(), (int) stale.size());

    showSettings (touch.getSettings());
    startTimerHz (refreshHz);
}

TouchPanel::~TouchPanel()
{
    stopTimer();

    // A calibration nobody can see or end would go on bending the curve: closing the window ends it, and
    // keeps what it found, as pressing Calibrate again does.
    if (touch.isCalibrating())
        touch.stopCalibrating();
}

void TouchPanel::showSettings (const touch::TouchSettings& settings)
{
    shown = settings;
    softestSlider.setValue (settings.softest, juce::dontSendNotification);
    hardestSlider.setValue (settings.hardest, juce::dontSendNotification);
    shapeSlider.setValue (settings.shape, juce::dontSendNotification);

    int named = 0;
    for (int i = 0; i < (int) touch::namedCurves.size(); ++i)
        if (touch::namedCurves[(size_t) i].settings == settings)
            named = i + 1;
    curveBox.setSelectedId (named, juce::dontSendNotification);

    const auto calibrating = touch.isCalibrating();
    calibrateButton.setToggleState (calibrating, juce::dontSendNotification);
    for (auto* slider : { &softestSlider, &hardestSlider, &shapeSlider })
        slider->setEnabled (! calibrating);
    curveBox.setEnabled (! calibrating);

    repaint (graphBounds);
}

void TouchPanel::settingChanged()
{
    auto softest = juce::roundToInt (softestSlider.getValue());
    auto hardest = juce::roundToInt (hardestSlider.getValue());

    // Moving one past the other pushes the other along, so there is always a range.
    if (hardest <= softest)
    {
        if (hardestSlider.isMouseButtonDown() || hardestSlider.hasKeyboardFocus (true))
            softest = juce::jmax (touch::lowestVelocity, hardest - 1);
        else
            hardest = juce::jmin (touch::highestVelocity, softest + 1);
    }

    touch.setSettings (touch::makeSettings (softest, hardest, shapeSlider.getValue()));
    showSettings (touch.getSettings());
}

void TouchPanel::timerCallback()
{
    std::array<int, TouchResponse::ringSize> received {};
    const auto count = touch.readReceived (received.data(), (int) received.size());

    for (int i = 0; i < count; ++i)
    {
        marks[(size_t) nextMark] = received[(size_t) i];
        nextMark = (nextMark + 1) % numMarks;
        numMarked = juce::jmin (numMarks, numMarked + 1);
    }

    if (const auto settings = touch.getSettings();
        settings != shown || calibrateButton.getToggleState() != touch.isCalibrating())
        showSettings (settings);
    else if (count > 0)
        repaint (graphBounds);
}

void TouchPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::panel));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto graph = graphBounds.toFloat();
    g.setColour (juce::Colour (Palette::ground));
    g.fillRect (graph);
    g.setColour (juce::Colour (Palette::grid));
    g.drawRect (graph, 1.0f);
    g.drawLine (graph.getX(), graph.getBottom(), graph.getRight(), graph.getY(), 1.0f); // as received

    // Received velocity across, played velocity up, both 1 to 127.
    const auto at = [graph] (double received, double played)
    {
        return juce::Point<float> (graph.getX() + (float) ((received - 1.0) / 126.0) * graph.getWidth(),
                                   graph.getBottom() - (float) ((played - 1.0) / 126.0) * graph.getHeight());
    };

    juce::Path curve;
    curve.startNewSubPath (at (1.0, touch::playedVelocity (shown, 1.0)));
    for (int v = 2; v <= touch::highestVelocity; ++v)
        curve.lineTo (at (v, touch::playedVelocity (shown, v)));
    g.setColour (juce::Colour (Palette::curve));
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    // The newest mark brightest.
    for (int i = 0; i < numMarked; ++i)
    {
        const auto age = numMarked - 1 - i;
        const auto v = marks[(size_t) ((nextMark - numMarked + i + numMarks) % numMarks)];
        const auto p = at (v, touch::playedVelocity (shown, v));
        g.setColour (juce::Colour (Palette::mark).withAlpha (1.0f - 0.05f * (float) age));
        g.fillEllipse (p.x - 3.5f, p.y - 3.5f, 7.0f, 7.0f);
    }
}

void TouchPanel::resized()
{
    auto area = getLocalBounds().reduced (10);

    titleLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (4);

    auto left = area.removeFromLeft (132);
    graphBounds = left.removeFromTop (132);
    left.removeFromTop (8);
    calibrateButton.setBounds (left.removeFromTop (26));

    area.removeFromLeft (10);
    curveBox.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);

    for (auto [label, slider] :
         { std::pair { &softestLabel, &softestSlider }, std::pair { &hardestLabel, &hardestSlider },
           std::pair { &shapeLabel, &shapeSlider } })
    {
        label->setBounds (area.removeFromTop (14));
        slider->setBounds (area.removeFromTop (22));
        area.removeFromTop (4);
    }
}
