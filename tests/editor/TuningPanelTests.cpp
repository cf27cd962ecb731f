// The Tuning panel in the window: where it lies, what it shows of the tuning in force, and the Scala files
// it loads: one the tuning library reads is put in force, one it refuses (or that is not text, or too large)
// leaves the tuning as it was and the panel says why, in the library's words.

#include "MessageLoop.h"
#include "TestAudio.h"

#include "editor/Kaldro5AudioProcessorEditor.h"
#include "plugin/Kaldro5AudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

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
    ASSERT_EQ (panel.degreeList.getEntries().size(), 12u);
    EXPECT_EQ (panel.degreeList.entryText (0), juce::String::fromUTF8 ("C 0.0 \xc2\xa2"));

    panel.a4Slider.setValue (415.0, juce::sendNotificationSync);
    panel.temperamentBox.setSelectedId ((int) tuning::Temperament::meantone + 1, juce::sendNotificationSync);
    panel.keyBox.setSelectedId (3, juce::sendNotificationSync); // D

    EXPECT_EQ (inForce().a4, 415.0);
    EXPECT_EQ (inForce().temperament, tuning::Temperament::meantone);
    EXPECT_EQ (inForce().key, 2);

    // Meantone on D: its C (now D) lies 10.3 cents above equal temperament against A.
    const auto offsets = tuning::temperamentOffsets (tuning::Temperament::meantone, 2);
    const auto shownD = "D " + signedCents (offsets[2], 1) + juce::String::fromUTF8 (" \xc2\xa2");
    EXPECT_EQ (panel.degreeList.entryText (2), shownD);
    EXPECT_TRUE (shownD.startsWith ("D +")) << shownD;
    EXPECT_EQ (panel.a4SoundsLabel.getText(), "A4 sounds at 415.00 Hz");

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
    EXPECT_EQ (loaded.sclName, "just.scl");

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
        EXPECT_TRUE (panel.scalaLabel.getText().contains ("just.scl")) << c.what;
        EXPECT_NE (panel.messageLabel.getText(), "") << c.what;
        EXPECT_TRUE (panel.messageLabel.getText().contains (c.says)) << c.what << ": " << panel.messageLabel.getText();
    }

    // The tuning's own words for the first, naming the file.
    tuning::TuningSettings bad;
    bad.temperament = tuning::Temperament::scala;
    bad.scl = "bad\nmany\n1/1\n";
    bad.sclName = "bad.scl";
    const auto libraryWords = tuning::makeKeyTable (bad).error;
    ASSERT_FALSE (libraryWords.empty());
    panel.loadScale (cases[0].file);
    EXPECT_EQ (panel.messageLabel.getText(), juce::String (libraryWords));

    panel.clearScala();
    EXPECT_EQ (inForce().temperament, tuning::Temperament::equal);
}

