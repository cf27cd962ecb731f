// The standalone application as a user meets it: started from the desktop on a display (a virtual one
// here), its window showing the instrument, a notice when there is no audio device to play through (this
// machine has no sound card), and a clean exit however it is asked to quit.

#include "AppWindow.h"
#include "RunningProgram.h"
#include "TestAudio.h"
#include "bankfile/BankLocator.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using kaldro5::appwindow::AppWindow;
using kaldro5::appwindow::RunningProgram;

constexpr int editorWidth = 640, editorHeight = 680;

// The playable keyboard's strip under the editor, shown unless it was hidden.
constexpr int keyboardHeight = 72;

/** Whether the machine has an audio output the application could open (through ALSA or a running JACK
    server), asked as the application asks.
*/
bool machineHasAnAudioOutput()
{
    juce::AudioDeviceManager devices;
    devices.initialise (0, 2, nullptr, true);
    const auto found = devices.getCurrentAudioDevice() != nullptr;
    devices.closeAudioDevice();
    return found;
}

/** How many pixels of a stretch of the image are within a few steps of a colour. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            count += (std::abs (p.getRed() - colour.getRed()) <= 6 && std::abs (p.getGreen() - colour.getGreen()) <= 6
                      && std::abs (p.getBlue() - colour.getBlue()) <= 6)
                ? 1
                : 0;
        }
    return count;
}

/** The built application started with an empty home folder of its own, and its window once it shows. */
class StandaloneApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs an X display: run under xvfb-run, as scripts/test.sh does";
        const juce::File application (KALDRO5_STANDALONE_APP);
        ASSERT_TRUE (application.existsAsFile()) << application.getFullPathName();

        program = nullptr; // a fresh start in an empty home folder each time
        home = std::make_unique<testaudio::ScratchFolder>();
        window = AppWindow::open();
        ASSERT_NE (window, nullptr) << "cannot open the display";

        std::string error;
        program = RunningProgram::start ({ application.getFullPathName() }, { "HOME=" + home->get().getFullPathName() },
                                         home->file ("output.txt"), error);
        ASSERT_NE (program, nullptr) << error;

        ASSERT_TRUE (window->waitForWindow ("KALDRO5 Vessmor", 30000)) << "no window appeared\n"
                                                                       << program->getOutput();
    }

    juce::File settingsFile() const { return home->file (".config/KALDRO5 Vessmor.settings"); }

    /** Where the editor sits in the window: inside a thin frame, below the title bar, above the keyboard. */
    juce::Point<int> editorOrigin() const
    {
        const auto frame = (window->getWidth() - editorWidth) / 2;
        return { frame, window->getHeight() - editorHeight - keyboardHeight - frame };
    }

    /** The window once it shows the editor's header panel: the application starts slowly on a busy
        machine, and more slowly under a sanitizer.
    */
    juce::Image waitForPaintedEditor (int timeoutMilliseconds = 60000) const
    {
        juce::Image image;
        for (const auto start = juce::Time::getMillisecondCounter();
             juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMilliseconds;)
        {
            image = window->capture();
            const auto editor = editorOrigin();
            if (image.isValid() && image.getPixelAt (editor.x + 400, editor.y + 120) == juce::Colour (0x15, 0x1d, 0x25))
                break;
            juce::Thread::sleep (250);
        }
        return image;
    }

    std::unique_ptr<testaudio::ScratchFolder> home;
    std::unique_ptr<RunningProgram> program;
    std::unique_ptr<AppWindow> window;
};
} // namespace

TEST_F (StandaloneApp, ShowsTheInstrumentAndSaysWhenThereIsNoAudioDevice)
{
    // The window is mapped before the framework gives it the editor's size (slowly, under a sanitizer).
    ASSERT_TRUE (window->waitForSize (editorWidth, editorHeight, 30000))
        << window->getWidth() << " x " << window->getHeight();

    // The editor at its fixed size inside the framework's window: a thin frame and a title bar above.
    const auto frame = (window->getWidth() - editorWidth) / 2;
    const auto titleBar = window->getHeight() - editorHeight - keyboardHeight - 2 * frame;
    EXPECT_GE (frame, 0);
    EXPECT_GT (titleBar, 10);
    EXPECT_LT (titleBar, 60);

    const auto image = waitForPaintedEditor();
    ASSERT_TRUE (image.isValid());
    const auto editor = editorOrigin();

    juce::Thread::sleep (1500); // running with no device must not end it
    ASSERT_TRUE (program->isRunning()) << program->getOutput();

    // The keyboard under the editor: its white keys across the window's width.
    const auto keys =
        juce::Rectangle<int> (editor.x, editor.y + editorHeight + 62, editorWidth, 1); // below the black keys
    EXPECT_GT (pixelsNear (image, keys, juce::Colours::white), editorWidth / 2) << "no keyboard under the editor";

    // The editor's panels, as EditorWindowTests sees them in a host.
    EXPECT_EQ (image.getPixelAt (editor.x + 400, editor.y + 120), juce::Colour (0x15, 0x1d, 0x25)) << "header panel";
    EXPECT_EQ (image.getPixelAt (editor.x + 320, editor.y + 345), juce::Colour (0x15, 0x1d, 0x25)) << "controls panel";

    // The notice lies over the empty lower part of the editor's panel, in its amber outline.
    const auto lowerPanel = juce::Rectangle<int> (editor.x, editor.y + 560, editorWidth, 110);
    const auto noticeEdge = pixelsNear (image, lowerPanel, juce::Colour (0xe8, 0xb0, 0x4a));
    if (machineHasAnAudioOutput())
        EXPECT_EQ (noticeEdge, 0) << "a device is open: no notice";
    else
        EXPECT_GT (noticeEdge, 1000) << "no audio device: the notice says so";
}

TEST_F (StandaloneApp, QuitsCleanlyAndKeepsItsSettingsHoweverItIsAsked)
{
    struct Request
    {
        const char* how;
        std::function<bool()> ask;
    };
    const Request requests[] = {
        { "the window's close request (a window manager's close button)", [this] { return window->askToClose(); } },
        { "SIGINT (Ctrl-C in a terminal)", [this] { return program->sendSignal (SIGINT); } },
        { "SIGTERM (a session logging out)", [this] { return program->sendSignal (SIGTERM); } },
    };

    for (size_t i = 0; i < std::size (requests); ++i)
    {
        if (i > 0)
            SetUp();
        ASSERT_NE (program, nullptr);
        ASSERT_FALSE (settingsFile().exists());

        // Asked once it is fully up, as a user would; quitting saves its state and frees the bank, which
        // takes a while under a sanitizer.
        waitForPaintedEditor();
        ASSERT_TRUE (requests[i].ask()) << requests[i].how;

        const auto status = program->waitForExit (60000);
        ASSERT_TRUE (status.has_value()) << requests[i].how << ": still running\n" << program->getOutput();
        EXPECT_EQ (*status, 0) << requests[i].how << "\n" << program->getOutput();
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("filterState"))
            << requests[i].how << ": the instrument's state was not saved";
    }
}

TEST (StandaloneBank, ShipsBesideTheApplicationWhereTheLocatorFindsIt)
{
    // Started by its full path (as the installed launcher does), the application is its own module file.
    const juce::File application (KALDRO5_STANDALONE_APP);
    const testaudio::ScratchFolder elsewhere;
    const auto found = findBankFile (application, elsewhere.get());
    EXPECT_EQ (found, application.getSiblingFile ("Resources/KALDRO5/KALDRO5.sfz"));
    EXPECT_TRUE (found.existsAsFile());
}
