/*
 * Turns the text typed into a slider's value box into the value it takes. The text first has to
 * pass a strict number reader, then a range check, and the outcome of either goes out through
 * onMessage. The unit from describeValue serves both the reading and the messages.
 */
#include "editor/CheckedSlider.h"

#include <cmath>
#include <cstdlib>

void CheckedSlider::describeValue (const juce::String& name, const juce::String& unit)
{
    valueName = name;
    unitName = unit;
}

std::optional<double> CheckedSlider::typedNumber (const juce::String& text, const juce::String& unit)
{
    auto t = text.trim();

    // The unit goes before the checks below, which refuse letters: with unit "dB", "+3,5 dB"
    // becomes "+3,5", then "3.5".
    if (unit.isNotEmpty() && t.endsWithIgnoreCase (unit))
        t = t.dropLastCharacters (unit.length()).trimEnd();

    if (t.startsWithChar ('+'))
        t = t.substring (1);

    // A minus sign as typography writes it, and a decimal comma, are what many keyboards give.
    t = t.replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-").replaceCharacter (',', '.');

    // Keeps out forms strtod would accept, such as "1e3", "0x10" or "inf", and a second point:
    // "1.234,5" has become "1.234.5" here.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-") || t.lastIndexOfChar ('-') > 0
        || t.indexOfChar ('.') != t.lastIndexOfChar ('.') || ! t.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

juce::String CheckedSlider::textWithUnit (double value)
{
    auto text = getTextFromValue (value).trim();

    // The slider's own text may already end with the unit, which must not appear twice.
    if (unitName.isNotEmpty() && ! text.endsWithIgnoreCase (unitName))
        text << " " << unitName;

    return text;
}

void CheckedSlider::tell (const juce::String& message)
{
    if (onMessage != nullptr)
        onMessage (message);
}

double CheckedSlider::getValueFromText (const juce::String& text)
{
    const auto typed = typedNumber (text, unitName);

    if (! typed.has_value())
    {
        tell ("\"" + text.trim() + "\" is not a number: " + valueName + " stays at " + textWithUnit (getValue()) + ".");
        return getValue();
    }

    if (*typed < getMinimum() || *typed > getMaximum())
    {
        const auto below = *typed < getMinimum();
        const auto end = below ? getMinimum() : getMaximum();
        tell (text.trim() + " is " + (below ? "below" : "above") + " the " + (below ? "lowest " : "highest ")
              + valueName + ": set to " + textWithUnit (end) + ".");
        return end;
    }

    // The slider's own conversion (a knob's parameter's) of the number as it was meant.
    tell ({});
    // Passed on as plain text with six decimals, so the base class never sees the unit or a
    // decimal comma.
    return juce::Slider::getValueFromText (juce::String (*typed, 6));
}
