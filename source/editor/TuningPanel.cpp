/*
 * Shows the tuning held by a TuningControl and sends each edit back to it. Every edit follows one
 * path: copy the settings in force, change the fields concerned, and hand the copy to apply(),
 * which sets it, writes any error to the message label and redraws through showTuningInForce().
 * That method fills the controls without notifications, so showing a tuning never counts as an
 * edit. A timer compares the control's change count with the one last shown, to catch changes made
 * outside the panel. The Scala loaders join the same path once a file's text has been read.
 */
#include "editor/TuningPanel.h"

#include "editor/EditorColours.h"
#include "tuning/ScalaFile.h"

#include "editor/Kaldro5AudioProcessorEditor.h"
#include "tuning/KeyTable.h"

#include <cmath>

namespace
{
// The knobs' panel's colours and captions.
constexpr juce::uint32 panelColour = editorcolours::innerPanel;
constexpr juce::uint32 captionColour = editorcolours::caption;
constexpr juce::uint32 accentColour = editorcolours::accent;
constexpr juce::uint32 warningColour = editorcolours::highlight;

// The MIDI key of A4; middle C, key 60, lies nine semitones below it.
constexpr int keyA4 = 69;

// Combo box ids start at 1: the temperament's index plus one, the key's plus one.
int idOf (tuning::Temperament t)
{
    // ComboBox reports 0 when nothing is selected, so a temperament with index 0 could not use its
    // bare index as an id.
    return (int) t + 1;
}

// Each key's place on the circle of fifths from C, as the key menu spells it (C♯, E♭, F♯, A♭, B♭).
constexpr int keyFifths[tuning::notesPerOctave] = { 0, 7, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5 };

// File names and scale descriptions may hold more than ASCII, hence fromUTF8. Trimming makes a
// name of spaces alone come out empty, so that the fallbacks in showTuningInForce() take over.
juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str()).trim();
}
} // namespace

// Works in fifths, not semitones, because the letter and its accidentals follow from a note's
// place on the chain of fifths. D♯ and E♭ are the same pitch class but twelve fifths apart. For
// pitch class 3, key 7 (G) gives D♯ and key 0 (C) gives E♭.
juce::String TuningPanel::noteName (int pitchClass, int key)
{
    key = tuning::clampKey (key);
    // Semitones above the key, brought into 0..11 even when the difference is negative, then
    // turned into fifths: a fifth is 7 semitones, and 7 * 7 leaves 1 modulo 12. Pitch class 3 in
    // G: -4 becomes 8, and 56 % 12 is 8 fifths.
    const auto fromKey = (((pitchClass - key) % 12 + 12) % 12 * 7) % 12;
    // Anything past 8 fifths up is taken from the other side, so the chain runs from 3 below the
    // key to 8 above. In C, pitch class 3 is 9 fifths up and becomes -3, E♭; in G it stays at 8,
    // plus G's own 1 makes 9, D♯.
    const auto fifths = keyFifths[key] + (fromKey > 8 ? fromKey - 12 : fromKey);

    // F C G D A E B, then a sharp (or before it, a flat) for each further seven fifths.
    const auto place = fifths + 1;
    // The place can be negative, and C++'s % keeps the sign, hence the second wrap. Place 10 gives
    // index 3, D; place -2 gives index 5, E.
    auto name = juce::String::charToString ("FCGDAEB"[((place % 7) + 7) % 7]);
    // Must round down, not towards zero: place -2 needs -1, one flat, where integer division would
    // give 0 and lose it. Place 16, A in the key of C♯, gives 2 and is spelled G with two sharps.
    const auto accidentals = (int) std::floor (place / 7.0);
    for (int i = 0; i < std::abs (accidentals); ++i)
        name += juce::String::fromUTF8 (accidentals > 0 ? "\xe2\x99\xaf" : "\xe2\x99\xad");
    return name;
}

