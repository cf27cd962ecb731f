/*
 * Finds another program's top-level window through Xlib, reads its size and pixels, and sends it a
 * close request. open() makes the connection; waitForWindow() then polls the root window's
 * children and leaves its match in Impl::window. The size, capture and close calls work on that
 * handle, so waitForWindow() has to succeed before them. The requests share the one Display that
 * Impl owns and closes. A window that has vanished shows up as a failed or zeroed reply.
 */
#include "AppWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace kaldro5::appwindow
{
namespace
{
// Other programs' windows come and go on a shared display (every test program's framework opens a hidden
// one): a window listed a moment ago may be gone when it is asked about. Xlib's default handler ends the
// process on such an error; this one lets the request fail, which the callers check.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

struct AppWindow::Impl
{
    ~Impl()
    {
        // open() drops an Impl whose connection failed, so the pointer can still be null here, and
        // XCloseDisplay needs a real one.
        if (display != nullptr)
            XCloseDisplay (display);
    }

    XWindowAttributes attributes() const
    {
        // Zeroed first, so a failed query reads as a 0 x 0 window and waitForSize() simply goes on
        // polling.
        XWindowAttributes a {};
        XGetWindowAttributes (display, window, &a);
        return a;
    }

    Display* display = nullptr;
    Window window = 0;
};

namespace
{
// The window's WM_NAME, whatever its encoding (toolkits write UTF8_STRING, which XFetchName skips).
std::string titleOf (Display* display, Window window)
{
    XTextProperty name {};
    std::string title;
    // The property comes with a length, so the text is copied by count. A window without a name
    // gives an empty title.
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        title.assign (reinterpret_cast<const char*> (name.value), name.nitems);
    if (name.value != nullptr)
        XFree (name.value);
    return title;
}

// Looks at direct children of the root and takes the first match, which is the lowest in stacking
// order as XQueryTree lists them; 0 when none fits.
Window findMapped (Display* display, const std::string& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    for (unsigned i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes a {};
        // The cheap checks come first: a window that is gone or not viewable is passed over before
        // its title is requested.
        if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable
            && titleOf (display, children[i]) == title)
            found = children[i];
    }

    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

std::unique_ptr<AppWindow> AppWindow::open()
{
    auto impl = std::make_unique<Impl>();
    XSetErrorHandler (ignoreErrors); // for the whole process: windows may be opened and closed in turn
    impl->display = XOpenDisplay (nullptr);
    if (impl->display == nullptr)
        return nullptr;

    // False creates an atom that is missing. Atoms last until the server resets, which may happen
    // when its last client leaves, so this connection must stay open while the program starts.
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE" })
        XInternAtom (impl->display, name, False);
    XSync (impl->display, False);

    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<AppWindow> (new AppWindow (std::move (impl)));
}

bool AppWindow::waitForWindow (const std::string& title, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    // The search comes before the deadline test, so a timeout of 0 still looks once. After a
    // timeout the stored window is 0.
    while ((impl->window = findMapped (impl->display, title)) == 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

bool AppWindow::waitForSize (int minimumWidth, int minimumHeight, int timeoutMilliseconds) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    // Asks for the size afresh on each round; both dimensions must reach their minimum.
    while (getWidth() < minimumWidth || getHeight() < minimumHeight)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

AppWindow::AppWindow (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

AppWindow::~AppWindow() = default;

int AppWindow::getWidth() const
{
    return impl->attributes().width;
}

int AppWindow::getHeight() const
{
    return impl->attributes().height;
}

juce::Image AppWindow::capture() const
{
    XSync (impl->display, False);
    // One reading of the size serves the request, the image and the loops, so they agree even if
    // the window is resized meanwhile.
    const auto a = impl->attributes();
    auto* image =
        XGetImage (impl->display, impl->window, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, a.width, a.height, false);
    // Isolates a channel and shifts it down by its mask's trailing zeros: pixel 0x123456 with mask
    // 0xff00 gives 0x3400, then 0x34.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    { return (juce::uint8) ((pixel & mask) >> __builtin_ctzl (mask)); };
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.setPixelAt (x, y,
                               juce::Colour (channel (pixel, image->red_mask), channel (pixel, image->green_mask),
                                             channel (pixel, image->blue_mask)));
        }

    XDestroyImage (image);
    return result;
}

bool AppWindow::askToClose() const
{
    const auto protocolsAtom = XInternAtom (impl->display, "WM_PROTOCOLS", False);
    const auto deleteAtom = XInternAtom (impl->display, "WM_DELETE_WINDOW", False);

    Atom* protocols = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols (impl->display, impl->window, &protocols, &count) != 0)
    {
        takesDelete = std::find (protocols, protocols + count, deleteAtom) != protocols + count;
        XFree (protocols);
    }
    if (! takesDelete)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = impl->window;
    event.xclient.message_type = protocolsAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteAtom;
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent (impl->display, impl->window, False, NoEventMask, &event);
    // No reply is read, so without the flush the message could sit in Xlib's buffer. True means
    // the request was sent, not that the window has closed.
    XFlush (impl->display);
    return true;
}
} // namespace kaldro5::appwindow
