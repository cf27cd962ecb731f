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

// The painted pixels that differ from what they should be, and whether the title is drawn in white
// somewhere in its box.
template<size_t numPixels>
std::vector<std::string> wrongPixels (const std::vector<uint8_t>& rgb, const Pixel (&expected)[numPixels])
{
    std::vector<std::string> wrong;
    for (const auto& p : expected)
    {
        const auto* px = &rgb[((size_t) p.y * 640 + (size_t) p.x) * 3];
        if (px[0] != p.r || px[1] != p.g || px[2] != p.b)
            wrong.push_back (std::string (p.what) + " is " + std::to_string (px[0]) + "," + std::to_string (px[1]) + ","
                             + std::to_string (px[2]));
    }

    int whitePixels = 0;
    for (int y = 24; y < 62; ++y)
        for (int x = 162; x < 616; ++x)
        {
            const auto* px = &rgb[((size_t) y * 640 + (size_t) x) * 3];
            whitePixels += (px[0] > 240 && px[1] > 240 && px[2] > 240) ? 1 : 0;
        }
    if (whitePixels <= 200)
        wrong.push_back ("title has " + std::to_string (whitePixels) + " white pixels");

    return wrong;
}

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
            // Painting takes its time, more of it on a busy machine: the window is read until it shows
            // the editor, for up to ten seconds.
            std::vector<uint8_t> rgb;
            std::vector<std::string> wrong;
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                editor->runFor (100);
                ASSERT_TRUE (editor->capture (rgb));
                wrong = wrongPixels (rgb, expected);
                if (wrong.empty())
                    break;
            }

            for (const auto& what : wrong)
                ADD_FAILURE() << "round " << round << ": " << what;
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