TuningPanel::TuningPanel (tuning::TuningControl& tuningControl) : control (tuningControl)
{
    setTitle ("Tuning");
    setDescription ("The piano's reference pitch, temperament and Scala tuning");

    styleLabel (titleLabel, "Tuning", 15.0f, juce::Colours::white, juce::Justification::centredLeft);
    titleLabel.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    styleLabel (a4Label, "A4", 13.0f, juce::Colour (captionColour), juce::Justification::centredLeft);
    styleLabel (a4SoundsLabel, {}, 12.0f, juce::Colour (captionColour), juce::Justification::centredRight);
    styleLabel (scalaLabel, {}, 12.0f, juce::Colour (captionColour), juce::Justification::centredLeft);
    styleLabel (offsetsLabel, {}, 12.0f, juce::Colour (captionColour), juce::Justification::centredLeft);
    styleLabel (messageLabel, {}, 12.0f, juce::Colour (warningColour), juce::Justification::topLeft);
    scalaLabel.setMinimumHorizontalScale (0.8f);
    offsetsLabel.setMinimumHorizontalScale (0.8f);
    messageLabel.setMinimumHorizontalScale (1.0f);

    a4Slider.setSliderStyle (juce::Slider::LinearHorizontal);
    a4Slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 20);
    a4Slider.setRange (tuning::TuningSettings::lowestA4, tuning::TuningSettings::highestA4,
                       tuning::TuningSettings::a4Step);
    a4Slider.setNumDecimalPlacesToDisplay (1);
    a4Slider.setTextValueSuffix (" Hz");
    a4Slider.setDoubleClickReturnValue (true, tuning::TuningSettings::defaultA4);
    a4Slider.describeValue ("A4", "Hz");
    a4Slider.setTitle ("A4 reference pitch");
    a4Slider.setDescription ("The pitch of A above middle C, 415 to 466 Hz, that the tuning is built on; "
                             "double-click for 440 Hz");
    a4Slider.setWantsKeyboardFocus (true);
    a4Slider.setColour (juce::Slider::trackColourId, juce::Colour (accentColour).withAlpha (0.6f));
    a4Slider.setColour (juce::Slider::thumbColourId, juce::Colour (warningColour));
    a4Slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    a4Slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (editorcolours::valueBoxBackground));
    // The slider's own messages share this label with the errors from apply(), which is why
    // onValueChange below has to save and restore the text.
    a4Slider.onMessage = [this] (const juce::String& message)
    { messageLabel.setText (message, juce::dontSendNotification); };
    a4Slider.onValueChange = [this]
    {
        // A fresh copy of what is in force, so that only A4 changes even if the rest was altered
        // since the panel last drew itself.
        auto settings = control.get()->settings;
        settings.a4 = a4Slider.getValue();
        // Read before apply(), which overwrites the label, with an empty text when the control
        // reports no error.
        const auto message = messageLabel.getText();
        apply (settings);
        // A value held to its range says so, and the tuning changing must not wipe that out.
        if (messageLabel.getText().isEmpty())
            messageLabel.setText (message, juce::dontSendNotification);
    };

    for (int i = 0; i < tuning::numTemperaments; ++i)
        temperamentBox.addItem (juce::String (std::string (tuning::temperamentName ((tuning::Temperament) i))), i + 1);
    temperamentBox.setTitle ("Temperament");
    temperamentBox.setDescription ("A historical temperament, or the Scala scale loaded");

    // Scala is chosen by loading a file, not from the list.
    temperamentBox.setItemEnabled (idOf (tuning::Temperament::scala), false);
    temperamentBox.onChange = [this]
    {
        const auto id = temperamentBox.getSelectedId();

        // An id of 0 means no selection. The Scala entry comes with no scale text here, so it
        // changes nothing; loadScale() is what sets that temperament.
        if (id <= 0 || id == idOf (tuning::Temperament::scala))
            return;

        auto settings = control.get()->settings;
        settings.temperament = (tuning::Temperament) (id - 1);
        // The scale and mapping texts go together with their names, so nothing of the old Scala
        // tuning stays in the settings beside the new temperament. A4 and the key are kept.
        settings.scl.clear();
        settings.kbm.clear();
        settings.sclName.clear();
        settings.kbmName.clear();
        apply (settings);
    };

    // Naming each key within itself gives zero fifths from the key, so the menu shows exactly the
    // spellings of keyFifths.
    for (int k = 0; k < tuning::notesPerOctave; ++k)
        keyBox.addItem (noteName (k, k), k + 1);
    keyBox.setTitle ("Key");
    keyBox.setDescription ("The key the temperament's C is moved to; a Scala tuning sets its own");

    keyBox.onChange = [this]
    {
        if (keyBox.getSelectedId() <= 0)
            return;

        auto settings = control.get()->settings;
        settings.key = keyBox.getSelectedId() - 1;
        apply (settings);
    };

    loadScaleButton.setButtonText ("Load .scl");
    loadMappingButton.setButtonText ("Load .kbm");
    clearButton.setButtonText ("Clear");
    loadScaleButton.setTitle ("Load a Scala scale");
    loadScaleButton.setDescription ("Opens a .scl file and plays in its scale");
    loadMappingButton.setTitle ("Load a Scala keyboard mapping");
    loadMappingButton.setDescription ("Opens a .kbm file: which keys play which degrees, and the reference");
    clearButton.setTitle ("Clear the Scala tuning");
    clearButton.setDescription ("Back to equal temperament, keeping A4");
    loadScaleButton.onClick = [this] { chooseFile (true); };
    loadMappingButton.onClick = [this] { chooseFile (false); };
    clearButton.onClick = [this] { clearScala(); };
    for (auto* button : { &loadScaleButton, &loadMappingButton, &clearButton })
        button->setWantsKeyboardFocus (true);

    degreeList.setTitle ("Offsets");
    degreeList.list.setTitle ("Offsets in cents");

    for (auto* c : std::initializer_list<juce::Component*> {
             &titleLabel, &a4SoundsLabel, &a4Label, &a4Slider, &temperamentBox, &keyBox, &loadScaleButton,
             &loadMappingButton, &clearButton, &scalaLabel, &offsetsLabel, &degreeList, &messageLabel })
        addAndMakeVisible (c);

    // Starts at 1 because JUCE reads a focus order of 0 as none set. Tab then follows the list
    // below, top to bottom as laid out.
    int order = 1;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &a4Slider, &temperamentBox, &keyBox, &loadScaleButton, &loadMappingButton, &clearButton, &degreeList })
        c->setExplicitFocusOrder (order++);

    // Fills the controls at once instead of leaving them blank until the first tick. From then on,
    // a change made elsewhere shows within about a quarter of a second.
    showTuningInForce();
    startTimerHz (4);
}

