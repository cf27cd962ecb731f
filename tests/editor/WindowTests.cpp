// The window as a pianist uses it: values typed into every box, Tab through every control, the window
// scaled as a whole and its scale kept with the project, and Calibrate's guidance and Cancel.

#include "MessageLoop.h"

#include "editor/Kaldro5AudioProcessorEditor.h"
#include "editor/WindowState.h"
#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Drives a real editor on a real processor, without a host, and reads the outcome from both sides:
// what the controls show and what the processor holds. Values go in as text set in a slider's box,
// as combo box choices, as button clicks or straight into the processor. Effects that come with a
// synchronous notification are checked at once, while button clicks and changes made on the
// processor's side need the message queue drained first. Saved state passes between processors as
// a memory block, and a processor may already hold it before its editor is created.
struct WindowFixture : public ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so JUCE's message manager exists
    // before the processor and the editor and outlives both, and the editor goes before the
    // processor it refers to.
    juce::ScopedJuceInitialiser_GUI gui;
    Kaldro5AudioProcessor processor;
    // createEditor hands over a raw pointer, which the unique_ptr owns from here. The static_cast
    // is unchecked and relies on the processor creating exactly this editor class.
    std::unique_ptr<Kaldro5AudioProcessorEditor> editor { static_cast<Kaldro5AudioProcessorEditor*> (
        processor.createEditor()) };

    // The slider keeps its text box as a child Label, so the first direct child of that type is
    // taken. The result is null for a slider without a text box.
    static juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    // Typed into the box and Return pressed: the label hands its text to the slider.
    static void type (juce::Slider& slider, const juce::String& text)
    {
        auto* box = valueBoxOf (slider);
        // A failed ASSERT returns from this helper alone: the failure is recorded, but the calling
        // test carries on with its next line.
        ASSERT_NE (box, nullptr);
        // The synchronous notification runs the slider's and the panel's reactions before setText
        // returns, so callers can check value, box and message straight away.
        box->setText (text, juce::sendNotificationSync);
    }

    // Polls for at most about three seconds, 300 rounds of 10 ms, and runs pending messages in
    // each round so that the editor can catch up. A condition that already holds costs no wait.
    // Running out of time is not reported here, so the caller must check the outcome itself.
    void waitFor (const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 300 && ! done(); ++attempt)
        {
            juce::Thread::sleep (10);
            testaudio::drainMessageQueue();
        }
    }
};
} // namespace

