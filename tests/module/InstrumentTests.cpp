/*
 * Checks the instrument as a host sees it once loaded: its buses, its parameter list, its MIDI
 * controller mapping and its program list. The helpers compute the id of each controller parameter
 * from its channel and number, and two tests rely on that one formula: the parameter list must
 * hold the ids and the MIDI mapping must return them. Positions in the parameter list are fixed
 * too, with the two automatable parameters first, then Bypass, then the controllers channel by
 * channel.
 */
#include "ExpectedIds.h"
#include "ModuleUnderTest.h"

#include "public.sdk/source/vst/utility/stringconvert.h"

#include <algorithm>

namespace kaldro5::moduletests
{

using namespace Steinberg;

namespace
{

constexpr int numMidiChannels = 16;
constexpr int numMidiControllers = 130; // 0..127, channel pressure, pitch bend
constexpr uint32_t midiControllerBaseId = 0x6D636D00;
constexpr uint32_t bypassId = 0x62797073;
constexpr uint32_t programListId = 0x70727374;

// Channels count from 0 and each takes a run of 130 ids, so channel 1, controller 2 is the base
// plus 132. The largest offset is 15 * 130 + 129 = 2079, which no longer fits in the base's low
// byte: the parts must be added, not combined with a bitwise or.
uint32_t midiControllerId (int channel, int controller)
{
    return midiControllerBaseId + uint32_t (channel * numMidiControllers + controller);
}

bool hasFlag (int32 flags, int32 flag)
{
    return (flags & flag) != 0;
}

} // namespace

TEST_F (ModuleTest, InstrumentHasOneStereoOutputAndOneMidiInput)
{
    using namespace Vst;

    EXPECT_EQ (instrument->getBusCount (kAudio, kInput), 0);
    EXPECT_EQ (instrument->getBusCount (kAudio, kOutput), 1);
    EXPECT_EQ (instrument->getBusCount (kEvent, kInput), 1);
    EXPECT_EQ (instrument->getBusCount (kEvent, kOutput), 0);

    const auto output = instrument->getBusInfo (kAudio, kOutput, 0);
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->name, "Output");
    EXPECT_EQ (output->channelCount, 2);
    // Comparing optionals makes a missing arrangement fail the check, with no need to test for a
    // value first.
    EXPECT_EQ (instrument->getOutputArrangement(), std::optional<SpeakerArrangement> (SpeakerArr::kStereo));

    const auto midi = instrument->getBusInfo (kEvent, kInput, 0);
    ASSERT_TRUE (midi.has_value());
    EXPECT_EQ (midi->name, "MIDI Input");
    EXPECT_EQ (midi->channelCount, numMidiChannels);
    EXPECT_EQ (midi->busType, kMain);
    EXPECT_TRUE (hasFlag (int32 (midi->flags), BusInfo::kDefaultActive));

    // Directions without a bus must give no information even for index 0, in agreement with the
    // counts of 0 above.
    EXPECT_FALSE (instrument->getBusInfo (kEvent, kOutput, 0).has_value());
    EXPECT_FALSE (instrument->getBusInfo (kAudio, kInput, 0).has_value());
}

TEST_F (ModuleTest, InstrumentListsItsParametersAndMidiControllers)
{
    using Vst::ParameterInfo;

    const auto parameters = instrument->getParameters();
    // 2083 is Volume, Reverb and Bypass plus 16 * 130 = 2080 controllers. Both the reported count
    // and the list's size are asserted, because the loops below index the list up to its last
    // entry.
    ASSERT_EQ (instrument->getParameterCount(), 2083);
    ASSERT_EQ (parameters.size(), 2083u);

    struct Expected
    {
        const char* title;
        uint32_t id;
        const char* units;
    };

    const Expected automatable[] = { { "Volume", parameterIdFor ("volumeDb"), "dB" },
                                     { "Reverb", parameterIdFor ("reverbMix"), "%" } };

    for (size_t i = 0; i < std::size (automatable); ++i)
    {
        SCOPED_TRACE (automatable[i].title);
        EXPECT_EQ (parameters[i].title, automatable[i].title);
        EXPECT_EQ (parameters[i].id, automatable[i].id);
        EXPECT_EQ (parameters[i].units, automatable[i].units);
        EXPECT_TRUE (hasFlag (parameters[i].flags, ParameterInfo::kCanAutomate));
    }

    EXPECT_EQ (parameters[2].title, "Bypass");
    EXPECT_EQ (parameters[2].id, bypassId);
    EXPECT_TRUE (hasFlag (parameters[2].flags, ParameterInfo::kIsBypass));

    for (int channel = 0; channel < numMidiChannels; ++channel)
    {
        for (int controller = 0; controller < numMidiControllers; ++controller)
        {
            // The 3 skips Volume, Reverb and Bypass: channel 0, controller 0 is entry 3 and
            // channel 15, controller 129 is entry 2082, the last.
            const auto& p = parameters[size_t (3 + channel * numMidiControllers + controller)];
            const auto title = "MIDI CC " + std::to_string (channel) + "|" + std::to_string (controller);
            SCOPED_TRACE (title);
            // Assertions rather than expectations, so a shifted list stops at its first wrong
            // entry instead of reporting thousands.
            ASSERT_EQ (p.title, title);
            ASSERT_EQ (p.id, midiControllerId (channel, controller));
            ASSERT_FALSE (hasFlag (p.flags, ParameterInfo::kCanAutomate));
        }
    }

    // The program list tested further down is therefore not tied to a parameter that selects
    // programs.
    EXPECT_TRUE (std::none_of (parameters.begin(), parameters.end(),
                               [] (const auto& p) { return hasFlag (p.flags, ParameterInfo::kIsProgramChange); }));

    const auto found = instrument->findParameter ("Reverb");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->id, parameterIdFor ("reverbMix"));
}

TEST_F (ModuleTest, InstrumentMapsEveryMidiControllerToItsParameter)
{
    ASSERT_NE (instrument->getMidiMapping(), nullptr);

    for (int channel = 0; channel < numMidiChannels; ++channel)
    {
        for (int controller = 0; controller < numMidiControllers; ++controller)
        {
            SCOPED_TRACE ("channel " + std::to_string (channel) + ", controller " + std::to_string (controller));
            // The first argument is the event bus, of which the instrument has only number 0.
            ASSERT_EQ (instrument->getMidiControllerParameter (0, channel, controller),
                       std::optional<uint32_t> (midiControllerId (channel, controller)));
        }
    }
}

TEST_F (ModuleTest, InstrumentHasOneUnitWithOneUnnamedProgram)
{
    auto* units = instrument->getUnitInfo();
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getUnitCount(), 1);

    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultOk);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    EXPECT_EQ (root.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (VST3::StringConvert::convert (root.name), "Root Unit");
    // The unit refers to its program list by id, so the list read below must carry this same id
    // for a host to join the two.
    EXPECT_EQ (root.programListId, Vst::ProgramListID (programListId));

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, Vst::ProgramListID (programListId));
    EXPECT_EQ (VST3::StringConvert::convert (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 programName {};
    // Filled with a visible character so that a call which reports success without writing the
    // name is noticed. The array then has no terminator, which is why the conversion below is
    // limited to its 128 characters.
    std::fill (std::begin (programName), std::end (programName), Vst::TChar ('?'));
    ASSERT_EQ (units->getProgramName (list.id, 0, programName), kResultOk);
    EXPECT_EQ (VST3::StringConvert::convert (programName, 128), "");
}

} // namespace kaldro5::moduletests