TuningPanel::~TuningPanel() = default;

void TuningPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}

// Cuts rows off the top in order, so moving a line moves everything after it. The fixed rows take
// 124 pixels plus three list rows inside the margins; the message gets what is left, and is the
// first to shrink when the panel is too short.
void TuningPanel::resized()
{
    auto area = getLocalBounds().reduced (10, 6);

    auto titleRow = area.removeFromTop (18);
    titleLabel.setBounds (titleRow.removeFromLeft (70));
    a4SoundsLabel.setBounds (titleRow);
    area.removeFromTop (2);

    auto a4Row = area.removeFromTop (22);
    a4Label.setBounds (a4Row.removeFromLeft (28));
    a4Slider.setBounds (a4Row);
    area.removeFromTop (2);

    auto temperamentRow = area.removeFromTop (22);
    keyBox.setBounds (temperamentRow.removeFromRight (60));
    temperamentRow.removeFromRight (4);
    temperamentBox.setBounds (temperamentRow);
    area.removeFromTop (2);

    auto buttons = area.removeFromTop (22);
    // Two gaps of 4 come off before the division. The last button takes the remainder, so no pixel
    // is lost to rounding: 201 wide gives 64, 64 and 65.
    const auto buttonWidth = (buttons.getWidth() - 8) / 3;
    loadScaleButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (4);
    loadMappingButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (4);
    clearButton.setBounds (buttons);
    area.removeFromTop (2);

    scalaLabel.setBounds (area.removeFromTop (14));
    offsetsLabel.setBounds (area.removeFromTop (14));
    degreeList.setBounds (area.removeFromTop (3 * DegreeList::rowHeight + 2));
    area.removeFromTop (2);
    messageLabel.setBounds (area);
}