// Checks three outcomes for typed text: no number leaves the value alone, a number beyond the
// range gives the nearer end, and a number within it is taken. In each case the box must then show
// the value in the slider's own format.
TEST_F (WindowFixture, TypedTextThatIsNoNumberIsRefusedAndANumberOutOfRangeTakesTheEnd)
{
    auto& tuning = editor->tuningPanel;
    auto& touch = editor->touchPanel;

    struct Case
    {
        const char* box;
        // References, so that typing through a const row still changes the live slider and the
        // message is read after the change.
        juce::Slider& slider;
        juce::Label& message;
        const char* typed;
        double expected;  // the value afterwards
        const char* says; // part of the message; empty for a value taken as typed
    };

    // The rows run in order on one editor, and a refused text expects the value left by the row
    // before it. Volume therefore expects its default of -6 for "abc", "-6 dB x" and the empty
    // text, and these must stand before "500", which moves it to 12. A unit is accepted, as in
    // "-12.5 dB", and so is a decimal comma, "442,5" giving 442.5, but "4 40" is refused because
    // of its space.
    const Case cases[] = {
        { "Volume", editor->volumeSlider, editor->knobMessageLabel, "abc", -6.0, "is not a number" },
        { "Volume", editor->volumeSlider, editor->knobMessageLabel, "-6 dB x", -6.0, "is not a number" },
        { "Volume", editor->volumeSlider, editor->knobMessageLabel, "", -6.0, "is not a number" },
        { "Volume", editor->volumeSlider, editor->knobMessageLabel, "500", 12.0, "above the highest Volume" },
        { "Volume", editor->volumeSlider, editor->knobMessageLabel, "-80 dB", -60.0, "below the lowest Volume" },
        { "Volume", editor->volumeSlider, editor->knobMessageLabel, "-12.5 dB", -12.5, "" },
        { "Reverb", editor->reverbSlider, editor->knobMessageLabel, "lots", 0.0, "is not a number" },
        { "Reverb", editor->reverbSlider, editor->knobMessageLabel, "150 %", 100.0, "above the highest Reverb" },
        { "Reverb", editor->reverbSlider, editor->knobMessageLabel, "25%", 25.0, "" },
        { "A4", tuning.a4Slider, tuning.messageLabel, "abc", 440.0, "is not a number" },
        { "A4", tuning.a4Slider, tuning.messageLabel, "4 40", 440.0, "is not a number" },
        { "A4", tuning.a4Slider, tuning.messageLabel, "500", 466.0, "above the highest A4" },
        { "A4", tuning.a4Slider, tuning.messageLabel, "100 Hz", 415.0, "below the lowest A4" },
        { "A4", tuning.a4Slider, tuning.messageLabel, "442,5", 442.5, "" },
        { "Softest", touch.softestSlider, touch.messageLabel, "abc", 1.0, "is not a number" },
        { "Softest", touch.softestSlider, touch.messageLabel, "0", 1.0, "below the lowest Softest" },
        { "Softest", touch.softestSlider, touch.messageLabel, "20", 20.0, "" },
        { "Hardest", touch.hardestSlider, touch.messageLabel, "loud", 127.0, "is not a number" },
        { "Hardest", touch.hardestSlider, touch.messageLabel, "200", 127.0, "above the highest Hardest" },
        { "Hardest", touch.hardestSlider, touch.messageLabel, "100", 100.0, "" },
        { "Shape", touch.shapeSlider, touch.messageLabel, "x", 0.0, "is not a number" },
        { "Shape", touch.shapeSlider, touch.messageLabel, "2", 1.0, "above the highest Shape" },
        { "Shape", touch.shapeSlider, touch.messageLabel, "-0.25", -0.25, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.box) + ": \"" + c.typed + "\"");
        type (c.slider, c.typed);
        EXPECT_DOUBLE_EQ (c.slider.getValue(), c.expected);
        // Compared with the slider's own formatting of the expected value, so a refused "abc" left
        // standing in the box would fail even though the value is right.
        EXPECT_EQ (valueBoxOf (c.slider)->getText(), c.slider.getTextFromValue (c.expected))
            << "the box shows the value";
        // An empty text is contained in any message, so this case needs its own comparison. It
        // also proves that an accepted value clears the complaint of the row before: "-12.5 dB"
        // follows "-80 dB", which left one.
        if (juce::String (c.says).isEmpty())
            EXPECT_EQ (c.message.getText(), "");
        else
            EXPECT_TRUE (c.message.getText().contains (c.says)) << c.message.getText();
    }

    // What is in force is what the boxes show.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ParameterIds::volumeDb)->load(), -12.5f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ParameterIds::reverbMix)->load(), 25.0f);
    // The tuning and the touch curve are read from their own objects, not from the parameter tree,
    // and must hold the last accepted row of each control.
    EXPECT_DOUBLE_EQ (processor.tuningControl.get()->settings.a4, 442.5);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ (processor.getTouch().getSettings(), (touch::TouchSettings { 20, 100, -0.25 }));

    // The parameters' own text conversion, which hosts use, stays the framework's.
    EXPECT_FLOAT_EQ (processor.parameters.getParameter (ParameterIds::volumeDb)->getValueForText ("abc"),
                     processor.parameters.getParameter (ParameterIds::volumeDb)->convertTo0to1 (0.0f));
}

