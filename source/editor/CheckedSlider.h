#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** A slider whose value box checks what is typed before it becomes the value: text that is not a number
    is refused, and the box shows the value in force again; a number beyond the range takes the range's
    end. Either way `onMessage` hears why, in words; a value taken as typed sends an empty message. The
    conversion of accepted text stays the slider's own (for a knob, its parameter's).
*/
class CheckedSlider final : public juce::Slider
{
public:
    CheckedSlider() = default;

    /** What the value is called in messages ("Volume") and the unit typed values may end with ("dB"). */
    void describeValue (const juce::String& name, const juce::String& unit);

    std::function<void (const juce::String&)> onMessage;

    double getValueFromText (const juce::String& text) override;

    /** The number a typed text holds, or none when it holds something else. Surrounding spaces, a
        leading plus, a decimal comma and the unit after the number are allowed.
    */
    static std::optional<double> typedNumber (const juce::String& text, const juce::String& unit);

private:
    juce::String textWithUnit (double value);
    void tell (const juce::String& message);

    juce::String valueName, unitName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedSlider)
};
