#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>

namespace kaldro5::appwindow
{
/** A top-level window of another program on the X display (DISPLAY), found by its title, seen and
    closed as a window manager sees and closes it. Meant for a screen without a window manager (a virtual
    one under xvfb-run), where top-level windows are the root window's children.
*/
class AppWindow
{
public:
    /** Connects to the display and gives it what a window manager's presence gives it: the atoms of the
        window-manager protocols, which programs look up (without creating them) when they open a window
        and without which they cannot be asked to close it. Open this before starting the program; null
        without a display.
    */
    static std::unique_ptr<AppWindow> open();
    ~AppWindow();

    /** Waits up to the timeout for a mapped top-level window with exactly this title. */
    bool waitForWindow (const std::string& title, int timeoutMilliseconds);

    /** Waits up to the timeout for the window found to be at least this big: a program may map its window
        at a first, small size and only then give it its own.
    */
    bool waitForSize (int minimumWidth, int minimumHeight, int timeoutMilliseconds) const;

    AppWindow (const AppWindow&) = delete;
    AppWindow& operator= (const AppWindow&) = delete;

    /** The window found by waitForWindow(): */
    int getWidth() const;
    int getHeight() const;

    /** What the window shows, as the screen has it; an invalid image if it cannot be read. */
    juce::Image capture() const;

    /** Asks the program to close the window, as a window manager's close button does
        (WM_DELETE_WINDOW); false if the window does not take that request.
    */
    bool askToClose() const;

private:
    struct Impl;
    explicit AppWindow (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;
};
} // namespace kaldro5::appwindow