// What a scale without a mapping sounds: degree 0 on middle C at equal temperament's pitch from the
// reference, so A4 is the ninth degree above it, computed here from the scale's own ratios.
TEST_F (TuningPanelFixture, ShowsTheA4ThatSoundsAndEveryDegreeOfAScale)
{
    const auto a4 = 442.0;
    const auto middleC = a4 * std::pow (2.0, -9.0 / 12.0);

    std::string nineteen = "! 19.scl\n19-tone equal temperament\n 19\n!\n";
    for (int i = 1; i <= 19; ++i)
        nineteen += juce::String (1200.0 * i / 19.0, 5).toStdString() + "\n";

    struct Case
    {
        const char* file;
        std::string text;
        size_t degrees;
        double a4Sounds;        // degree 9 of 12, or 14 of 19 (the degree on key 69)
        double lastDegreeCents; // the degree before the octave
    };
    const Case cases[] = {
        { "just.scl", justScale, 12, middleC * 5.0 / 3.0, 1200.0 * std::log2 (15.0 / 8.0) },
        { "19.scl", nineteen, 19, middleC * std::pow (2.0, 9.0 / 19.0), 1200.0 * 18.0 / 19.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        panel.a4Slider.setValue (a4, juce::sendNotificationSync);
        panel.loadScale (write (c.file, c.text));
        ASSERT_EQ (panel.messageLabel.getText(), "");

        EXPECT_EQ (panel.a4SoundsLabel.getText(), "A4 sounds at " + juce::String (c.a4Sounds, 2) + " Hz");
        EXPECT_TRUE (panel.offsetsLabel.getText().contains (juce::String (middleC, 2) + " Hz"))
            << panel.offsetsLabel.getText();

        // Every degree, from 0 to the octave, with its sign and unit.
        const auto& entries = panel.degreeList.getEntries();
        ASSERT_EQ (entries.size(), c.degrees + 1);
        EXPECT_NEAR (entries[c.degrees - 1].cents, c.lastDegreeCents, 0.005);
        EXPECT_NEAR (entries.back().cents, 1200.0, 1e-6);
        EXPECT_EQ (panel.degreeList.entryText (c.degrees - 1),
                   juce::String ((int) c.degrees - 1) + ": +" + juce::String (c.lastDegreeCents, 2)
                       + juce::String::fromUTF8 (" \xc2\xa2"));
        EXPECT_EQ (panel.degreeList.list.getListBoxModel()->getNumRows(),
                   (int) (c.degrees + DegreeList::entriesPerRow) / DegreeList::entriesPerRow);
    }
}

TEST_F (TuningPanelFixture, NotesAreSpelledForTheTemperamentsKey)
{
    struct Case
    {
        int key, pitchClass;
        const char* name;
    };
    const Case cases[] = {
        { 0, 3, "E\xe2\x99\xad" },  { 0, 8, "G\xe2\x99\xaf" },  { 7, 3, "D\xe2\x99\xaf" },
        { 7, 10, "B\xe2\x99\xad" }, { 5, 10, "B\xe2\x99\xad" }, { 2, 0, "C" },
        { 2, 1, "C\xe2\x99\xaf" },  { 3, 1, "D\xe2\x99\xad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TuningPanel::noteName (c.pitchClass, c.key), juce::String::fromUTF8 (c.name))
            << "key " << c.key << ", pitch class " << c.pitchClass;

    // Meantone on G shows its D sharp as D sharp, with its offset.
    panel.temperamentBox.setSelectedId ((int) tuning::Temperament::meantone + 1, juce::sendNotificationSync);
    panel.keyBox.setSelectedId (8, juce::sendNotificationSync);
    const auto offsets = tuning::temperamentOffsets (tuning::Temperament::meantone, 7);
    EXPECT_EQ (panel.degreeList.entryText (3),
               juce::String::fromUTF8 ("D\xe2\x99\xaf ") + signedCents (offsets[3], 1)
                   + juce::String::fromUTF8 (" \xc2\xa2"));
}

// The names shown are those of the files in force, after a restore as before it; a restored tuning
// without names shows the scale's description, never a stale name.
TEST_F (TuningPanelFixture, FileNamesFollowTheTuningInForce)
{
    panel.loadScale (write ("ji12.scl", justScale));
    panel.loadMapping (write ("ji12-a.kbm",
                              std::string ("12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n"
                                           "10\n11\n12\n")));
    ASSERT_EQ (panel.messageLabel.getText(), "");
    EXPECT_TRUE (panel.scalaLabel.getText().startsWith ("ji12.scl, ji12-a.kbm")) << panel.scalaLabel.getText();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto waitForChange = [this] (int before)
    {
        for (int wait = 0; wait < 300 && processor.tuningControl.getChangeCount() == before; ++wait)
            juce::Thread::sleep (1);
        for (int wait = 0; wait < 30; ++wait)
        {
            testaudio::drainMessageQueue();
            juce::Thread::sleep (10);
        }
    };

    // Another tuning, restored from a state without names: the description, not "ji12.scl".
    Kaldro5AudioProcessor other;
    tuning::TuningSettings nineteen;
    nineteen.temperament = tuning::Temperament::scala;
    nineteen.scl = "! 19.scl\n19-tone equal temperament\n 1\n!\n2/1\n";
    ASSERT_EQ (other.tuningControl.set (nineteen), "");
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);
    auto before = processor.tuningControl.getChangeCount();
    processor.setStateInformation (otherState.getData(), (int) otherState.getSize());
    waitForChange (before);
    EXPECT_FALSE (panel.scalaLabel.getText().contains ("ji12")) << panel.scalaLabel.getText();

    // The first state again: its names come back with it.
    before = processor.tuningControl.getChangeCount();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    waitForChange (before);
    EXPECT_EQ (inForce().sclName, "ji12.scl");
    EXPECT_EQ (inForce().kbmName, "ji12-a.kbm");
    EXPECT_TRUE (panel.scalaLabel.getText().startsWith ("ji12.scl, ji12-a.kbm")) << panel.scalaLabel.getText();
}
} // namespace
