// The editor as a user sees it: opened by a host in a real X11 window (a virtual screen in CI), painted,
// closed and opened again.

#include "HostedSupport.h"

#include <kaldro5/hosting/ChunkChild.h>
#include <kaldro5/hosting/HostedEditor.h>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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

TEST (EditorWindow, OpensPaintedAtFullSizeAndReopens)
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
        EXPECT_TRUE (editor->canResize()) << "by its corner and the host's frame, at fixed proportions";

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

namespace
{
/** The shipped instrument with its editor open in a window, read until it shows the header panel. */
class EditorInTheWindow : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs an X display: run under xvfb-run, as scripts/test.sh does";
        HostedEditor::prepareHost();
        instrument = createInstrument (module);
        ASSERT_NE (instrument, nullptr);
    }

    void open (double scale = 1.0)
    {
        if (! juce::exactlyEqual (scale, 1.0))
        {
            ASSERT_TRUE (setWindowScale (scale));
        }
        std::string error;
        editor = HostedEditor::open (*instrument, error);
        ASSERT_NE (editor, nullptr) << error;
        ASSERT_TRUE (waitFor ([&] (const std::vector<uint8_t>& pixels)
                              { return isColour (pixels, (int) (400 * scale), (int) (120 * scale), 0x151d25); }))
            << "the window never showed its header panel";
    }

    // The instrument's own chunk carries the window's scale; it is put in as a saved project would hold it.
    bool setWindowScale (double scale)
    {
        const auto state = instrument->getState();
        if (! state.has_value())
            return false;
        const auto scaled = withChunkChild (*state, "<WINDOW scale=\"" + juce::String (scale).toStdString() + "\"/>");
        return scaled.has_value() && instrument->setState (*scaled);
    }

    bool waitFor (const std::function<bool (const std::vector<uint8_t>&)>& shows)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            editor->runFor (100);
            if (! editor->capture (rgb))
                return false;
            if (shows (rgb))
                return true;
        }
        return false;
    }

    bool isColour (const std::vector<uint8_t>& pixels, int x, int y, juce::uint32 colour) const
    {
        const auto* px = &pixels[((size_t) y * (size_t) editor->getWidth() + (size_t) x) * 3];
        return px[0] == ((colour >> 16) & 0xff) && px[1] == ((colour >> 8) & 0xff) && px[2] == (colour & 0xff);
    }

    /** Pixels near the highlight's yellow in a rectangle: the focus ring, or a message's text. */
    int yellowPixels (juce::Rectangle<int> area) const
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto* px = &rgb[((size_t) y * (size_t) editor->getWidth() + (size_t) x) * 3];
                count += (px[0] > 200 && px[1] > 160 && px[2] < 140) ? 1 : 0;
            }
        return count;
    }

    // In the parameter's own units: Volume -60 to 12 dB, Reverb 0 to 100 %, both linear (the controller
    // publishes no plain range of its own).
    double parameter (const char* title) const
    {
        const auto p = instrument->findParameter (title);
        if (! p.has_value())
            return std::nan ("");
        const auto normalized = instrument->getParameterNormalized (p->id);
        return std::string (title) == "Volume" ? -60.0 + 72.0 * normalized : 100.0 * normalized;
    }

    std::string savedText()
    {
        const auto state = instrument->getState();
        return state.has_value() ? std::string (state->component.begin(), state->component.end()) : std::string();
    }

    void save (const char* name)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kaldro5-window");
        folder.createDirectory();
        juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
        for (int y = 0; y < editor->getHeight(); ++y)
            for (int x = 0; x < editor->getWidth(); ++x)
            {
                const auto* px = &rgb[((size_t) y * (size_t) editor->getWidth() + (size_t) x) * 3];
                image.setPixelAt (x, y, juce::Colour (px[0], px[1], px[2]));
            }
        juce::FileOutputStream out (folder.getChildFile (name));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    std::shared_ptr<HostedModule> module;
    std::unique_ptr<HostedInstrument> instrument;
    std::unique_ptr<HostedEditor> editor;
    std::vector<uint8_t> rgb;
};
} // namespace

// Clicked into each box and typed as a user types: junk is refused and says so, a number out of range
// takes the range's end and says so, and what the host and the saved project see is what the box shows.
TEST_F (EditorInTheWindow, TypedJunkInEveryBoxIsRefusedWithAWord)
{
    ASSERT_NO_FATAL_FAILURE (open());

    const juce::Rectangle<int> knobMessage (60, 334, 520, 14), touchMessage (24 + 152, 362 + 10 + 22 + 136, 130, 30),
        tuningMessage (324 + 10, 540, 272, 30);

    struct Case
    {
        const char* box;
        int x, y; // the box's middle in the window
        const char* junk;
        const char* valid; // typed afterwards: taken as it is, it clears the message
        juce::Rectangle<int> message;
        std::function<bool (EditorInTheWindow&)> holds; // after the junk
    };
    const auto a4 = [] (const char* value)
    {
        return [value] (EditorInTheWindow& t)
        { return t.savedText().find ("a4=\"" + std::string (value) + "\"") != std::string::npos; };
    };
    const Case cases[] = {
        { "Volume", 181, 299, "abc", "-7", knobMessage,
          [] (EditorInTheWindow& t) { return std::abs (t.parameter ("Volume") + 6.0) < 0.01; } },
        { "Volume", 181, 299, "500", "-6", knobMessage,
          [] (EditorInTheWindow& t) { return std::abs (t.parameter ("Volume") - 12.0) < 0.01; } },
        { "Reverb", 459, 299, "lots", "10", knobMessage,
          [] (EditorInTheWindow& t) { return std::abs (t.parameter ("Reverb")) < 0.01; } },
        { "A4", 571, 399, "abc", "441", tuningMessage, a4 ("440.0") },
        { "A4", 571, 399, "500", "440", tuningMessage, a4 ("466.0") },
        { "Softest", 284, 446, "abc", "2", touchMessage,
          [] (EditorInTheWindow& t) { return t.savedText().find ("softest=\"1\"") != std::string::npos; } },
    };

    const auto typeInto = [this] (const Case& c, const char* text)
    {
        std::string error;
        ASSERT_TRUE (editor->click (c.x, c.y, error)) << error;
        editor->runFor (200);
        ASSERT_TRUE (editor->pressKey ("a", false, error)) << error; // replaces the selected text
        ASSERT_TRUE (editor->pressKey ("BackSpace", false, error)) << error;
        ASSERT_TRUE (editor->type (std::string (text) + "\n", error)) << error;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.box) + " \"" + c.junk + "\"");
        ASSERT_NO_FATAL_FAILURE (typeInto (c, c.junk));
        EXPECT_TRUE (waitFor ([&] (const std::vector<uint8_t>&) { return yellowPixels (c.message) > 20; }))
            << "no message where the panel says why";
        EXPECT_TRUE (c.holds (*this));
        if (&c == &cases[0])
            save ("typed-junk.png");

        ASSERT_NO_FATAL_FAILURE (typeInto (c, c.valid));
        EXPECT_TRUE (waitFor ([&] (const std::vector<uint8_t>&) { return yellowPixels (c.message) == 0; }))
            << "the message stayed after a value taken as typed";
    }
}