// No double click is sent: the test reads the reset value each slider is set up with, and that the
// reset is switched on.
TEST_F (WindowFixture, DoubleClickResetsEveryValueToItsDefault)
{
    auto& tuning = editor->tuningPanel;
    auto& touch = editor->touchPanel;
    struct Case
    {
        juce::Slider& slider;
        double defaultValue;
    };
    const Case cases[] = { { editor->volumeSlider, -6.0 }, { editor->reverbSlider, 0.0 },  { tuning.a4Slider, 440.0 },
                           { touch.softestSlider, 1.0 },   { touch.hardestSlider, 127.0 }, { touch.shapeSlider, 0.0 } };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (c.slider.isDoubleClickReturnEnabled()) << c.slider.getTitle();
        EXPECT_DOUBLE_EQ (c.slider.getDoubleClickReturnValue(), c.defaultValue) << c.slider.getTitle();
        // The A4 box no longer covers its slider, so a first click does not start typing instead.
        EXPECT_NE (c.slider.getSliderStyle(), juce::Slider::LinearBar) << c.slider.getTitle();
    }
}

// Compares the editor's own focus traversal with the expected order. Only the relative order
// counts, so other components may stand between the listed ones.
TEST_F (WindowFixture, TabVisitsEveryControlInReadingOrderAndEachHasANameAndDescription)
{
    auto& touch = editor->touchPanel;
    auto& tuning = editor->tuningPanel;
    const std::vector<juce::Component*> readingOrder = {
        &editor->websiteButton, &editor->scaleBox,       &editor->volumeSlider,   &editor->reverbSlider,
        &editor->roomBox,       &touch.curveBox,         &touch.softestSlider,    &touch.hardestSlider,
        &touch.shapeSlider,     &touch.calibrateButton,  &tuning.a4Slider,        &tuning.temperamentBox,
        &tuning.keyBox,         &tuning.loadScaleButton, &tuning.degreeList.list,
    };

    const auto traverser = editor->createKeyboardFocusTraverser();
    const auto all = traverser->getAllComponents (editor.get());

    std::vector<size_t> places;
    for (auto* c : readingOrder)
    {
        // The place in the traversal is stored for the sorting check below. Stopping on a missing
        // control keeps the end position out of that list.
        const auto at = std::find (all.begin(), all.end(), c);
        ASSERT_NE (at, all.end()) << c->getTitle() << " cannot be reached by Tab";
        places.push_back ((size_t) std::distance (all.begin(), at));
        EXPECT_TRUE (c->getTitle().isNotEmpty()) << places.back();
        // The degree list is the one entry allowed to have no description; it still needs a title.
        EXPECT_TRUE (c->getDescription().isNotEmpty() || c == &tuning.degreeList.list) << c->getTitle();
    }
    EXPECT_TRUE (std::is_sorted (places.begin(), places.end()));

    // Every control Tab reaches that can act is one a screen reader can name.
    for (auto* c : all)
    {
        // Only buttons and combo boxes count as acting here, so other components in the traversal,
        // such as labels, pass without a title.
        const auto acts = dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr;
        EXPECT_TRUE (! acts || c->getTitle().isNotEmpty()) << c->getName();
    }

    // The ring goes round what has the focus, and only that.
    editor->focusRing.follow (&editor->roomBox);
    // The ring is measured in the coordinates of the content component, so the box's bounds are
    // converted to them and then grown by 3 on each side.
    EXPECT_EQ (editor->focusRing.getRingBounds(),
               editor->content.getLocalArea (&editor->roomBox, editor->roomBox.getLocalBounds()).expanded (3));
    editor->focusRing.follow (nullptr);
    EXPECT_TRUE (editor->focusRing.getRingBounds().isEmpty());
}