void TuningPanel::timerCallback()
{
    // Changes made through apply() have already been drawn and counted there, so they do not cause
    // a second redraw here.
    if (control.getChangeCount() != shownChange)
        showTuningInForce();
}

void TuningPanel::showTuningInForce()
{
    // Taken before the table: a change landing between the two reads leaves this count behind, and
    // the next tick draws again. In the other order, an old table could be marked as shown.
    shownChange = control.getChangeCount();
    // Held for the whole method, since settings refers into it and every control should show the
    // same tuning.
    const auto table = control.get();
    const auto& settings = table->settings;
    const auto scala = settings.temperament == tuning::Temperament::scala;

    // Without dontSendNotification here and on the boxes below, each value shown would run its
    // change handler, and so apply() and this method again.
    a4Slider.setValue (settings.a4, juce::dontSendNotification);
    temperamentBox.setSelectedId (idOf (settings.temperament), juce::dontSendNotification);
    keyBox.setSelectedId (settings.key + 1, juce::dontSendNotification);
    // A Scala scale is loaded with key 0 and brings its own layout, so the key cannot be chosen. A
    // mapping, in turn, means something only on top of a scale.
    keyBox.setEnabled (! scala);
    loadMappingButton.setEnabled (scala);
    clearButton.setEnabled (scala);

    // What sounds, which a Scala scale may put elsewhere than the reference.
    a4SoundsLabel.setText ("A4 sounds at " + juce::String (table->frequency (keyA4), 2) + " Hz",
                           juce::dontSendNotification);

    juce::String files ("Scala: none");
    if (scala)
    {
        const auto scaleName = utf8 (settings.sclName);
        const auto description = utf8 (table->scaleDescription);
        // The file's name first, then the description inside the scale, then a placeholder, so the
        // line is never left without a name.
        files = scaleName.isNotEmpty() ? scaleName : description.isNotEmpty() ? description : juce::String ("(scale)");
        if (settings.kbm.empty())
            files << ", no .kbm";
        else
            files << ", " << (settings.kbmName.empty() ? juce::String ("with .kbm") : utf8 (settings.kbmName));
        files << "; the key is the scale's own";
    }
    scalaLabel.setText (files, juce::dontSendNotification);

    std::vector<DegreeList::Entry> entries;

    if (scala)
    {
        // Middle C is nine semitones below A4, so the factor is 2^(-9/12): 440 Hz gives 261.63 Hz.
        // Dividing by 12.0 matters, since -9 / 12 in integers is 0 and would show A4 itself.
        if (settings.kbm.empty())
            offsetsLabel.setText ("No .kbm: degree 0 is middle C at "
                                      + juce::String (settings.a4 * std::pow (2.0, (60 - keyA4) / 12.0), 2)
                                      + " Hz. Degrees:",
                                  juce::dontSendNotification);
        else
            offsetsLabel.setText ("Degrees, cents above the first:", juce::dontSendNotification);

        for (size_t i = 0; i < table->shownCents.size(); ++i)
            entries.push_back ({ juce::String ((int) i) + ":", table->shownCents[i] });
        degreeList.setEntries (std::move (entries), 2);
    }
    else
    {
        offsetsLabel.setText ("Cents from equal temperament, A at 0:", juce::dontSendNotification);
        // Rows run upwards from C whatever the key, only their spelling follows it: in C♯ the
        // first row reads B♯. The second bound keeps a table with fewer than twelve values from
        // being read past its end.
        for (int pc = 0; pc < tuning::notesPerOctave && pc < (int) table->shownCents.size(); ++pc)
            entries.push_back ({ noteName (pc, settings.key), table->shownCents[(size_t) pc] });
        degreeList.setEntries (std::move (entries), 1);
    }
}

