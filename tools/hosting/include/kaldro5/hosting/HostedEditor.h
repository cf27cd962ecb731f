#pragma once

#include "HostedInstrument.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kaldro5::hosting
{
/** An instrument's editor opened in a real X11 window, the way a Linux VST3 host shows it: the view is
    embedded in a window of ours and the plug-in's events and timers run on this thread through the
    host run loop it asks the window's frame for.

    Needs an X display (DISPLAY); a virtual one (Xvfb) is enough. Everything happens on the calling
    thread, which acts as the host's UI thread.
*/
class HostedEditor
{
public:
    /** What a Linux host does at start-up, before it loads any plug-in: makes Xlib safe to use from
        several threads (plug-ins run their own UI threads) and installs an X error handler that
        records errors instead of ending the process (Xlib's default). Call it first in main().
    */
    static void prepareHost();

    /** X errors seen since prepareHost(), e.g. a plug-in asking for window-manager properties on a
        screen without a window manager. Hosts log and survive them.
    */
    static int getNumXErrors();

    /** Opens the editor; null with a reason if there is no display or the plug-in has no X11 view. */
    static std::unique_ptr<HostedEditor> open (HostedInstrument& instrument, std::string& error);

    /** Detaches and releases the view, then closes the window. */
    ~HostedEditor();

    HostedEditor (const HostedEditor&) = delete;
    HostedEditor& operator= (const HostedEditor&) = delete;

    /** Runs the host's side of the event loop (the plug-in's file descriptors and timers) for a while. */
    void runFor (int milliseconds);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    bool canResize() const;

    /** The window's pixels as 8-bit RGB rows, top to bottom. */
    bool capture (std::vector<uint8_t>& rgb) const;

    /** A left click at (x, y) in the window, as a user's: the window raised, the pointer moved there and
        the button pressed and released through the X server's test extension (libXtst, looked for at
        run time), or where the machine lacks it, the two button events sent to the window under that
        point. The plug-in sees it once runFor() serves its events. False with a reason if neither works.
    */
    bool click (int x, int y, std::string& error);

    /** A key pressed and let go through the X server's test extension, by its X name ("Tab", "Return",
        "a"), with Shift held when asked. The window under the pointer hears it (click there first). False
        with a reason where the machine has no test extension.
    */
    bool pressKey (const std::string& keyName, bool shift, std::string& error);

    /** Types plain text (letters, digits, . , - space %, and a newline as Return) key by key. */
    bool type (const std::string& text, std::string& error);

    class Impl;

private:
    explicit HostedEditor (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;
    int width = 0, height = 0;
};
} // namespace kaldro5::hosting
