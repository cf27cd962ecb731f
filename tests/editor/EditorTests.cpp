/*
 * Drives the plugin's editor window without a host and checks its look, its layout, its knobs, its
 * web link and its touch panel. Each test gets its own processor and an editor made from it,
 * changes one side and reads the other: a control is moved and the processor's state is read, or a
 * parameter is changed and the knob is read. Effects that are only posted, such as link launches,
 * button clicks and parameter changes from another thread, show up after the message queue has
 * been drained, so those checks drain it first. Bounds and colours are compared exactly, so a
 * deliberate change of design has to change the expected values here too.
 */
#include "MessageLoop.h"

#include "editor/BrowserLauncher.h"
#include "editor/Kaldro5AudioProcessorEditor.h"
#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "standalone/NoAudioDeviceNotice.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Rect = juce::Rectangle<int>;

// GoogleTest builds a new fixture for each test, so a test may change parameters or destroy the
// editor without affecting the next one.
struct EditorFixture : public ::testing::Test
{
    // Declared before the editor because members are destroyed in reverse order: the editor refers
    // to the processor and has to go first.
    Kaldro5AudioProcessor processor;
    // createEditor hands over ownership as a pointer to the base class. The cast gives the tests
    // the concrete type, whose child components they read directly, and holding it in a unique_ptr
    // lets a test close the window early with reset().
    std::unique_ptr<Kaldro5AudioProcessorEditor> editor { static_cast<Kaldro5AudioProcessorEditor*> (
        processor.createEditor()) };

    // The id must name a float parameter of this processor. The reference stays valid as long as
    // the fixture, since the processor owns the parameter.
    juce::AudioParameterFloat& parameter (const char* id)
    {
        return *dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (id));
    }

    // A JUCE slider shows its value in a Label that it creates as its own child, so the first
    // Label among the children is the text box. Gives nullptr when the slider has none, which
    // callers check before use.
    static juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }
};

/** Counts browser launches instead of opening a browser, for the lifetime of the object. */
struct LaunchRecorder
{
    // Installs a launch function that captures this object, so the recorder must stay where it is
    // and outlive any launch still queued. Tests drain the queue before it goes out of scope.
    LaunchRecorder()
    {
        previous =
            BrowserLauncher::setLaunchFunction ([this] (const juce::URL& url) { launched.add (url.toString (false)); });
    }
    // Puts back whatever function was installed before, so later tests are not left with one
    // pointing to a dead recorder.
    ~LaunchRecorder() { BrowserLauncher::setLaunchFunction (previous); }

    juce::StringArray launched;
    BrowserLauncher::LaunchFunction previous;
};
} // namespace

TEST_F (EditorFixture, FixedSizeComponentsAndStyling)
{
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 680);
    EXPECT_TRUE (editor->isResizable());

    // Children of the scaled layout in stacking order: the seven first, the focus ring last.
    const auto& layout = editor->content;
    // The children are looked up in the content component, not in the editor, so their order and
    // bounds are relative to the content.
    ASSERT_EQ (editor->content.getParentComponent(), editor.get());
    const juce::Component* expectedOrder[] = { &editor->logoImage,    &editor->titleLabel,   &editor->websiteButton,
                                               &editor->volumeSlider, &editor->reverbSlider, &editor->volumeLabel,
                                               &editor->reverbLabel };
    for (int i = 0; i < 7; ++i)
    {
        // Compares addresses, so it checks both which component it is and its place in the stack.
        // An index past the last child gives nullptr and fails the comparison instead of crashing.
        EXPECT_EQ (layout.getChildComponent (i), expectedOrder[i]) << i;
        EXPECT_TRUE (expectedOrder[i]->isVisible()) << i;
    }

    const auto& title = editor->titleLabel;
    EXPECT_EQ (title.getText(), "KALDRO5 Vessmor");
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 26.0f);
    EXPECT_EQ (title.getJustificationType(), juce::Justification::centredLeft);

    for (auto* caption : { &editor->volumeLabel, &editor->reverbLabel })
    {
        EXPECT_FALSE (caption->getFont().isBold());
        EXPECT_FLOAT_EQ (caption->getFont().getHeight(), 14.0f);
        EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (0xffd8e1e8));
        EXPECT_EQ (caption->getJustificationType(), juce::Justification::centred);
    }
    EXPECT_EQ (editor->volumeLabel.getText(), "Volume");
    EXPECT_EQ (editor->reverbLabel.getText(), "Reverb");

    const auto& link = editor->websiteButton;
    // The button shows only the domain, taken from the same constant that the click opens, so text
    // and target cannot drift apart.
    EXPECT_EQ (link.getButtonText(), juce::URL (websiteUrl).getDomain());
    EXPECT_TRUE (juce::String (websiteUrl).startsWith ("https://"));
    // Both button states have a transparent ground and the same text colour, so the button reads
    // as a plain link and does not change colour when pressed.
    EXPECT_EQ (link.findColour (juce::TextButton::buttonColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (link.findColour (juce::TextButton::buttonOnColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (link.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff8fc7f0));
    EXPECT_EQ (link.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff8fc7f0));

    for (auto* knob : { &editor->volumeSlider, &editor->reverbSlider })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob->isTextBoxEditable());
        EXPECT_EQ (knob->getTextBoxWidth(), 84);
        EXPECT_EQ (knob->getTextBoxHeight(), 22);
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xff39a0ed));
        EXPECT_EQ (knob->findColour (juce::Slider::thumbColourId), juce::Colour (0xffffd166));
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0x22000000));
    }

    // The logo decodes from the compiled-in resource.
    EXPECT_EQ (editor->logoImage.getImage().getWidth(), 310);
    EXPECT_EQ (editor->logoImage.getImage().getHeight(), 310);
    EXPECT_EQ (editor->logoImage.getImagePlacement(), juce::RectanglePlacement (juce::RectanglePlacement::centred));
}

