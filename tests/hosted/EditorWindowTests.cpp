// The editor as a user sees it: opened by a host in a real X11 window (a virtual screen in CI), painted,
// closed and opened again.

#include "HostedSupport.h"

#include <kaldro5/hosting/HostedEditor.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
using namespace kaldro5::hosting;

struct Pixel
{
    int x, y;
    uint8_t r, g, b;
    const char* what;
};

std::unique_ptr<HostedInstrument> createInstrument (std::shared_ptr<HostedModule>& module)
{
    module = moduletests::loadModule();
    std::string error;
    return module != nullptr ? HostedInstrument::create (module, error) : nullptr;
}
} // namespace

TEST (EditorWindow, OpensPaintedAtItsFixedSizeAndReopens)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs an X display: run under xvfb-run, as scripts/test.sh does";
    HostedEditor::prepareHost();

    std::shared_ptr<HostedModule> module;
    auto instrument = createInstrument (module);
    ASSERT_NE (instrument, nullptr);

    const Pixel expected[] = {
        { 3, 3, 0x00, 0x00, 0x00, "black ground" },
        { 320, 500, 0x11, 0x18, 0x20, "outer panel" },
        { 400, 120, 0x15, 0x1d, 0x25, "header panel" },
        { 320, 345, 0x15, 0x1d, 0x25, "controls panel" },
    };

    for (int round = 0; round < 10; ++round)
    {
        std::string error;
        auto editor = HostedEditor::open (*instrument, error);
        ASSERT_NE (editor, nullptr) << error;
        EXPECT_EQ (editor->getWidth(), 640);
        EXPECT_EQ (editor->getHeight(), 680);
        EXPECT_FALSE (editor->canResize());

        if (round == 0 || round == 9)
        {
            editor->runFor (300);
            std::vector<uint8_t> rgb;
            ASSERT_TRUE (editor->capture (rgb));
            for (const auto& p : expected)
            {
                const auto* px = &rgb[((size_t) p.y * 640 + (size_t) p.x) * 3];
                EXPECT_EQ ((int) px[0], p.r) << p.what << ", round " << round;
                EXPECT_EQ ((int) px[1], p.g) << p.what << ", round " << round;
                EXPECT_EQ ((int) px[2], p.b) << p.what << ", round " << round;
            }

            // The title is drawn in white somewhere in its box.
            int whitePixels = 0;
            for (int y = 24; y < 62; ++y)
                for (int x = 162; x < 616; ++x)
                {
                    const auto* px = &rgb[((size_t) y * 640 + (size_t) x) * 3];
                    whitePixels += (px[0] > 240 && px[1] > 240 && px[2] > 240) ? 1 : 0;
                }
            EXPECT_GT (whitePixels, 200) << "round " << round;
        }
        else
        {
            editor->runFor (20);
        }
    }

    // The instrument still plays after its window came and went.
    ASSERT_TRUE (instrument->setupProcessing (44100.0, 256, 2));
    std::vector<float> left (256), right (256);
    float* channels[] = { left.data(), right.data() };
    EXPECT_TRUE (instrument->process (channels, 2, 256, { MidiEvent::noteOn (0, 0, 60, 1.0f) }));
}
