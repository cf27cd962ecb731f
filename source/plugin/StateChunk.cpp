#include "plugin/StateChunk.h"

#include "bankfile/TextEncoding.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace statechunk
{
// A restored value is used only when its whole text is one finite number. The framework's own text
// conversion reads "", "abc" or "nan" as 0 or NaN, which would move Volume to 0 dB or reach every sample as
// NaN (SavedState.AcceptedAndIgnoredChunks, StateRestore.LeavesParametersInRangeAndTheOutputFinite).
std::optional<double> finiteNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const auto* begin = trimmed.data();
    const auto* end = begin + trimmed.size();

    if (begin != end && *begin == '+')
        ++begin;

    double number = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, number);

    if (begin == end || error != std::errc() || stop != end || ! std::isfinite (number))
        return std::nullopt;

    return number;
}

bool isSafeToParse (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return true; // the framework finds no text in it

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (statedLength <= 0)
        return true; // nor in this

    // Exactly the text the framework goes on to parse.
    const auto* text = static_cast<const char*> (data) + headerBytes;
    const std::string_view view (text, strnlen (text, (size_t) juce::jmin (sizeInBytes - headerBytes, statedLength)));
    const auto firstInstruction = view.find ("<?");
    const auto strayInstruction = firstInstruction == 0 ? view.find ("<?", 2) : firstInstruction;

    return strayInstruction == std::string_view::npos && textencoding::isWellFormedUtf8 (view.data(), view.size());
}

juce::ValueTree rebuildParameterTree (const juce::XmlElement& chunk, juce::AudioProcessorValueTreeState& parameters)
{
    // Only the first child with a parameter's id counts, and only through its "id": a child with two id
    // attributes once moved the reverb into the volume on the next reopening
    // (StateRestoreText.TwoIdsOnOneChildNeverMoveOneParameterIntoAnother). The children keep the tree
    // state's order, so a restored state saves byte for byte as it was written.
    const auto currentState = parameters.copyState();
    juce::ValueTree newState (currentState.getType());

    for (const auto& current : currentState)
    {
        const auto id = current.getProperty ("id").toString();
        const auto* currentValue = parameters.getRawParameterValue (id);

        if (currentValue == nullptr)
            continue;

        juce::var value = currentValue->load();

        for (auto* child : chunk.getChildIterator())
        {
            if (child->getStringAttribute ("id") == id)
            {
                if (child->hasAttribute ("value") && finiteNumber (child->getStringAttribute ("value")))
                    value = child->getStringAttribute ("value");

                break;
            }
        }

        newState.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    }

    return newState;
}
} // namespace statechunk

namespace statechunk
{
juce::ValueTree findSettingsChild (const juce::XmlElement& chunk, const juce::Identifier& type)
{
    if (const auto* child = chunk.getChildByName (type))
        return juce::ValueTree::fromXml (*child);

    return {};
}
} // namespace statechunk
