// Project chunks no version of the instrument writes, as a damaged or hand-edited project holds them.
// Found by fuzzing setStateInformation: a value of "nan" went through the tree state into the parameter
// and from there into every sample, a child with two ids made the next save put the reverb's value under
// the volume's id, and some texts sent the framework's XML parser into an endless loop.

#include "MessageLoop.h"
#include "TestAudio.h"

#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace
{
struct ValueCase
{
    const char* text;              // the value attribute of both parameters
    std::optional<float> volumeDb; // where the volume ends up; empty: where it was
    std::optional<float> reverbPercent;
};

const ValueCase valueCases[] = {
    { "nan", {}, {} },         { "-nan", {}, {} },        { "NaN", {}, {} }, { "inf", {}, {} },
    { "-inf", {}, {} },        { "1e39", 12.0f, 100.0f }, // finite, so clamped to the range like any other value
    { "-1e39", -60.0f, 0.0f }, { "-7.5", -7.5f, 0.0f },
};

juce::MemoryBlock chunkWithValues (const char* text)
{
    juce::XmlElement xml (ParameterIds::treeType);
    for (const auto* id : { ParameterIds::volumeDb, ParameterIds::reverbMix })
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", text);
    }

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (xml, chunk);
    return chunk;
}

void PrintTo (const ValueCase& valueCase, std::ostream* out)
{
    *out << "value=\"" << valueCase.text << "\"";
}

// A chunk laid out as the framework's copyXmlToBinary lays it out, around any text at all.
juce::MemoryBlock chunkAround (const char* text, std::optional<int> statedLength = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (statedLength.value_or ((int) std::strlen (text) + 1));
    out.write (text, std::strlen (text));
    out.writeByte (0);
    return out.getMemoryBlock();
}

float volumeAfterRestoring (const juce::MemoryBlock& chunk)
{
    Kaldro5AudioProcessor processor;
    auto* volume = processor.parameters.getParameter (ParameterIds::volumeDb);
    volume->setValueNotifyingHost (volume->convertTo0to1 (-20.0f));
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    return *processor.volumeDbValue;
}

class StateRestore : public ::testing::TestWithParam<ValueCase>
{
};
} // namespace

TEST (StateRestoreText, ChunksTheParserCannotReadSafelyAreRefused)
{
    // The same parameter, written as the instrument writes it, restores.
    ASSERT_FLOAT_EQ (
        volumeAfterRestoring (chunkAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                           "<PARAMETERS><PARAM id=\"volumeDb\" value=\"0\"/></PARAMETERS>")),
        0.0f);

    const char* const unreadable[] = {
        // A processing instruction followed by text inside an element: the parser's endless loop.
        "<?xml version=\"1.0\"?><PARAMETERS><?pi?>y<PARAM id=\"volumeDb\" value=\"0\"/></PARAMETERS>",
        "<PARAMETERS><PARAM id=\"volumeDb\" value=\"0\"/>text<?xml version=\"1.0\"?>more</PARAMETERS>",
        // Lead bytes without the continuation bytes they announce.
        "<PARAMETERS><PARAM id=\"volumeDb\" value=\"0\xee//\"/></PARAMETERS>",
        "<PARAMETERS><PARAM id=\"volumeDb\" value=\"0\"/>\xc3/\xff</PARAMETERS>",
    };

    for (const auto* text : unreadable)
        EXPECT_FLOAT_EQ (volumeAfterRestoring (chunkAround (text)), -20.0f) << text;

    // A stated length that ends the text inside a four-byte character: the parser read past the end.
    const char* const cut = "<PARAMETERS><PARAM id=\"volumeDb\" value=\"0\"/>\xf2\xaf\xbe\xad</PARAMETERS>";
    const auto cutAfter = (int) (std::strchr (cut, '\xf2') - cut) + 2;
    EXPECT_FLOAT_EQ (volumeAfterRestoring (chunkAround (cut, cutAfter)), -20.0f);
}

TEST_P (StateRestore, LeavesParametersInRangeAndTheOutputFinite)
{
    const auto& valueCase = GetParam();
    Kaldro5AudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);

    const auto set = [&] (const char* id, float plain)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };
    set (ParameterIds::volumeDb, -20.0f);
    set (ParameterIds::reverbMix, 30.0f);

    const auto chunk = chunkWithValues (valueCase.text);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_FLOAT_EQ (*processor.volumeDbValue, valueCase.volumeDb.value_or (-20.0f));
    EXPECT_FLOAT_EQ (*processor.reverbMixValue, valueCase.reverbPercent.value_or (30.0f));

    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << parameter->getName (20);

    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (out, midi);
    EXPECT_TRUE (testaudio::allFinite (out));
}

INSTANTIATE_TEST_SUITE_P (Reliability, StateRestore, ::testing::ValuesIn (valueCases),
                          [] (const auto& testParam)
                          {
                              return juce::String (testParam.param.text)
                                  .replace ("-", "minus")
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });

TEST (StateRestoreText, TwoIdsOnOneChildNeverMoveOneParameterIntoAnother)
{
    Kaldro5AudioProcessor processor;
    const auto damaged =
        chunkAround ("<PARAMETERS><PARAM id=\"reverbMix\" id=\"volumeDb\" value=\"-6.0\"/></PARAMETERS>");
    processor.setStateInformation (damaged.getData(), (int) damaged.getSize());

    // The user sets both after opening the damaged project, saves, and opens the project again.
    auto* volume = processor.parameters.getParameter (ParameterIds::volumeDb);
    auto* reverb = processor.parameters.getParameter (ParameterIds::reverbMix);
    volume->setValueNotifyingHost (volume->convertTo0to1 (-30.0f));
    reverb->setValueNotifyingHost (reverb->convertTo0to1 (50.0f));
    testaudio::drainMessageQueue();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    Kaldro5AudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (*reopened.volumeDbValue, -30.0f);
    EXPECT_FLOAT_EQ (*reopened.reverbMixValue, 50.0f);
}
