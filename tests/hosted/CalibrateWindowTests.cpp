// Calibrate as a user sets the touch with it: the button clicked in the editor's window, notes played
// through the host, the button clicked again, and the piano then heard playing the range found as its
// whole range.

#include "HostedSupport.h"

#include <kaldro5/hosting/HostedEditor.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace kaldro5::hosting;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr int middleC = 60;
constexpr int editorWidth = 640;

// The Calibrate button in the window: the Touch panel sits at (24, 362), the button at (10, 174) in it,
// and Cancel beside it.
constexpr int buttonX = 24 + 10, buttonY = 362 + 174, buttonWidth = 64, buttonHeight = 26;
constexpr int cancelX = buttonX + buttonWidth + 4;

// A point of the Touch panel's own ground, left of its curve.
constexpr int panelX = 24 + 5, panelY = 362 + 100;

/** The share of the button's pixels drawn in its "on" blue (blue well above red), in percent. */
int blueShare (const std::vector<uint8_t>& rgb)
{
    int blue = 0;
    for (int y = buttonY; y < buttonY + buttonHeight; ++y)
        for (int x = buttonX; x < buttonX + buttonWidth; ++x)
        {
            const auto* px = &rgb[((size_t) y * editorWidth + (size_t) x) * 3];
            blue += px[2] > px[0] + 100 ? 1 : 0;
        }
    return 100 * blue / (buttonWidth * buttonHeight);
}

bool showsPanel (const std::vector<uint8_t>& rgb)
{
    const auto* px = &rgb[((size_t) panelY * editorWidth + (size_t) panelX) * 3];
    return px[0] == 0x15 && px[1] == 0x1d && px[2] == 0x25;
}

/** The shipped piano with its editor open in a window, and a second instance left at the default touch
    that plays the references.
*/
class CalibrateInTheWindow : public hostedtests::ShippedInstrument
{
protected:
    CalibrateInTheWindow() : ShippedInstrument (rate, blockSize) {}

    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs an X display: run under xvfb-run, as scripts/test.sh does";
        HostedEditor::prepareHost();

        hostedtests::ShippedInstrument::SetUp();
        if (HasFatalFailure())
            return;

        std::string error;
        plain = HostedInstrument::create (module, error);
        ASSERT_NE (plain, nullptr) << error;
        ASSERT_TRUE (plain->setupProcessing (rate, blockSize, 2));

        editor = HostedEditor::open (*instrument, error);
        ASSERT_NE (editor, nullptr) << error;
        ASSERT_TRUE (waitForButton (false)) << "the window never showed the Touch panel with Calibrate off";
    }

    void TearDown() override { editor.reset(); }

    /** Runs the window until the button is drawn on (or off), for up to ten seconds: painting takes longer
        on a busy machine.
    */
    bool waitForButton (bool on)
    {
        std::vector<uint8_t> rgb;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            editor->runFor (100);
            if (! editor->capture (rgb))
                return false;
            lastBlueShare = blueShare (rgb);
            if (showsPanel (rgb) && (on ? lastBlueShare > 50 : lastBlueShare < 5))
                return true;
        }
        return false;
    }

    void clickCalibrate (bool turnsOn)
    {
        std::string error;
        ASSERT_TRUE (editor->click (buttonX + buttonWidth / 2, buttonY + buttonHeight / 2, error)) << error;
        ASSERT_TRUE (waitForButton (turnsOn)) << "Calibrate did not turn " << (turnsOn ? "on" : "off")
                                              << " after the click: " << lastBlueShare << "% of the button is blue";
    }

    /** Middle C held and let go, then the window's loop runs, as it runs beside the audio in a host. */
    juce::AudioBuffer<float> play (HostedInstrument& target, int velocity)
    {
        auto out = hostedtests::playHeldNote (target, middleC, velocity, rate, blockSize);
        editor->runFor (20);
        return out;
    }

    std::unique_ptr<HostedInstrument> plain;
    std::unique_ptr<HostedEditor> editor;
    int lastBlueShare = 0;
};
} // namespace

TEST_F (CalibrateInTheWindow, TheSoftestAndHardestPlayedBecomeThePianosWholeRange)
{
    // What the untouched piano plays for the velocities the range 30..100 must map to.
    const auto loudest = play (*plain, 127);
    const auto softest = play (*plain, 1);
    const auto middle = play (*plain, 64);
    ASSERT_GT (hostedtests::levelDb (softest), -80.0);
    ASSERT_GT (hostedtests::levelDb (loudest), hostedtests::levelDb (softest) + 10.0);

    struct Round
    {
        const char* what;
        std::vector<int> played;
    };
    // The single note lies outside the range found first: were it kept, added to that range or made a
    // range of its own, it would be heard.
    const Round rounds[] = {
        { "four notes", { 30, 45, 70, 100 } },
        { "then a single note", { 115 } },
        { "then none", {} },
    };

    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round.what);
        ASSERT_NO_FATAL_FAILURE (clickCalibrate (true));
        for (const auto velocity : round.played)
            play (*instrument, velocity);
        ASSERT_NO_FATAL_FAILURE (clickCalibrate (false));

        struct Check
        {
            int received;
            const juce::AudioBuffer<float>& playsAs;
            const char* as;
        };
        // The ends of the range, and its middle on a straight curve: 1 + 126 * 35 / 70 = 64.
        const Check checks[] = { { 100, loudest, "127" }, { 30, softest, "1" }, { 65, middle, "64" } };
        for (const auto& check : checks)
        {
            const auto heard = play (*instrument, check.received);
            EXPECT_TRUE (hostedtests::sameSamples (heard, check.playsAs))
                << "velocity " << check.received << " plays at " << hostedtests::levelDb (heard)
                << " dB, the untouched piano's " << check.as << " at " << hostedtests::levelDb (check.playsAs) << " dB";
        }
    }
}

TEST_F (CalibrateInTheWindow, CancelPutsBackTheCurveThatWasInForce)
{
    const auto untouched = play (*plain, 100);
    const auto softestUntouched = play (*plain, 30);

    ASSERT_NO_FATAL_FAILURE (clickCalibrate (true));
    for (const auto velocity : { 30, 100 })
        play (*instrument, velocity);

    std::string error;
    ASSERT_TRUE (editor->click (cancelX + buttonWidth / 2, buttonY + buttonHeight / 2, error)) << error;
    ASSERT_TRUE (waitForButton (false)) << "Cancel did not end the calibration";

    // The range heard is gone: 100 and 30 play as the untouched piano's 100 and 30, not 127 and 1.
    EXPECT_TRUE (hostedtests::sameSamples (play (*instrument, 100), untouched));
    EXPECT_TRUE (hostedtests::sameSamples (play (*instrument, 30), softestUntouched));
}
