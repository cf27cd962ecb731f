// Saving and reopening a project, as a host does it: the component's state chunk and the controller
// kept in step with it.

#include "HostedSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::HostedModule;

constexpr uint32_t bypassId = 0x62797073;

struct Instance
{
    explicit Instance (std::shared_ptr<HostedModule> module)
    {
        std::string error;
        instrument = HostedInstrument::create (std::move (module), error);
        EXPECT_NE (instrument, nullptr) << error;
        EXPECT_TRUE (instrument->setupProcessing (44100.0, 256, 2));
        volume = instrument->findParameter ("Volume")->id;
        reverb = instrument->findParameter ("Reverb")->id;
    }

    // JUCE's controller reports its parameters normalised only, so the ranges (part of the product's
    // contract with saved projects) are applied here.
    juce::NormalisableRange<double> rangeOf (uint32_t id) const
    {
        return id == volume ? juce::NormalisableRange<double> (-60.0, 12.0)
                            : juce::NormalisableRange<double> (0.0, 100.0);
    }

    void set (uint32_t id, double plain)
    {
        ASSERT_TRUE (instrument->setParameterNormalized (id, rangeOf (id).convertTo0to1 (plain)));
    }

    double plain (uint32_t id) const { return rangeOf (id).convertFrom0to1 (instrument->getParameterNormalized (id)); }

    // One block hands queued parameter changes to the processor, as the next audio callback would.
    void processOneBlock()
    {
        std::vector<float> left (256), right (256);
        float* channels[] = { left.data(), right.data() };
        ASSERT_TRUE (instrument->process (channels, 2, 256));
    }

    std::unique_ptr<HostedInstrument> instrument;
    uint32_t volume = 0, reverb = 0;
};

} // namespace

TEST (HostState, ProjectRoundTripRestoresParametersAndBypass)
{
    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);
    Instance session (module);

    session.set (session.volume, -21.5);
    session.set (session.reverb, 35.0);
    ASSERT_TRUE (session.instrument->setParameterNormalized (bypassId, 1.0));
    session.processOneBlock();
    const auto saved = session.instrument->getState();
    ASSERT_TRUE (saved.has_value());
    ASSERT_FALSE (saved->component.empty());

    // The user keeps working, then reverts to the saved project.
    session.set (session.volume, 6.0);
    session.set (session.reverb, 90.0);
    ASSERT_TRUE (session.instrument->setParameterNormalized (bypassId, 0.0));
    session.processOneBlock();

    ASSERT_TRUE (session.instrument->setState (*saved));
    EXPECT_NEAR (session.plain (session.volume), -21.5, 0.05);
    EXPECT_NEAR (session.plain (session.reverb), 35.0, 0.5);
    EXPECT_EQ (session.instrument->getParameterNormalized (bypassId), 1.0);

    // The processor holds the same values: what it saves now is what was saved then.
    session.processOneBlock();
    const auto again = session.instrument->getState();
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->component, saved->component);

    // Opening the project in a new instance gives the same.
    Instance reopened (module);
    ASSERT_TRUE (reopened.instrument->setState (*saved));
    EXPECT_NEAR (reopened.plain (reopened.volume), -21.5, 0.05);
    EXPECT_NEAR (reopened.plain (reopened.reverb), 35.0, 0.5);
    EXPECT_EQ (reopened.instrument->getParameterNormalized (bypassId), 1.0);
}

TEST (HostState, FreshInstanceStateRestoresTheDefaults)
{
    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);

    Instance fresh (module);
    const auto defaults = fresh.instrument->getState();
    ASSERT_TRUE (defaults.has_value());

    Instance changed (module);
    changed.set (changed.volume, 9.0);
    changed.set (changed.reverb, 70.0);
    changed.processOneBlock();

    ASSERT_TRUE (changed.instrument->setState (*defaults));
    EXPECT_NEAR (changed.plain (changed.volume), -6.0, 0.05);
    EXPECT_NEAR (changed.plain (changed.reverb), 0.0, 0.5);

    changed.processOneBlock();
    EXPECT_EQ (changed.instrument->getState()->component, defaults->component);
}

TEST (HostState, AVolumeEntryWithoutAUsableValueKeepsTheCurrentVolume)
{
    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);

    // A project saved with Reverb at 30 % and Volume at its default, then damaged by hand or by another
    // program: the Volume entry loses its value, has an empty one, or holds text.
    Instance author (module);
    author.set (author.reverb, 30.0);
    author.processOneBlock();
    const auto saved = author.instrument->getState();
    ASSERT_TRUE (saved.has_value());

    const std::string volumeEntry = "id=\"volumeDb\" value=\"-6.0\"";
    const auto text = std::string (saved->component.begin(), saved->component.end());
    const auto at = text.find (volumeEntry);
    ASSERT_NE (at, std::string::npos) << "the saved chunk names Volume as expected";

    // Each replacement is as long as the original, so every length field of the chunk stays right.
    for (const std::string damaged :
         { "id=\"volumeDb\"             ", "id=\"volumeDb\" value=\"\"    ", "id=\"volumeDb\" value=\"loud\"" })
    {
        ASSERT_EQ (damaged.size(), volumeEntry.size());
        auto state = *saved;
        std::copy (damaged.begin(), damaged.end(), state.component.begin() + (std::ptrdiff_t) at);

        Instance fresh (module);
        ASSERT_TRUE (fresh.instrument->setState (state)) << damaged;
        EXPECT_NEAR (fresh.plain (fresh.volume), -6.0, 0.05) << damaged;
        EXPECT_NEAR (fresh.plain (fresh.reverb), 30.0, 0.5) << damaged;

        Instance changed (module);
        changed.set (changed.volume, -20.0);
        changed.processOneBlock();
        ASSERT_TRUE (changed.instrument->setState (state)) << damaged;
        EXPECT_NEAR (changed.plain (changed.volume), -20.0, 0.05) << damaged;
        EXPECT_NEAR (changed.plain (changed.reverb), 30.0, 0.5) << damaged;
    }
}