// The one way settings leave the panel. An empty error clears the label. The controls are then
// filled from the control and not from the settings passed in, so after a refusal they go back to
// what is really in force.
void TuningPanel::apply (const tuning::TuningSettings& settings)
{
    const auto error = control.set (settings);
    messageLabel.setText (juce::String::fromUTF8 (error.c_str()), juce::dontSendNotification);
    showTuningInForce();
}

// Reports a failure itself, so callers only have to return. On success the label is left alone
// until apply() rewrites it.
std::optional<std::string> TuningPanel::readScalaFile (const juce::File& file)
{
    auto read = tuning::readScalaFile (file.getFullPathName().toStdString());

    if (! read.value.has_value())
        messageLabel.setText (juce::String::fromUTF8 (read.error.c_str()), juce::dontSendNotification);

    // The move is spelled out because a member of a local is not moved implicitly on return, and
    // the text would be copied.
    return std::move (read.value);
}

// Stores the file's text, not its path, so the settings do not depend on the file staying where it
// is. An unreadable file returns before anything is changed. A4 is kept.
void TuningPanel::loadScale (const juce::File& file)
{
    const auto text = readScalaFile (file);

    if (! text.has_value())
        return;

    auto settings = control.get()->settings;
    settings.temperament = tuning::Temperament::scala;
    settings.key = 0;
    settings.scl = *text;
    // A mapping loaded for the previous scale is dropped; one for this scale has to be loaded
    // after it.
    settings.kbm.clear();
    settings.sclName = file.getFileName().toStdString();
    settings.kbmName.clear();
    apply (settings);
}

void TuningPanel::loadMapping (const juce::File& file)
{
    auto settings = control.get()->settings;

    // Checked here although the button is disabled without a scale: the method is public, and the
    // temperament can change while the file chooser is open.
    if (settings.temperament != tuning::Temperament::scala)
    {
        messageLabel.setText ("Load a .scl scale first.", juce::dontSendNotification);
        return;
    }

    const auto text = readScalaFile (file);

    if (! text.has_value())
        return;

    settings.kbm = *text;
    settings.kbmName = file.getFileName().toStdString();
    apply (settings);
}

// Leaves A4 and the key as they are. Since loadScale() set the key to 0, clearing a scale loaded
// that way ends in C, not in the key chosen before it.
void TuningPanel::clearScala()
{
    auto settings = control.get()->settings;
    settings.temperament = tuning::Temperament::equal;
    settings.scl.clear();
    settings.kbm.clear();
    settings.sclName.clear();
    settings.kbmName.clear();
    apply (settings);
}

void TuningPanel::chooseFile (bool scale)
{
    // Kept in a member because launchAsync() returns at once and the chooser has to outlive this
    // call. The panel owns it, so it goes when the panel does; opening another replaces it.
    chooser = std::make_unique<juce::FileChooser> (scale ? "Load a Scala scale" : "Load a Scala keyboard mapping",
                                                   juce::File(), scale ? "*.scl" : "*.kbm");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, scale] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();

                              // Cancelling gives an empty File; the tuning and any message stay as
                              // they were.
                              if (file == juce::File())
                                  return;

                              if (scale)
                                  loadScale (file);
                              else
                                  loadMapping (file);
                          });
}