// Goes through every offered scale and compares places as seen from the editor, so it does not
// matter how the scaling is applied. At a scale of 1.25, for example, the volume slider's 60, 222,
// 242, 88 must become 75, 277.5, 302.5, 110, which is why the comparison is made in floats.
TEST_F (WindowFixture, ScaledEveryComponentStandsAtTheScaleTimesItsPlace)
{
    using Rect = juce::Rectangle<int>;
    struct Placed
    {
        juce::Component& c;
        Rect at100;
    };
    const Placed seven[] = {
        { editor->logoImage, { 33, 29, 112, 94 } },      { editor->titleLabel, { 162, 24, 454, 38 } },
        { editor->websiteButton, { 162, 62, 150, 26 } }, { editor->volumeSlider, { 60, 222, 242, 88 } },
        { editor->volumeLabel, { 60, 310, 242, 24 } },   { editor->reverbSlider, { 338, 222, 242, 88 } },
        { editor->reverbLabel, { 338, 310, 242, 24 } },
    };

    for (const auto percent : Kaldro5AudioProcessorEditor::offeredScales)
    {
        const auto scale = percent / 100.0;
        // The item ids of this box are the percentages themselves, unlike the room and temperament
        // boxes, whose ids are the enum value plus one.
        editor->scaleBox.setSelectedId (percent, juce::sendNotificationSync);
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (640 * scale)) << percent;
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (680 * scale)) << percent;
        for (const auto& p : seven)
            EXPECT_EQ (editor->getLocalArea (&p.c, p.c.getLocalBounds().toFloat()), (p.at100.toFloat() * (float) scale))
                << percent << " %: " << p.at100.toString();
        EXPECT_DOUBLE_EQ (*processor.getWindowScale(), scale);
    }

    // The corner and the host keep the proportions and the range.
    const auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 640.0 / 680.0);
    // The limits are 0.75 and 2 times the full width of 640. The fixed proportions carry them over
    // to the height.
    EXPECT_EQ (limits->getMinimumWidth(), 480);
    EXPECT_EQ (limits->getMaximumWidth(), 1280);

    // The scale travels with the project, and the window opens at it.
    editor->setWindowScale (1.5);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* window = xml->getChildByName ("WINDOW");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getStringAttribute ("scale"), "1.5");

    // The state is restored before any editor exists, so this shows the window being created at
    // the saved scale: 640 x 1.5 = 960 and 680 x 1.5 = 1020.
    Kaldro5AudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> reopened (restored.createEditor());
    EXPECT_EQ (reopened->getWidth(), 960);
    EXPECT_EQ (reopened->getHeight(), 1020);
}

TEST_F (WindowFixture, TheSavedScaleIsHeldToItsRangeAndAChunkWithoutItOpensAtFullSize)
{
    struct Case
    {
        const char* saved; // the WINDOW child's scale, or null for no child
        int width;
    };
    // Numbers beyond the range are held to its ends: "9" becomes 2, or 1280 wide, and "0.1"
    // becomes 0.75, or 480. Text that gives no usable number opens at 640. "nan" has its own row
    // because every ordering comparison with NaN is false, so limiting to a range would not catch
    // it.
    const Case cases[] = { { nullptr, 640 }, { "1.25", 800 }, { "9", 1280 }, { "0.1", 480 },
                           { "abc", 640 },   { "nan", 640 },  { "", 640 } };

    for (const auto& c : cases)
    {
        // The chunk is built by hand, so it can carry scale texts that the window itself would not
        // save.
        juce::XmlElement chunk ("PARAMETERS");
        if (c.saved != nullptr)
            chunk.createNewChildElement ("WINDOW")->setAttribute ("scale", c.saved);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (chunk, block);

        Kaldro5AudioProcessor fresh;
        fresh.setStateInformation (block.getData(), (int) block.getSize());
        std::unique_ptr<juce::AudioProcessorEditor> window (fresh.createEditor());
        EXPECT_EQ (window->getWidth(), c.width) << (c.saved != nullptr ? c.saved : "no WINDOW");

        // A project that never chose a scale saves none.
        juce::MemoryBlock again;
        Kaldro5AudioProcessor untouched;
        untouched.getStateInformation (again);
        EXPECT_FALSE (again.toString().contains ("WINDOW"));
    }
}

TEST_F (WindowFixture, TheRoomChooserSetsTheRoomAndFollowsARestoredOne)
{
    ASSERT_EQ (editor->roomBox.getNumItems(), (int) rooms::allRooms.size());
    EXPECT_EQ (editor->roomBox.getText(), "Classic");
    EXPECT_FALSE (editor->roomBox.getBounds().intersects (editor->reverbSlider.getBounds()));
    EXPECT_LT (editor->roomBox.getBottom(), editor->reverbSlider.getY());

    // Ids start at one because JUCE's combo box uses id 0 for no selection.
    editor->roomBox.setSelectedId ((int) rooms::RoomKind::hall + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getRoom(), rooms::RoomKind::hall);

    // This time the room changes on the processor's side, and the box follows only once messages
    // run, hence the wait.
    processor.setRoom (rooms::RoomKind::cathedral);
    waitFor ([this] { return editor->roomBox.getText() == "Cathedral"; });
    EXPECT_EQ (editor->roomBox.getText(), "Cathedral");
}

