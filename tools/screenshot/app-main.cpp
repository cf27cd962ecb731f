// kaldro5-app-screenshot: starts the standalone application on the X display, as a user does from the
// desktop's menu, and saves its window as a PNG once it has settled. The application gets an empty home
// folder, so the picture shows a first start whatever this machine's settings hold.
// tools/screenshot/take-screenshot.sh runs it on a virtual screen.

#include "AppWindow.h"
#include "RunningProgram.h"

#include <csignal>
#include <iostream>
#include <thread>

namespace
{
constexpr const char* windowTitle = "KALDRO5 Vessmor";
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        std::cerr << "usage: kaldro5-app-screenshot APPLICATION OUTPUT.png [SETTLE_MILLISECONDS]\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto application = cwd.getChildFile (argv[1]);
    const auto output = cwd.getChildFile (argv[2]);
    const auto settle = argc == 4 ? juce::jmax (0, juce::String (argv[3]).getIntValue()) : 1000;

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("kaldro5-app-home-", {}, false);
    home.createDirectory();
    const juce::ScopeGuard removeHome { [&] { home.deleteRecursively(); } };

    auto window = kaldro5::appwindow::AppWindow::open();
    if (window == nullptr)
    {
        std::cerr << "kaldro5-app-screenshot: no X display (is DISPLAY set?)\n";
        return 1;
    }

    std::string error;
    auto program = kaldro5::appwindow::RunningProgram::start ({ application.getFullPathName() },
                                                              { "HOME=" + home.getFullPathName() },
                                                              home.getChildFile ("output.txt"), error);
    if (program == nullptr)
    {
        std::cerr << "kaldro5-app-screenshot: " << error << "\n";
        return 1;
    }

    if (! window->waitForWindow (windowTitle, 30000))
    {
        std::cerr << "kaldro5-app-screenshot: no window \"" << windowTitle << "\" appeared\n" << program->getOutput();
        return 1;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (settle));
    const auto image = window->capture();

    if (! window->askToClose() || ! program->waitForExit (10000).has_value())
        program->sendSignal (SIGKILL);

    output.deleteFile();
    juce::FileOutputStream out (output);
    juce::PNGImageFormat png;
    if (! image.isValid() || ! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "kaldro5-app-screenshot: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "saved " << image.getWidth() << " x " << image.getHeight() << " window to " << output.getFullPathName()
              << "\n";
    return 0;
}
