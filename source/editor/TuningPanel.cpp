#include "editor/TuningPanel.h"

#include "editor/EditorColours.h"
#include "tuning/ScalaFile.h"

#include "editor/Kaldro5AudioProcessorEditor.h"

namespace
{
// The knobs' panel's colours and captions.
constexpr juce::uint32 panelColour = editorcolours::innerPanel;
constexpr juce::uint32 captionColour = editorcolours::caption;
constexpr juce::uint32 accentColour = editorcolours::accent;
constexpr juce::uint32 warningColour = editorcolours::highlight;

const juce::StringArray keyNames { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

// Combo box ids start at 1: the temperament's index plus one, the key's plus one.
int idOf (tuning::Temperament t)
{
    return (int) t + 1;
}

juce::String centsText (double cents)
{
    // Never "-0.0".
    const auto tenths = juce::roundToInt (cents * 10.0);
    return juce::String (tenths == 0 ? 0.0 : tenths / 10.0, 1);
}
} // namespace

TuningPanel::TuningPanel (tuning::TuningControl& tuningControl) : control (tuningControl)
{
    styleLabel (titleLabel, "Tuning", 15.0f, juce::Colours::white, juce::Justification::centredLeft);
    titleLabel.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    styleLabel (a4Label, "A4 (Hz)", 13.0f, juce::Colour (captionColour), juce::Justification::centredLeft);
    styleLabel (temperamentLabel, "Temperament", 13.0f, juce::Colour (captionColour), juce::Justification::centredLeft);
    styleLabel (scalaLabel, "Scala: none", 13.0f, juce::Colour (captionColour), juce::Justification::centredLeft);
    styleLabel (offsetsLabel, {}, 12.0f, juce::Colour (captionColour), juce::Justification::topLeft);
    styleLabel (messageLabel, {}, 12.0f, juce::Colour (warningColour), juce::Justification::topLeft);
    temperamentLabel.setMinimumHorizontalScale (0.8f);
    offsetsLabel.setMinimumHorizontalScale (1.0f);
    messageLabel.setMinimumHorizontalScale (1.0f);

    a4Slider.setSliderStyle (juce::Slider::LinearBar);
    a4Slider.setRange (tuning::TuningSettings::lowestA4, tuning::TuningSettings::highestA4,
                       tuning::TuningSettings::a4Step);
    a4Slider.setNumDecimalPlacesToDisplay (1);
    a4Slider.setDoubleClickReturnValue (true, tuning::TuningSettings::defaultA4);
    a4Slider.setColour (juce::Slider::trackColourId, juce::Colour (accentColour).withAlpha (0.6f));
    a4Slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    a4Slider.onValueChange = [this]
    {
        auto settings = control.get()->settings;
        settings.a4 = a4Slider.getValue();
        apply (settings);
    };

    for (int i = 0; i < tuning::numTemperaments; ++i)
        temperamentBox.addItem (juce::String (std::string (tuning::temperamentName ((tuning::Temperament) i))), i + 1);

    // Scala is chosen by loading a file, not from the list.
    temperamentBox.setItemEnabled (idOf (tuning::Temperament::scala), false);
    temperamentBox.onChange = [this]
    {
        const auto id = temperamentBox.getSelectedId();

        if (id <= 0 || id == idOf (tuning::Temperament::scala))
            return;

        auto settings = control.get()->settings;
        settings.temperament = (tuning::Temperament) (id - 1);
        settings.scl.clear();
        settings.kbm.clear();
        apply (settings);
    };

    for (int k = 0; k < keyNames.size(); ++k)
        keyBox.addItem (keyNames[k], k + 1);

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
    loadScaleButton.onClick = [this] { chooseFile (true); };
    loadMappingButton.onClick = [this] { chooseFile (false); };
    clearButton.onClick = [this] { clearScala(); };

    for (auto* c : std::initializer_list<juce::Component*> {
             &titleLabel, &a4Label, &a4Slider, &temperamentLabel, &temperamentBox, &keyBox, &scalaLabel,
             &loadScaleButton, &loadMappingButton, &clearButton, &offsetsLabel, &messageLabel })
        addAndMakeVisible (c);

    showTuningInForce();
    startTimerHz (4);
}

TuningPanel::~TuningPanel() = default;

void TuningPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}

void TuningPanel::resized()
{
    constexpr int labelWidth = 74;
    auto area = getLocalBounds().reduced (10, 6);

    titleLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (4);

    auto a4Row = area.removeFromTop (24);
    a4Label.setBounds (a4Row.removeFromLeft (labelWidth));
    a4Slider.setBounds (a4Row);
    area.removeFromTop (4);

    auto temperamentRow = area.removeFromTop (24);
    temperamentLabel.setBounds (temperamentRow.removeFromLeft (labelWidth));
    keyBox.setBounds (temperamentRow.removeFromRight (56));
    temperamentRow.removeFromRight (4);
    temperamentBox.setBounds (temperamentRow);
    area.removeFromTop (4);

    auto buttons = area.removeFromTop (24);
    const auto buttonWidth = (buttons.getWidth() - 8) / 3;
    loadScaleButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (4);
    loadMappingButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (4);
    clearButton.setBounds (buttons);
    area.removeFromTop (2);

    scalaLabel.setBounds (area.removeFromTop (20));
    offsetsLabel.setBounds (area.removeFromTop (44));
    messageLabel.setBounds (area);
}

