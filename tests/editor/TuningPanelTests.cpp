// The Tuning panel in the window: where it lies, what it shows of the tuning in force, and the Scala files
// it loads: one the tuning library reads is put in force, one it refuses (or that is not text, or too large)
// leaves the tuning as it was and the panel says why, in the library's words.

#include "MessageLoop.h"
#include "TestAudio.h"

#include "editor/Kaldro5AudioProcessorEditor.h"
#include "plugin/Kaldro5AudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct TuningPanelFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    Kaldro5AudioProcessor processor;
    std::unique_ptr<Kaldro5AudioProcessorEditor> editor { static_cast<Kaldro5AudioProcessorEditor*> (
        processor.createEditor()) };
    TuningPanel& panel = editor->tuningPanel;
    testaudio::ScratchFolder folder;

    juce::File write (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.file (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File write (const char* name, const std::string& text)
    {
        return write (name, juce::MemoryBlock (text.data(), text.size()));
    }

    tuning::TuningSettings inForce() const { return processor.tuningControl.get()->settings; }
};

const std::string justScale = "! just.scl\nFive-limit just intonation\n 12\n!\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n"
                              "8/5\n5/3\n9/5\n15/8\n2/1\n";

TEST_F (TuningPanelFixture, LiesInTheRightHalfBelowTheKnobsClearOfEveryComponent)
{
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (324, 362, 292, 216));
    EXPECT_TRUE (panel.isVisible());

    for (auto* other : { (juce::Component*) &editor->logoImage, (juce::Component*) &editor->titleLabel,
                         (juce::Component*) &editor->websiteButton, (juce::Component*) &editor->volumeSlider,
                         (juce::Component*) &editor->reverbSlider, (juce::Component*) &editor->volumeLabel,
                         (juce::Component*) &editor->reverbLabel })
        EXPECT_FALSE (panel.getBounds().intersects (other->getBounds())) << other->getBounds().toString();

    // Every control inside the panel.
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (panel.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
}

TEST_F (TuningPanelFixture, ItsControlsSetTheTuningAndItShowsTheOffsetsInForce)
{
    EXPECT_DOUBLE_EQ (panel.a4Slider.getValue(), 440.0);
    EXPECT_TRUE (panel.offsetsLabel.getText().contains ("C 0.0")) << panel.offsetsLabel.getText();

    panel.a4Slider.setValue (415.0, juce::sendNotificationSync);
    panel.temperamentBox.setSelectedId ((int) tuning::Temperament::meantone + 1, juce::sendNotificationSync);
    panel.keyBox.setSelectedId (3, juce::sendNotificationSync); // D

    EXPECT_EQ (inForce().a4, 415.0);
    EXPECT_EQ (inForce().temperament, tuning::Temperament::meantone);
    EXPECT_EQ (inForce().key, 2);

    // Meantone on D: its C (now D) lies 10.3 cents above equal temperament against A.
    const auto offsets = tuning::temperamentOffsets (tuning::Temperament::meantone, 2);
    const auto shownD = "D " + juce::String (offsets[2], 1);
    EXPECT_TRUE (panel.offsetsLabel.getText().contains (shownD)) << panel.offsetsLabel.getText() << " / " << shownD;

    // A restored state reaches the panel on its timer.
    juce::MemoryBlock state;
    Kaldro5AudioProcessor other;
    other.tuningControl.set ({ 442.0, tuning::Temperament::vallotti, 5, {}, {}, {}, {} });
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    for (int wait = 0; wait < 300 && ! juce::exactlyEqual (panel.a4Slider.getValue(), 442.0); ++wait)
    {
        testaudio::drainMessageQueue();
        juce::Thread::sleep (10);
    }

    EXPECT_DOUBLE_EQ (panel.a4Slider.getValue(), 442.0);
    EXPECT_EQ (panel.temperamentBox.getSelectedId(), (int) tuning::Temperament::vallotti + 1);
    EXPECT_EQ (panel.keyBox.getSelectedId(), 6);
}

TEST_F (TuningPanelFixture, AScaleTheLibraryReadsIsPutInForceAndOneItRefusesChangesNothing)
{
    panel.loadScale (write ("just.scl", justScale));
    ASSERT_EQ (panel.messageLabel.getText(), "");
    const auto loaded = inForce();
    EXPECT_EQ (loaded.temperament, tuning::Temperament::scala);
    EXPECT_EQ (loaded.scl, justScale);
    EXPECT_TRUE (panel.scalaLabel.getText().contains ("just.scl")) << panel.scalaLabel.getText();

    juce::MemoryBlock binary;
    for (int i = 0; i < 300; ++i)
        binary.append ("\x89PNG\0\x01\xff", 7);

    struct Case
    {
        const char* what;
        juce::File file;
        bool mapping;
        const char* says; // part of what the panel must say
    };

    const std::vector<Case> cases {
        { "a scale whose count is no number", write ("bad.scl", std::string ("bad\nmany\n1/1\n")), false, "" },
        { "a scale with fewer notes than stated", write ("short.scl", std::string ("short\n5\n100.0\n")), false, "" },
        { "a binary file", write ("picture.scl", binary), false, "not text" },
        { "a file larger than 64 KiB", write ("large.scl", justScale + std::string (70000, '!')), false, "64 KiB" },
        { "a mapping with fewer keys than stated",
          write ("short.kbm", std::string ("5\n0\n127\n60\n69\n440.0\n12\n0\n")), true, "" },
        { "no such file", folder.file ("missing.scl"), false, "missing.scl" },
    };

    for (const auto& c : cases)
    {
        if (c.mapping)
            panel.loadMapping (c.file);
        else
            panel.loadScale (c.file);

        EXPECT_EQ (inForce(), loaded) << c.what;
        EXPECT_NE (panel.messageLabel.getText(), "") << c.what;
        EXPECT_TRUE (panel.messageLabel.getText().contains (c.says)) << c.what << ": " << panel.messageLabel.getText();
    }

    // The library's own words for the first.
    tuning::TuningSettings bad;
    bad.temperament = tuning::Temperament::scala;
    bad.scl = "bad\nmany\n1/1\n";
    const auto libraryWords = tuning::makeKeyTable (bad).error;
    ASSERT_FALSE (libraryWords.empty());
    panel.loadScale (cases[0].file);
    EXPECT_EQ (panel.messageLabel.getText(), juce::String (libraryWords));

    panel.clearScala();
    EXPECT_EQ (inForce().temperament, tuning::Temperament::equal);
}
} // namespace