TEST_F (WindowFixture, CalibrateSaysWhatItHeardAndCancelPutsBackTheCurve)
{
    auto& panel = editor->touchPanel;
    auto& touch = processor.getTouch();
    // Differs from the defaults of 1, 127 and 0 in every value, so a reset to the defaults cannot
    // pass for a return to the earlier curve.
    const touch::TouchSettings before { 20, 100, 0.3 };
    touch.setSettings (before);

    // triggerClick only posts the click as a message. Without draining the queue, the calibration
    // would not have begun by the next line.
    panel.calibrateButton.triggerClick();
    testaudio::drainMessageQueue();
    ASSERT_TRUE (touch.isCalibrating());
    EXPECT_EQ (panel.calibrateButton.getButtonText(), "Done");
    EXPECT_TRUE (panel.cancelButton.isEnabled());
    EXPECT_TRUE (panel.guidanceLabel.getText().contains ("no notes yet")) << panel.guidanceLabel.getText();

    for (int v : { 30, 70, 110 })
        touch.play (v);
    waitFor ([&] { return panel.guidanceLabel.getText().contains ("3 notes"); });
    EXPECT_TRUE (panel.guidanceLabel.getText().contains ("Heard 3 notes, 30 to 110")) << panel.guidanceLabel.getText();
    EXPECT_TRUE (panel.lastVelocityLabel.getText().startsWith ("Last 110")) << panel.lastVelocityLabel.getText();

    panel.cancelButton.triggerClick();
    testaudio::drainMessageQueue();
    EXPECT_FALSE (touch.isCalibrating());
    EXPECT_EQ (touch.getSettings(), before);
    EXPECT_EQ (panel.softestSlider.getValue(), 20.0);
    EXPECT_TRUE (panel.messageLabel.getText().startsWith ("Cancelled")) << panel.messageLabel.getText();

    // One velocity only: nothing changes, and the panel says why.
    panel.calibrateButton.triggerClick();
    testaudio::drainMessageQueue();
    // Two equal velocities give no span between softest and hardest, so pressing the button again,
    // now as Done, must keep the earlier settings.
    touch.play (64);
    touch.play (64);
    waitFor ([&] { return panel.guidanceLabel.getText().contains ("2 notes"); });
    panel.calibrateButton.triggerClick();
    testaudio::drainMessageQueue();
    EXPECT_EQ (touch.getSettings(), before);
    EXPECT_TRUE (panel.messageLabel.getText().contains ("Only velocity 64")) << panel.messageLabel.getText();
}

// A project restored while Calibrate is on is what plays and what stays: the calibration ends, keeping
// nothing, rather than hiding the restored curve and writing over it when it stops.
TEST_F (WindowFixture, AStateRestoredWhileCalibratingIsShownAndKept)
{
    auto& touch = processor.getTouch();
    const touch::TouchSettings saved { 25, 95, 0.5 };

    Kaldro5AudioProcessor other;
    other.getTouch().setSettings (saved);
    juce::MemoryBlock chunk;
    other.getStateInformation (chunk);

    editor->touchPanel.calibrateButton.triggerClick();
    testaudio::drainMessageQueue();
    for (int v : { 30, 100 })
        touch.play (v);
    // While calibrating, the settings in force already follow the notes: softest 30, hardest 100,
    // shape 0. This is what the restored state has to replace.
    ASSERT_EQ (touch.getSettings(), (touch::TouchSettings { 30, 100, 0.0 }));

    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Checked without draining messages: the restore itself must end the calibration, not a later
    // update of the panel.
    EXPECT_EQ (touch.getSettings(), saved);
    EXPECT_FALSE (touch.isCalibrating());

    waitFor ([this] { return editor->touchPanel.calibrateButton.getButtonText() == "Calibrate"; });
    EXPECT_EQ (editor->touchPanel.shapeSlider.getValue(), 0.5);
    // Stopping when no calibration is running must change nothing; storing the notes heard here
    // would put 30 and 100 in place of the restored 25 and 95.
    touch.stopCalibrating();
    EXPECT_EQ (touch.getSettings(), saved);
}

