// The touch heard through the built module playing the shipped piano: a note received at one velocity
// plays exactly as the untouched instrument plays the velocity the curve gives, and the touch travels
// with the project and the preset.

#include "HostedSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::InstrumentState;
using kaldro5::hosting::MidiEvent;
using hostedtests::levelDb;
using hostedtests::sameSamples;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr int middleC = 60;

using hostedtests::chunkText;

InstrumentState withTouch (const InstrumentState& state, const std::string& element)
{
    return hostedtests::withChunkElement (state, "<TOUCH", element);
}

std::string touchElement (int softest, int hardest, double shape)
{
    return "<TOUCH softest=\"" + std::to_string (softest) + "\" hardest=\"" + std::to_string (hardest) + "\" shape=\""
        + juce::String (shape).toStdString() + "\"/>";
}

/** Two instances of the shipped piano: one given a touch through its state, one left as it was. */
class ShippedTouch : public hostedtests::ShippedInstrument
{
protected:
    ShippedTouch() : ShippedInstrument (rate, blockSize) {}

    void SetUp() override
    {
        hostedtests::ShippedInstrument::SetUp();
        std::string error;
        plain = HostedInstrument::create (module, error);
        ASSERT_NE (plain, nullptr) << error;
        ASSERT_TRUE (plain->setupProcessing (rate, blockSize, 2));
        const auto state = instrument->getState();
        ASSERT_TRUE (state.has_value());
        defaults = *state;
    }

    void setTouch (HostedInstrument& target, const std::string& element)
    {
        ASSERT_TRUE (target.setState (withTouch (defaults, element)));
    }

    static juce::AudioBuffer<float> play (HostedInstrument& target, int velocity)
    {
        return hostedtests::playHeldNote (target, middleC, velocity, rate, blockSize);
    }

    std::unique_ptr<HostedInstrument> plain;
    InstrumentState defaults;
};
} // namespace

TEST_F (ShippedTouch, ANoteReceivedAtOneVelocityPlaysExactlyAsTheCurvesVelocity)
{
    struct Case
    {
        std::string touch;
        int received, playsAs;
    };
    const auto straight = touchElement (20, 100, 0.0);
    const Case cases[] = {
        { straight, 100, 127 },
        { straight, 120, 127 },
        { straight, 20, 1 },
        { straight, 10, 1 },
        { straight, 60, 64 },
        { straight, 81, 97 }, // 1 + 126 * 61 / 80 = 97.075
        { touchElement (1, 127, 0.0), 1, 1 },
        { touchElement (1, 127, 0.0), 64, 64 },
        { touchElement (1, 127, 0.0), 127, 127 },
        { touchElement (1, 101, 0.5), 26, 64 },                             // x = 1/4: 1 + 126 * 0.5 = 64
        { touchElement (1, 101, -0.5), 61, 46 },                            // x = 0.6: 1 + 126 * 0.36 = 46.36
        { "", 100, 100 },                                                   // no touch in the chunk: the defaults
        { "<TOUCH softest=\"90\" hardest=\"30\" shape=\"x\"/>", 100, 100 }, // no usable range: the defaults
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.touch + " at " + std::to_string (c.received));
        setTouch (*instrument, c.touch);
        const auto touched = play (*instrument, c.received);
        const auto expected = play (*plain, c.playsAs);

        EXPECT_GT (levelDb (expected), -60.0);
        EXPECT_TRUE (sameSamples (touched, expected))
            << "touched " << levelDb (touched) << " dB, expected " << levelDb (expected) << " dB";
    }
}

TEST_F (ShippedTouch, TheShapeKeepsTheCurveRisingAndMovesTheMiddleToItsSide)
{
    setTouch (*instrument, touchElement (20, 100, 0.0));
    const auto straightMiddle = levelDb (play (*instrument, 60));

    struct Case
    {
        double shape;
        int middleLike; // the velocity the untouched piano plays as loud as the middle: 1 + 126 x^(4^-k)
    };
    const Case cases[] = { { 0.5, 90 }, { -0.5, 32 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        setTouch (*instrument, touchElement (20, 100, c.shape));

        double previous = -200.0;
        for (int v = 20; v <= 100; v += 10)
        {
            const auto level = levelDb (play (*instrument, v));
            EXPECT_GT (level, previous + 0.1) << v;
            previous = level;
        }

        const auto middle = levelDb (play (*instrument, 60));
        if (c.shape > 0.0)
            EXPECT_GT (middle, straightMiddle + 2.0);
        else
            EXPECT_LT (middle, straightMiddle - 2.0);

        // The real velocity 90.1 or 32.5 lies within a velocity step of the named one.
        EXPECT_NEAR (middle, levelDb (play (*plain, c.middleLike)), 0.6);
    }
}

TEST_F (ShippedTouch, TheTouchTravelsWithTheProjectAndThePreset)
{
    setTouch (*instrument, touchElement (25, 105, -0.25));
    const auto saved = instrument->getState();
    ASSERT_TRUE (saved.has_value());
    EXPECT_NE (chunkText (*saved).find ("<TOUCH softest=\"25\" hardest=\"105\" shape=\"-0.25\"/>"), std::string::npos)
        << chunkText (*saved);

    const auto scratch = juce::File::createTempFile (".vstpreset");
    ASSERT_TRUE (instrument->savePreset (scratch.getFullPathName().toStdString()));
    const auto reference = play (*instrument, 70);

    // A project reopened in a new instance, and a preset loaded into another.
    std::string error;
    auto reopened = HostedInstrument::create (module, error);
    ASSERT_NE (reopened, nullptr) << error;
    ASSERT_TRUE (reopened->setupProcessing (rate, blockSize, 2));
    ASSERT_TRUE (reopened->setState (*saved));
    EXPECT_EQ (reopened->getState()->component, saved->component);
    EXPECT_TRUE (sameSamples (play (*reopened, 70), reference));

    ASSERT_TRUE (plain->loadPreset (scratch.getFullPathName().toStdString()));
    scratch.deleteFile();
    EXPECT_EQ (plain->getState()->component, saved->component);
    EXPECT_TRUE (sameSamples (play (*plain, 70), reference));

    // The touch is no host parameter: the list stays as it was.
    EXPECT_EQ (instrument->getParameterCount(), reopened->getParameterCount());
    EXPECT_EQ (instrument->getParameterCount(), 2083);
}
