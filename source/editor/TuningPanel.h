#pragma once

#include "editor/CheckedSlider.h"
#include "editor/DegreeList.h"
#include "tuning/TuningControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The Tuning panel: the reference pitch of A4 and the A4 that sounds, the temperament and the key its C
    is moved to, a Scala scale (.scl) and keyboard mapping (.kbm) loaded and cleared with the names of the
    files in force, the twelve offsets in cents of the tuning in force spelled for its key (or every degree
    of a Scala scale, in a list that scrolls), and why the last file or typed value was refused. It changes the tuning
    through the processor's TuningControl only, never the engine, and shows again what is in force when
    the tuning changes elsewhere (a restored state), looked at on a timer.
*/
class TuningPanel final
    : public juce::Component
    , private juce::Timer
{
public:
    explicit TuningPanel (tuning::TuningControl&);
    ~TuningPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Reads a .scl or .kbm file and puts it in force, as the file choosers do; a file that cannot be used
        leaves the tuning as it was and says why.
    */
    void loadScale (const juce::File&);
    void loadMapping (const juce::File&);

    /** Back to the temperament list's equal temperament, keeping the reference pitch. */
    void clearScala();

    juce::Label titleLabel, a4Label, a4SoundsLabel, scalaLabel, offsetsLabel, messageLabel;
    CheckedSlider a4Slider;
    juce::ComboBox temperamentBox, keyBox;
    juce::TextButton loadScaleButton, loadMappingButton, clearButton;
    DegreeList degreeList;

    /** A pitch class's name as the key spells it: the temperament's chain of fifths from the key's E♭ to
        its G♯, so that G's D♯ is not called E♭.
    */
    static juce::String noteName (int pitchClass, int key);

private:
    void timerCallback() override;
    void showTuningInForce();
    void apply (const tuning::TuningSettings&);
    void chooseFile (bool scale);
    // A Scala file's text, or why it cannot be used.
    std::optional<std::string> readScalaFile (const juce::File&);

    tuning::TuningControl& control;
    int shownChange = -1;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPanel)
};
