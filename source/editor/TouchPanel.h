#pragma once

#include "touch/TouchCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class TouchResponse;

/** The Touch panel: the curve drawn (received velocity across, played velocity up) with the latest
    velocities received marked on it, the three settings, the named curves and Calibrate.

    Its timer, the editor's only one, runs while the window is open: it reads the velocities the audio
    thread received (a lock-free ring, never the engine's lock) and follows settings changed elsewhere
    (a restored project, a calibration forming).
*/
class TouchPanel final
    : public juce::Component
    , private juce::Timer
{
public:
    explicit TouchPanel (TouchResponse& touch);
    ~TouchPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** How many received velocities stay marked on the curve. */
    static constexpr int numMarks = 16;

    juce::Label titleLabel;
    juce::ComboBox curveBox;
    juce::Label softestLabel, hardestLabel, shapeLabel;
    juce::Slider softestSlider, hardestSlider, shapeSlider;
    juce::TextButton calibrateButton;

    /** Where the curve is drawn, in the panel's coordinates. */
    juce::Rectangle<int> getGraphBounds() const noexcept { return graphBounds; }

    /** How many received velocities are marked now. */
    int getNumMarked() const noexcept { return numMarked; }

private:
    void timerCallback() override;

    // Shows the settings in force on the controls, without sending them back.
    void showSettings (const touch::TouchSettings& settings);
    void settingChanged();

    TouchResponse& touch;
    touch::TouchSettings shown;
    std::array<int, numMarks> marks {};
    int numMarked = 0, nextMark = 0;
    juce::Rectangle<int> graphBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchPanel)
};