// The host's own scale (the VST3 content scale factor, the LV2 UI's scale option: both reach the editor
// as its scale factor) comes on top of the window's own.
TEST_F (WindowFixture, TheHostsScaleComesOnTopOfTheWindowsOwn)
{
    // Stands in for the host's window. Measuring from a parent includes the host's scale applied
    // to the editor as a whole, which coordinates inside the editor would not show.
    juce::Component hostFrame;
    hostFrame.addAndMakeVisible (*editor);

    struct Case
    {
        float host;
        double window;
    };
    for (const auto c : { Case { 1.0f, 1.5 }, Case { 2.0f, 0.75 }, Case { 1.5f, 1.0 }, Case { 1.25f, 2.0 } })
    {
        editor->setScaleFactor (c.host);
        editor->setWindowScale (c.window);
        // The two scales multiply: 2.0 from the host and 0.75 from the window give 1.5, so the
        // volume slider starts at 90 and is 363 wide.
        const auto total = (float) (c.host * c.window);
        const juce::Rectangle<float> volume (60, 222, 242, 88);
        const auto shown =
            hostFrame.getLocalArea (&editor->volumeSlider, editor->volumeSlider.getLocalBounds().toFloat());
        EXPECT_NEAR (shown.getX(), volume.getX() * total, 0.01) << c.host << " x " << c.window;
        EXPECT_NEAR (shown.getWidth(), volume.getWidth() * total, 0.01) << c.host << " x " << c.window;
        // Only the window's own choice is kept with the project.
        EXPECT_DOUBLE_EQ (*processor.getWindowScale(), c.window);
    }
    // The frame is local and is destroyed before the fixture's editor, which it does not own, so
    // the editor is taken out first.
    hostFrame.removeChildComponent (editor.get());
}

// The curve and the marks of the velocities received are drawn only where the panel repaints them when
// they change: marks at both ends of the range, where they reach furthest beyond the graph.
TEST_F (WindowFixture, TheCurveAndItsMarksStayInsideWhatIsRepainted)
{
    auto& panel = editor->touchPanel;
    // At a scale of 1, one pixel of the snapshot is one unit of the panel, so pixel positions can
    // be compared directly with component bounds below.
    const auto before = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    auto& touch = processor.getTouch();
    touch.setSettings ({ 1, 127, 0.8 });
    for (int v : { 1, 127, 2, 126 })
        touch.play (v);
    waitFor ([&] { return panel.getNumMarked() == 4; });
    // The wait ends silently when time runs out, so the count is asserted before the second
    // picture is taken.
    ASSERT_EQ (panel.getNumMarked(), 4);
    const auto after = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // What changed besides the controls that repaint themselves (the settings, the last velocity's line).
    juce::Rectangle<int> changed;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
            {
                bool inAControl = false;
                for (auto* c : panel.getChildren())
                    inAControl = inAControl || (c->isVisible() && c->getBounds().contains (x, y));
                // Grows to the smallest rectangle round every changed pixel that lies outside the
                // visible child components.
                if (! inAControl)
                    changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                : changed.getUnion (juce::Rectangle<int> (x, y, 1, 1));
            }

    // Without a drawn change the containment check below would prove nothing.
    ASSERT_FALSE (changed.isEmpty());
    EXPECT_TRUE (panel.getGraphPaintBounds().contains (changed))
        << changed.toString() << " drawn, " << panel.getGraphPaintBounds().toString() << " repainted";
    // Shows that the larger paint bounds are needed: repainting the graph's bounds alone would
    // miss the outer parts of the marks.
    EXPECT_FALSE (panel.getGraphBounds().contains (changed)) << "the marks reach beyond the graph itself";
}
