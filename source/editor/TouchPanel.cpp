/*
 * Shows and edits the velocity curve that a TouchResponse holds. A control's change is written to
 * it with setSettings(), then read back and passed to showSettings(), which refreshes the controls
 * without notifying, so an update does not start another. The timer does the same for changes made
 * elsewhere and gathers the received velocities into marks. paint() draws curve and marks from
 * shown, the settings last displayed. A calibration begins at its button and ends in
 * endCalibration(), or in the destructor if the panel closes first.
 */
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

void styleSetting (CheckedSlider& slider, double low, double high, double step, double defaultValue,
                   const juce::String& title, const juce::String& description)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 20);
    slider.setRange (low, high, step);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (Palette::curve));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (Palette::mark));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::text));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (Palette::ground));
    slider.setDoubleClickReturnValue (true, defaultValue);
    slider.describeValue (title, {});
    slider.setTitle (title);
    slider.setDescription (description);
    slider.setWantsKeyboardFocus (true);
}

void styleNote (juce::Label& label, juce::uint32 colour)
{
    label.setJustificationType (juce::Justification::topLeft);
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setFont (juce::FontOptions (12.0f, juce::Font::plain));
    // A JUCE label may squeeze its letters sideways to fit more in; at 1.0 they keep their width
    // and long notes wrap instead.
    label.setMinimumHorizontalScale (1.0f);
}

juce::String velocityRange (int softest, int hardest)
{
    return softest == hardest ? juce::String (softest) : juce::String (softest) + " to " + juce::String (hardest);
}

// The curve's stroke and the marks reach this far beyond the graph.
constexpr int markOverhang = 5;
} // namespace

TouchPanel::TouchPanel (TouchResponse& touchToShow) : touch (touchToShow)
{
    setTitle ("Touch");
    setDescription ("The velocity curve: how the velocities your keyboard sends become the piano's");

    titleLabel.setText ("Touch", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::caption));
    titleLabel.setFont (juce::FontOptions (14.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    // Ids are the curve's index plus 1, because ComboBox reserves 0 for no selection; onChange and
    // showSettings() use the same shift.
    for (int i = 0; i < (int) touch::namedCurves.size(); ++i)
        curveBox.addItem (touch::namedCurves[(size_t) i].name, i + 1);
    curveBox.setTextWhenNothingSelected ("Custom");
    curveBox.setTitle ("Touch curve");
    curveBox.setDescription ("A named curve sets softest, hardest and shape at once");
    curveBox.onChange = [this]
    {
        // An empty selection gives index -1, which the range check drops before it reaches the
        // array.
        const auto index = curveBox.getSelectedId() - 1;
        if (index >= 0 && index < (int) touch::namedCurves.size())
        {
            touch.setSettings (touch::namedCurves[(size_t) index].settings);
            // Reads back what the response now holds, so the sliders and the graph show that and
            // not what was asked for.
            showSettings (touch.getSettings());
        }
    };
    addAndMakeVisible (curveBox);

    const touch::TouchSettings defaults;
    styleCaption (softestLabel, "Softest");
    styleCaption (hardestLabel, "Hardest");
    styleCaption (shapeLabel, "Shape");
    // Softest stops at 126 and hardest starts at 2, so either can sit at its end and leave a
    // velocity for the other.
    styleSetting (softestSlider, touch::lowestVelocity, touch::highestVelocity - 1, 1.0, defaults.softest, "Softest",
                  "The velocity your softest touch sends, 1 to 126: it and anything below play the piano's softest; "
                  "double-click for 1");
    styleSetting (hardestSlider, touch::lowestVelocity + 1, touch::highestVelocity, 1.0, defaults.hardest, "Hardest",
                  "The velocity your hardest touch sends, 2 to 127: it and anything above play the piano's loudest; "
                  "double-click for 127");
    styleSetting (shapeSlider, touch::lowestShape, touch::highestShape, 0.01, defaults.shape, "Shape",
                  "-1 to +1: above zero the middle of your range plays louder, below zero softer; double-click for 0");

    for (auto* label : { &softestLabel, &hardestLabel, &shapeLabel })
        addAndMakeVisible (*label);

    for (auto* slider : { &softestSlider, &hardestSlider, &shapeSlider })
    {
        slider->onValueChange = [this] { settingChanged(); };
        slider->onMessage = [this] (const juce::String& message)
        { messageLabel.setText (message, juce::dontSendNotification); };
        addAndMakeVisible (*slider);
    }

    calibrateButton.setButtonText ("Calibrate");
    calibrateButton.setTitle ("Calibrate touch");
    calibrateButton.setDescription ("Play as softly and as hard as you will: your range becomes the piano's "
                                    "whole range. Press again (Done) to keep it");
    calibrateButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::curve));
    calibrateButton.onClick = [this]
    {
        if (touch.isCalibrating())
        {
            endCalibration (true);
        }
        else
        {
            touch.startCalibrating();
            messageLabel.setText ({}, juce::dontSendNotification);
            showSettings (touch.getSettings());
        }
    };
    addAndMakeVisible (calibrateButton);

    cancelButton.setButtonText ("Cancel");
    cancelButton.setTitle ("Cancel calibration");
    cancelButton.setDescription ("Ends the calibration and keeps the curve that was in force before it");
    cancelButton.onClick = [this] { endCalibration (false); };
    for (auto* button : { &calibrateButton, &cancelButton })
        button->setWantsKeyboardFocus (true);
    addAndMakeVisible (cancelButton);

    styleNote (lastVelocityLabel, Palette::caption);
    styleNote (guidanceLabel, Palette::caption);
    styleNote (messageLabel, Palette::mark);
    lastVelocityLabel.setText ("No note yet", juce::dontSendNotification);
    lastVelocityLabel.setTitle ("Last velocity");
    for (auto* label : { &lastVelocityLabel, &guidanceLabel, &messageLabel })
        addAndMakeVisible (*label);
    guidanceLabel.setVisible (false);

    // Tab order: the named curves, the three settings, Calibrate, Cancel.
    int order = 1;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &curveBox, &softestSlider, &hardestSlider,
                                                                        &shapeSlider, &calibrateButton, &cancelButton })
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
    // keeps what it found, as pressing Done does.
    if (touch.isCalibrating())
        touch.stopCalibrating();
}