TEST_F (EditorFixture, LayoutAtAnySize)
{
    struct Case
    {
        int w, h;
        Rect logo, title, link, volume, volumeCaption, reverb, reverbCaption;
    };

    // The full size, one pixel more, and sizes too small for the design. At 641 the odd pixel goes
    // to the right-hand column: volume stays 242 wide and reverb becomes 243. The title always
    // stops 24 short of the right edge until it has no width left: 162 + 454 = 616 at 640, and 162
    // + 14 = 176 at 200. The logo keeps its 112 x 94 and is centred in whatever area remains, so
    // at small sizes its position turns negative while the other widths and heights stop at 0.
    const Case cases[] = {
        { 640,
          680,
          { 33, 29, 112, 94 },
          { 162, 24, 454, 38 },
          { 162, 62, 150, 26 },
          { 60, 222, 242, 88 },
          { 60, 310, 242, 24 },
          { 338, 222, 242, 88 },
          { 338, 310, 242, 24 } },
        { 641,
          681,
          { 33, 29, 112, 94 },
          { 162, 24, 455, 38 },
          { 162, 62, 150, 26 },
          { 60, 222, 242, 88 },
          { 60, 310, 242, 24 },
          { 338, 222, 243, 88 },
          { 338, 310, 243, 24 } },
        { 200,
          200,
          { 33, 29, 112, 94 },
          { 162, 24, 14, 38 },
          { 162, 62, 14, 26 },
          { 60, 180, 22, 0 },
          { 60, 180, 22, 0 },
          { 118, 180, 22, 0 },
          { 118, 180, 22, 0 } },
        { 100,
          60,
          { -6, -17, 112, 94 },
          { 76, 24, 0, 12 },
          { 76, 36, 0, 0 },
          { 60, 40, 0, 0 },
          { 60, 40, 0, 0 },
          { 68, 40, 0, 0 },
          { 68, 40, 0, 0 } },
        { 0,
          0,
          { -32, -23, 112, 94 },
          { 24, 24, 0, 0 },
          { 24, 24, 0, 0 },
          { 60, 28, 0, 0 },
          { 60, 28, 0, 0 },
          { 60, 28, 0, 0 },
          { 60, 28, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        // Resizes the content itself rather than the window, so the layout sees exactly these
        // numbers. The children are laid out before setSize returns, and their bounds can be read
        // straight away.
        editor->content.setSize (c.w, c.h);
        const auto at = juce::String (c.w) + " x " + juce::String (c.h);
        EXPECT_EQ (editor->logoImage.getBounds(), c.logo) << at;
        EXPECT_EQ (editor->titleLabel.getBounds(), c.title) << at;
        EXPECT_EQ (editor->websiteButton.getBounds(), c.link) << at;
        EXPECT_EQ (editor->volumeSlider.getBounds(), c.volume) << at;
        EXPECT_EQ (editor->volumeLabel.getBounds(), c.volumeCaption) << at;
        EXPECT_EQ (editor->reverbSlider.getBounds(), c.reverb) << at;
        EXPECT_EQ (editor->reverbLabel.getBounds(), c.reverbCaption) << at;

        // Covers every child, including those without an expected rectangle in the table.
        for (auto* child : editor->content.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << at;

        // Painting completes at every size.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.w), juce::jmax (1, c.h), true);
        // The image is at least one pixel each way, so the 0 x 0 case still has something to draw
        // on.
        juce::Graphics g (image);
        editor->content.paint (g);
    }
}

TEST_F (EditorFixture, PaintedPanels)
{
    // At a scale of 1.0 one image pixel is one editor unit, so the probes below can use layout
    // coordinates.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 640);

    struct Probe
    {
        int x, y;
        juce::uint32 argb;
        const char* what;
    };
    // Points are chosen on flat colour, on both sides of the panel edges: y 345 is still the
    // controls panel and y 355 is already the outer panel, which pins the lower edge between them.
    // The colours must match exactly, so keep new probes away from antialiased edges, text and
    // knobs.
    const Probe probes[] = {
        { 3, 3, 0xff000000, "black ground, top left" },
        { 3, 676, 0xff000000, "black ground, bottom left (the resize corner is at the right)" },
        { 320, 500, 0xff111820, "outer panel below the controls" },
        { 20, 200, 0xff111820, "outer panel between header and controls" },
        { 320, 180, 0xff111820, "outer panel gap above the controls panel" },
        { 400, 120, 0xff151d25, "header panel" },
        { 30, 140, 0xff151d25, "header panel, low left" },
        { 320, 345, 0xff151d25, "controls panel between the knobs" },
        { 40, 220, 0xff151d25, "controls panel, top left" },
        { 320, 355, 0xff111820, "just below the controls panel" },
    };

    for (const auto& p : probes)
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), p.argb) << p.what << " at " << p.x << "," << p.y;

    // The outline sits on the outer panel's edge.
    EXPECT_NE (image.getPixelAt (14, 340).getARGB(), 0xff000000u);
}

TEST_F (EditorFixture, KnobsAndParametersStayInStep)
{
    auto& volume = parameter (ParameterIds::volumeDb);
    auto& reverb = parameter (ParameterIds::reverbMix);

    // The attachments bring the parameters' ranges and current values.
    EXPECT_EQ (editor->volumeSlider.getMinimum(), -60.0);
    EXPECT_EQ (editor->volumeSlider.getMaximum(), 12.0);
    EXPECT_NEAR (editor->volumeSlider.getValue(), -6.0, 1e-6);
    EXPECT_EQ (editor->reverbSlider.getMaximum(), 100.0);

    // Typing into the value box sets the parameter, held to its range.
    struct Typed
    {
        juce::Slider* knob;
        juce::AudioParameterFloat* param;
        const char* text;
        float expected;
    };
    // The order of the rows matters, because each one moves its parameter away from the value
    // before it. Reverb goes to 33 before "-5" is typed, so arriving at 0 is a real change and not
    // the starting value. The last rows leave volume at -60 and reverb at 100, so the
    // double-clicks further down have something to reset.
    const Typed typed[] = {
        { &editor->volumeSlider, &volume, "-12.5", -12.5f },    { &editor->volumeSlider, &volume, "100", 12.0f },
        { &editor->volumeSlider, &volume, "-1000 dB", -60.0f }, { &editor->reverbSlider, &reverb, "33", 33.0f },
        { &editor->reverbSlider, &reverb, "-5", 0.0f },         { &editor->reverbSlider, &reverb, "250 %", 100.0f }
    };
    for (const auto& t : typed)
    {
        auto* box = valueBoxOf (*t.knob);
        ASSERT_NE (box, nullptr);
        // Synchronous notification makes the label tell the slider at once, as a finished edit
        // would, so the parameter can be read on the next line. A unit after the number, as in
        // "-1000 dB", does not stop it from being read.
        box->setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (t.param->get(), t.expected, 1e-4f) << t.text;
    }

    // Double-click returns each knob, and its parameter, to the default.
    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    for (auto* knob : { &editor->volumeSlider, &editor->reverbSlider })
    {
        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // The event is built by hand and given to the knob directly, with a click count of 2 and
        // no drag, so no real window or pointer is needed.
        const juce::MouseEvent click (mouse, centre, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, knob, knob, now, centre, now, 2,
                                      false);
        knob->mouseDoubleClick (click);
    }
    EXPECT_NEAR (volume.get(), -6.0f, 1e-4f);
    EXPECT_NEAR (reverb.get(), 0.0f, 1e-4f);

    // Host automation, from the message thread and from another thread, turns the knobs.
    volume.setValueNotifyingHost (volume.convertTo0to1 (-30.0f));
    // No draining here: a change made on the message thread reaches the knob before the call
    // returns.
    EXPECT_NEAR (editor->volumeSlider.getValue(), -30.0, 1e-4);

    // A change from another thread is only posted to the message thread. Joining first makes sure
    // the post is in the queue before it is drained.
    std::thread host ([&] { reverb.setValueNotifyingHost (reverb.convertTo0to1 (75.0f)); });
    host.join();
    testaudio::drainMessageQueue();
    EXPECT_NEAR (editor->reverbSlider.getValue(), 75.0, 1e-4);
}

TEST_F (EditorFixture, LinkPostsOneLaunchPerClick)
{
    LaunchRecorder recorder;

    // Calls the click handler itself, so nothing but the launch goes through the queue and the
    // empty list proves that the handler did not launch directly.
    editor->websiteButton.onClick();
    EXPECT_TRUE (recorder.launched.isEmpty()) << "the click only posts the launch";
    testaudio::drainMessageQueue();
    EXPECT_EQ (recorder.launched, juce::StringArray { websiteUrl });

    editor->websiteButton.onClick();
    editor->websiteButton.onClick();
    testaudio::drainMessageQueue();
    // One launch from the first click and two from this pair: clicks in quick succession are not
    // merged into one.
    EXPECT_EQ (recorder.launched.size(), 3);

    openUrlAsync ({});
    testaudio::drainMessageQueue();
    EXPECT_EQ (recorder.launched.size(), 3) << "an empty address opens nothing";

    // Closing the window while a launch is queued: the launch still runs and touches no editor.
    editor->websiteButton.onClick();
    editor.reset();
    testaudio::drainMessageQueue();
    EXPECT_EQ (recorder.launched.size(), 4);
}

TEST_F (EditorFixture, TouchPanelTakesTheLeftOfTheLowerPartAboveTheStandalonesNotice)
{
    const auto& panel = editor->touchPanel;
    // The panel ends at x 24 + 292 = 316 and y 362 + 216 = 578, which the margins below are
    // measured against.
    EXPECT_EQ (panel.getBounds(), Rect (24, 362, 292, 216));

    // Below the painted controls panel (y 216 to 350), clear of the right half, and ending above the
    // standalone application's notice (32 above the foot, its own height above that).
    EXPECT_GT (panel.getY(), 350);
    EXPECT_LT (panel.getRight(), 320);
    EXPECT_LT (panel.getBottom(), 680 - 32 - NoAudioDeviceNotice::preferredHeight);

    for (auto* knobOrCaption : { static_cast<juce::Component*> (&editor->volumeSlider),
                                 static_cast<juce::Component*> (&editor->reverbLabel) })
        EXPECT_FALSE (knobOrCaption->getBounds().intersects (panel.getBounds()));

    // Its controls lie inside it, overlap neither each other nor the curve, and can be reached by
    // keyboard and named for a screen reader.
    const juce::Component* controls[] = { &panel.curveBox,    &panel.softestSlider,   &panel.hardestSlider,
                                          &panel.shapeSlider, &panel.calibrateButton, &panel.cancelButton };
    // The array is in the intended tab order, so the index doubles as the expected focus position.
    for (size_t i = 0; i < std::size (controls); ++i)
    {
        const auto* c = controls[i];
        EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << i;
        EXPECT_FALSE (c->getBounds().isEmpty()) << i;
        EXPECT_FALSE (c->getBounds().intersects (panel.getGraphPaintBounds())) << i;
        EXPECT_TRUE (c->getWantsKeyboardFocus() || ! c->isEnabled()) << i; // Cancel only while calibrating
        EXPECT_TRUE (c->getTitle().isNotEmpty()) << i;
        EXPECT_TRUE (c->getDescription().isNotEmpty()) << i;
        // Numbered from 1, because JUCE takes an explicit focus order of 0 to mean that none was
        // set.
        EXPECT_EQ (c->getExplicitFocusOrder(), (int) i + 1) << i;
        // Starting at i + 1 compares each pair once and never a control with itself.
        for (size_t j = i + 1; j < std::size (controls); ++j)
            EXPECT_FALSE (c->getBounds().intersects (controls[j]->getBounds())) << i << " " << j;
    }
    EXPECT_TRUE (panel.getLocalBounds().contains (panel.getGraphBounds()));
}

TEST_F (EditorFixture, TouchControlsSetTheTouchAndFollowItsChanges)
{
    auto& panel = editor->touchPanel;
    auto& touch = processor.getTouch();
    using touch::TouchSettings;

    panel.softestSlider.setValue (20, juce::sendNotificationSync);
    panel.hardestSlider.setValue (100, juce::sendNotificationSync);
    panel.shapeSlider.setValue (-0.25, juce::sendNotificationSync);
    EXPECT_EQ (touch.getSettings(), (TouchSettings { 20, 100, -0.25 }));
    // A ComboBox id of 0 means nothing is selected, which is why the named curves below use their
    // index plus 1.
    EXPECT_EQ (panel.curveBox.getSelectedId(), 0) << "no named curve";

    // The softest pushed past the hardest takes the hardest along: there is always a range.
    panel.softestSlider.setValue (110, juce::sendNotificationSync);
    // The hardest was 100 and is pushed to 111, one above the new softest, while the shape stays
    // as it was.
    EXPECT_EQ (touch.getSettings(), (TouchSettings { 110, 111, -0.25 }));

    for (int i = 0; i < (int) touch::namedCurves.size(); ++i)
    {
        panel.curveBox.setSelectedId (i + 1, juce::sendNotificationSync);
        EXPECT_EQ (touch.getSettings(), touch::namedCurves[(size_t) i].settings) << i;
        EXPECT_EQ (panel.softestSlider.getValue(), touch::namedCurves[(size_t) i].settings.softest);
        EXPECT_EQ (panel.shapeSlider.getValue(), touch::namedCurves[(size_t) i].settings.shape);
    }

    // Calibrate: on, the notes the audio thread receives set the range; off, it stays.
    panel.calibrateButton.triggerClick();
    // triggerClick only posts the click, so the button's effect is not there until the queue has
    // run.
    testaudio::drainMessageQueue();
    EXPECT_TRUE (touch.isCalibrating());
    EXPECT_FALSE (panel.softestSlider.isVisible());
    EXPECT_TRUE (panel.guidanceLabel.isVisible());
    for (int v : { 30, 64, 100 })
        touch.play (v);

    // The window's timer picks up the velocities received and the range as it forms.
    for (int attempt = 0;
         attempt < 500 && (panel.getNumMarked() < 3 || juce::roundToInt (panel.softestSlider.getValue()) != 30);
         ++attempt)
    {
        // Timer callbacks need the message queue to run, so each round sleeps and then drains. The
        // marks and the slider are both waited for, for at least 5 seconds (500 rounds of 10 ms)
        // before giving up, and the checks after the loop report what is missing.
        juce::Thread::sleep (10);
        testaudio::drainMessageQueue();
    }
    EXPECT_EQ (panel.getNumMarked(), 3);
    EXPECT_EQ (panel.softestSlider.getValue(), 30.0);
    EXPECT_EQ (panel.hardestSlider.getValue(), 100.0);

    panel.calibrateButton.triggerClick();
    testaudio::drainMessageQueue();
    EXPECT_FALSE (touch.isCalibrating());
    EXPECT_TRUE (panel.softestSlider.isVisible());
    // The range found is the lowest and the highest velocity played, 30 and 100; the 64 between
    // them does not count.
    EXPECT_EQ (touch.getSettings(), (TouchSettings { 30, 100, 0.0 }));

    // Closing the window in the middle of a calibration ends it, keeping what it found.
    panel.calibrateButton.triggerClick();
    testaudio::drainMessageQueue();
    ASSERT_TRUE (touch.isCalibrating());
    // Both velocities lie inside the range of 30 to 100 found before, so the expected 40 to 90
    // also shows that a new calibration starts afresh instead of widening the old range.
    for (int v : { 40, 90 })
        touch.play (v);
    // The queue has not run since the notes were played, so no timer callback has picked them up.
    // Destroying the editor has to end the calibration and take in these velocities by itself.
    editor.reset();
    EXPECT_FALSE (touch.isCalibrating());
    EXPECT_EQ (touch.getSettings(), (TouchSettings { 40, 90, 0.0 }));
}