void TuningPanel::timerCallback()
{
    if (control.getChangeCount() != shownChange)
        showTuningInForce();
}

void TuningPanel::showTuningInForce()
{
    shownChange = control.getChangeCount();
    const auto table = control.get();
    const auto& settings = table->settings;
    const auto scala = settings.temperament == tuning::Temperament::scala;

    a4Slider.setValue (settings.a4, juce::dontSendNotification);
    temperamentBox.setSelectedId (idOf (settings.temperament), juce::dontSendNotification);
    keyBox.setSelectedId (settings.key + 1, juce::dontSendNotification);
    keyBox.setEnabled (! scala);
    loadMappingButton.setEnabled (scala);
    clearButton.setEnabled (scala);

    if (! scala)
    {
        scaleFileName.clear();
        mappingFileName.clear();
    }

    auto scalaText = juce::String ("Scala: ");

    if (scala)
    {
        const auto name = scaleFileName.isNotEmpty() ? scaleFileName
                                                     : juce::String::fromUTF8 (table->scaleDescription.c_str()).trim();
        scalaText << (name.isNotEmpty() ? name : juce::String ("(scale)"));
        scalaText << (settings.kbm.empty()               ? juce::String (", no .kbm")
                          : mappingFileName.isNotEmpty() ? ", " + mappingFileName
                                                         : juce::String (", with .kbm"));
    }
    else
    {
        scalaText << "none";
    }

    scalaLabel.setText (scalaText, juce::dontSendNotification);

    // Twelve offsets in two rows of six, or a scale's degrees.
    juce::String shown;

    if (scala)
    {
        shown << "Degrees (cents):";
        for (size_t i = 0; i < table->shownCents.size(); ++i)
            shown << (i % 8 == 0 ? "\n" : "  ") << centsText (table->shownCents[i]);
    }
    else
    {
        for (int pc = 0; pc < tuning::notesPerOctave; ++pc)
            shown << (pc == 6       ? "\n"
                          : pc == 0 ? ""
                                    : "  ")
                  << keyNames[pc] << " " << centsText (table->shownCents[(size_t) pc]);
    }

    offsetsLabel.setText (shown, juce::dontSendNotification);
}

void TuningPanel::apply (const tuning::TuningSettings& settings)
{
    const auto error = control.set (settings);
    messageLabel.setText (juce::String::fromUTF8 (error.c_str()), juce::dontSendNotification);
    showTuningInForce();
}

std::optional<std::string> TuningPanel::readScalaFile (const juce::File& file)
{
    auto read = tuning::readScalaFile (file.getFullPathName().toStdString());

    if (! read.value.has_value())
        messageLabel.setText (juce::String::fromUTF8 (read.error.c_str()), juce::dontSendNotification);

    return std::move (read.value);
}

void TuningPanel::loadScale (const juce::File& file)
{
    const auto text = readScalaFile (file);

    if (! text.has_value())
        return;

    auto settings = control.get()->settings;
    settings.temperament = tuning::Temperament::scala;
    settings.key = 0;
    settings.scl = *text;
    settings.kbm.clear();

    const auto error = control.set (settings);

    if (error.empty())
    {
        scaleFileName = file.getFileName();
        mappingFileName.clear();
    }

    messageLabel.setText (juce::String::fromUTF8 (error.c_str()), juce::dontSendNotification);
    showTuningInForce();
}

void TuningPanel::loadMapping (const juce::File& file)
{
    auto settings = control.get()->settings;

    if (settings.temperament != tuning::Temperament::scala)
    {
        messageLabel.setText ("Load a .scl scale first.", juce::dontSendNotification);
        return;
    }

    const auto text = readScalaFile (file);

    if (! text.has_value())
        return;

    settings.kbm = *text;
    const auto error = control.set (settings);

    if (error.empty())
        mappingFileName = file.getFileName();

    messageLabel.setText (juce::String::fromUTF8 (error.c_str()), juce::dontSendNotification);
    showTuningInForce();
}

void TuningPanel::clearScala()
{
    auto settings = control.get()->settings;
    settings.temperament = tuning::Temperament::equal;
    settings.scl.clear();
    settings.kbm.clear();
    apply (settings);
}

void TuningPanel::chooseFile (bool scale)
{
    chooser = std::make_unique<juce::FileChooser> (scale ? "Load a Scala scale" : "Load a Scala keyboard mapping",
                                                   juce::File(), scale ? "*.scl" : "*.kbm");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, scale] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();

                              if (file == juce::File())
                                  return;

                              if (scale)
                                  loadScale (file);
                              else
                                  loadMapping (file);
                          });
}