juce::Rectangle<int> TouchPanel::getGraphPaintBounds() const noexcept
{
    // A mark has a radius of 3.5 and the curve's stroke reaches 1 beyond its line, so repainting
    // the bare graph would leave bits of old marks at its edges; 5 more pixels cover both.
    return graphBounds.expanded (markOverhang);
}

void TouchPanel::endCalibration (bool keep)
{
    // Read before the calibration ends, because the message below still needs what was heard.
    const auto heard = touch.getCalibrationProgress();

    if (! keep)
    {
        touch.cancelCalibrating();
        messageLabel.setText ("Cancelled: the curve in force before plays on.", juce::dontSendNotification);
    }
    else if (touch.stopCalibrating())
    {
        messageLabel.setText ("Kept: " + velocityRange (heard.softest, heard.hardest) + " is now the whole range.",
                              juce::dontSendNotification);
    }
    else
    {
        // Reached when there was no range to keep: either no note at all, or a single velocity
        // such as 64, however often it was played.
        messageLabel.setText (heard.notesHeard == 0 ? juce::String ("No notes heard: the curve stays as it was.")
                                                    : "Only velocity " + juce::String (heard.softest)
                                      + " heard; two different ones are needed: the curve stays as it was.",
                              juce::dontSendNotification);
    }

    showSettings (touch.getSettings());
}

void TouchPanel::showSettings (const touch::TouchSettings& settings)
{
    // paint() draws from shown and the timer compares with it, so it has to change together with
    // the controls.
    shown = settings;
    // Set quietly, or a slider's onValueChange would run settingChanged() while the other sliders
    // still hold old values.
    softestSlider.setValue (settings.softest, juce::dontSendNotification);
    hardestSlider.setValue (settings.hardest, juce::dontSendNotification);
    shapeSlider.setValue (settings.shape, juce::dontSendNotification);

    // Stays 0 if no named curve equals the settings, which clears the selection and makes the box
    // read Custom. This is also how the name goes away once a slider is moved off it.
    int named = 0;
    for (int i = 0; i < (int) touch::namedCurves.size(); ++i)
        if (touch::namedCurves[(size_t) i].settings == settings)
            named = i + 1;
    curveBox.setSelectedId (named, juce::dontSendNotification);

    // While calibrating, the settings make way for what to do and what has been heard.
    const auto calibrating = touch.isCalibrating();
    calibrateButton.setToggleState (calibrating, juce::dontSendNotification);
    calibrateButton.setButtonText (calibrating ? "Done" : "Calibrate");
    cancelButton.setEnabled (calibrating);
    curveBox.setEnabled (! calibrating);
    // guidanceLabel lies over the same rectangle as these, so one set must be hidden while the
    // other shows.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &softestSlider, &hardestSlider, &shapeSlider,
                                                                        &softestLabel, &hardestLabel, &shapeLabel })
        c->setVisible (! calibrating);
    guidanceLabel.setVisible (calibrating);
    showCalibration();

    repaint (getGraphPaintBounds());
}

