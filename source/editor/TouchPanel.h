#pragma once

#include "editor/CheckedSlider.h"
#include "touch/TouchCurve.h"
#include "touch/TouchResponse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The Touch panel: the curve drawn (received velocity across, played velocity up) with the latest
    velocities received marked on it and the last one written out, the three settings, the named curves
    and Calibrate with its guidance and Cancel.

    Its timer runs while the window is open: it reads the velocities the audio thread received (a
    lock-free ring, never the engine's lock) and follows settings changed elsewhere (a restored project,
    a calibration forming).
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
    CheckedSlider softestSlider, hardestSlider, shapeSlider;
    juce::TextButton calibrateButton, cancelButton;

    // The last velocity received and the one it plays at; what Calibrate asks and has heard; why a typed
    // value was refused, or what a calibration ended with.
    juce::Label lastVelocityLabel, guidanceLabel, messageLabel;

    /** Where the curve is drawn, in the panel's coordinates. */
    juce::Rectangle<int> getGraphBounds() const noexcept { return graphBounds; }

    /** What painting the curve and its marks covers: the graph and the marks' overhang. */
    juce::Rectangle<int> getGraphPaintBounds() const noexcept;

    /** How many received velocities are marked now. */
    int getNumMarked() const noexcept { return numMarked; }

private:
    void timerCallback() override;

    // Shows the settings in force on the controls, without sending them back.
    void showSettings (const touch::TouchSettings& settings);
    void showCalibration();
    void settingChanged();
    void endCalibration (bool keep);

    TouchResponse& touch;
    touch::TouchSettings shown;
    TouchResponse::CalibrationProgress shownProgress;
    std::array<int, numMarks> marks {};
    int numMarked = 0, nextMark = 0;
    juce::Rectangle<int> graphBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchPanel)
};