// Tab from the first control on: the ring is drawn where the focus is, and moves in reading order.
TEST_F (EditorInTheWindow, TabMovesAVisibleRingInReadingOrder)
{
    ASSERT_NO_FATAL_FAILURE (open());
    std::string error;

    // The link, then the size menu, each knob and its value box (ready for typing), the room, the Touch
    // panel's curve menu and its first setting.
    const juce::Rectangle<int> expected[] = {
        { 162, 62, 150, 26 },  { 520, 63, 96, 24 },  { 60, 222, 242, 88 },  { 139, 288, 84, 22 },
        { 338, 222, 242, 88 }, { 417, 288, 84, 22 }, { 400, 184, 180, 26 }, { 24 + 152, 362 + 32, 130, 24 },
        { 176, 436, 130, 20 },
    };

    // A click on the window's empty ground gives the focus to its first control; Tab goes on from there.
    ASSERT_TRUE (editor->click (320, 600, error)) << error;
    editor->runFor (200);
    int step = 0;
    for (const auto& area : expected)
    {
        if (step > 0)
        {
            ASSERT_TRUE (editor->pressKey ("Tab", false, error)) << error;
        }
        const auto ring = area.expanded (4);
        const auto inside = area.reduced (4);
        EXPECT_TRUE (waitFor ([&] (const std::vector<uint8_t>&)
                              { return yellowPixels (ring) - yellowPixels (inside) > area.getWidth(); }))
            << "step " << step << ": no ring round " << area.toString();
        if (step == 2)
            save ("focus-ring-volume.png");
        ++step;
    }
}

// At 150 % every component stands at 1.5 times its place: the painted panels and the title are where the
// scaled layout puts them.
TEST_F (EditorInTheWindow, At150PercentEverythingStandsAtOneAndAHalfTimesItsPlace)
{
    ASSERT_NO_FATAL_FAILURE (open (1.5));
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 1020);
    EXPECT_TRUE (editor->canResize());

    const struct
    {
        int x, y;
        juce::uint32 colour;
        const char* what;
    } probes[] = {
        { 3, 3, 0x000000, "black ground" },
        { 480, 750, 0x111820, "outer panel below the controls" },
        { 600, 180, 0x151d25, "header panel" },
        { 480, 517, 0x151d25, "controls panel between the knobs" },
        { 480, 532, 0x111820, "outer panel just below the controls panel" },
        { 40, 560, 0x151d25, "Touch panel" },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (isColour (rgb, p.x, p.y, p.colour)) << p.what << " at " << p.x << "," << p.y;

    // The title's white text lies in its scaled box, (243, 36, 681, 57).
    int white = 0;
    for (int y = 36; y < 93; ++y)
        for (int x = 243; x < 924; ++x)
        {
            const auto* px = &rgb[((size_t) y * 960 + (size_t) x) * 3];
            white += (px[0] > 240 && px[1] > 240 && px[2] > 240) ? 1 : 0;
        }
    EXPECT_GT (white, 450);
    save ("window-150.png");
}

// A double-click on a slider puts its default back, the first click of it starting no typing: A4 typed
// to 450 Hz, then its slider double-clicked.
TEST_F (EditorInTheWindow, ADoubleClickPutsA4BackTo440)
{
    ASSERT_NO_FATAL_FAILURE (open());
    std::string error;
    ASSERT_TRUE (editor->click (571, 399, error)) << error;
    editor->runFor (200);
    ASSERT_TRUE (editor->pressKey ("a", false, error)) << error;
    ASSERT_TRUE (editor->pressKey ("BackSpace", false, error)) << error;
    ASSERT_TRUE (editor->type ("450\n", error)) << error;
    editor->runFor (300);
    ASSERT_NE (savedText().find ("a4=\"450.0\""), std::string::npos);

    // On the slider's track, well left of where 440 lies: a single click there would set about 425 Hz.
    ASSERT_TRUE (editor->click (390, 399, error)) << error;
    ASSERT_TRUE (editor->click (390, 399, error)) << error;
    for (int attempt = 0; attempt < 50 && savedText().find ("a4=\"440.0\"") == std::string::npos; ++attempt)
        editor->runFor (100);
    EXPECT_NE (savedText().find ("a4=\"440.0\""), std::string::npos);
}