void TouchPanel::showCalibration()
{
    // Taken before the early return, so that outside a calibration too the timer finds no
    // difference left and stops calling this.
    shownProgress = touch.getCalibrationProgress();

    if (! touch.isCalibrating())
        return;

    auto text = juce::String ("Play your softest and your hardest notes, and some between.\n");
    if (shownProgress.notesHeard == 0)
        text << "Heard: no notes yet.";
    else
        text << "Heard " << shownProgress.notesHeard << (shownProgress.notesHeard == 1 ? " note" : " notes") << ", "
             << velocityRange (shownProgress.softest, shownProgress.hardest) << ".";
    text << "\nDone keeps it; Cancel puts back the curve.";
    guidanceLabel.setText (text, juce::dontSendNotification);
}

void TouchPanel::settingChanged()
{
    auto softest = juce::roundToInt (softestSlider.getValue());
    auto hardest = juce::roundToInt (hardestSlider.getValue());

    // Moving one past the other pushes the other along, so there is always a range.
    if (hardest <= softest)
    {
        // The slider being dragged or holding the focus, its text box included, counts as the one
        // that moved. Hardest pulled down to 60 with softest at 80 sets softest to 59; softest
        // raised to 90 with hardest at 70 sets hardest to 91. The clamps hold the ends: hardest at
        // 2 gives softest 1.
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
        // marks is a ring: nextMark is the slot to write next, and once numMarked has reached
        // numMarks the oldest mark is overwritten.
        marks[(size_t) nextMark] = received[(size_t) i];
        nextMark = (nextMark + 1) % numMarks;
        numMarked = juce::jmin (numMarks, numMarked + 1);
    }

    const auto settings = touch.getSettings();

    if (count > 0)
    {
        // The last entry read is taken as the newest, as for the marks, and its played velocity is
        // worked out from the settings just read, not from shown, which may be older at this
        // point.
        const auto last = received[(size_t) count - 1];
        lastVelocityLabel.setText ("Last " + juce::String (last) + ", plays at "
                                       + juce::String (touch::playedVelocity (settings, last), 1),
                                   juce::dontSendNotification);
    }

    const auto progress = touch.getCalibrationProgress();

    // The button's toggle state records whether a calibration was on when the panel was last
    // refreshed, so this notices one that began or ended elsewhere. showSettings() repaints the
    // graph itself, hence the else: new velocities alone need just the graph.
    if (settings != shown || calibrateButton.getToggleState() != touch.isCalibrating())
        showSettings (settings);
    else if (count > 0)
        repaint (getGraphPaintBounds());

    if (progress.notesHeard != shownProgress.notesHeard || progress.softest != shownProgress.softest
        || progress.hardest != shownProgress.hardest)
        showCalibration();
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
        // 1 maps to the left and bottom edges, 127 to the right and top, and 64 to the middle,
        // since 63 / 126 is 0.5. Screen y grows downwards, so the played part is subtracted from
        // the bottom.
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
        // Age 0 is the newest and opaque; one 4 notes older is drawn at 1 - 0.05 x 4 = 0.8.
        const auto age = numMarked - 1 - i;
        // Walks from the oldest mark to the newest. Adding numMarks keeps the left side of % from
        // going negative, where C++ would give a negative index: with nextMark 1 and 3 marks, the
        // slots are numMarks - 2, numMarks - 1 and 0.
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
    // The 4 pixels trimmed above and below leave room for marks at those edges, whose radius is
    // 3.5.
    graphBounds = left.removeFromTop (120).reduced (0, markOverhang - 1);
    left.removeFromTop (2);
    lastVelocityLabel.setBounds (left.removeFromTop (16));
    left.removeFromTop (4);
    auto buttons = left.removeFromTop (26);
    calibrateButton.setBounds (buttons.removeFromLeft ((buttons.getWidth() - 4) / 2));
    buttons.removeFromLeft (4);
    cancelButton.setBounds (buttons);

    area.removeFromLeft (10);
    curveBox.setBounds (area.removeFromTop (24));
    area.removeFromTop (4);

    // Three rows of 36: 14 for the label, 20 for the slider and 2 between. The guidance takes the
    // whole rectangle first, before the loop cuts it up.
    auto settingsArea = area.removeFromTop (3 * 36);
    guidanceLabel.setBounds (settingsArea);
    for (auto [label, slider] :
         { std::pair { &softestLabel, &softestSlider }, std::pair { &hardestLabel, &hardestSlider },
           std::pair { &shapeLabel, &shapeSlider } })
    {
        label->setBounds (settingsArea.removeFromTop (14));
        slider->setBounds (settingsArea.removeFromTop (20));
        settingsArea.removeFromTop (2);
    }

    // At the 292 x 216 the editor gives, 174 remain under the title; the box, its gap and the
    // settings take 136 of them, so messages get 38.
    messageLabel.setBounds (area);
}
