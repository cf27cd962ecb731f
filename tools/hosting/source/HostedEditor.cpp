/*
 * Opens a plug-in's editor in a plain X11 window, serves its file descriptors and timers, and lets
 * the caller read pixels and send keys and clicks. Opening builds one object that owns the display
 * connection, window, frame and view; the frame passes the plug-in's registrations on to the run
 * loop in that object. The loop turns only inside runFor, so after a key or click the caller has
 * to run it before the plug-in's handlers can react and a capture can show the result.
 */
#include "kaldro5/hosting/HostedEditor.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <poll.h>

// Xlib's macros (None, Bool, Status...) clash with the SDK's names, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kaldro5::hosting
{
using namespace Steinberg;

namespace
{
using Clock = std::chrono::steady_clock;

/** The host run loop a Linux plug-in asks its frame for: it registers the file descriptors it wants
    watched (its own X connection) and its timers, and expects them served on the UI thread.
*/
class RunLoop final : public U::ImplementsNonDestroyable<U::Directly<Linux::IRunLoop>>
{
public:
    // One handler may be registered for several descriptors; unregistering it removes all of its
    // entries at once.
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(),
                                        [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        // A zero interval would leave the timer due again at once after each call, and the loop
        // would spin without ever sleeping.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        const auto interval = std::chrono::milliseconds (milliseconds);
        timers.push_back ({ handler, interval, Clock::now() + interval });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (
            std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
            timers.end());
        return kResultTrue;
    }

    bool isEmpty() const noexcept { return handlers.empty() && timers.empty(); }

    // Each pass sleeps in poll until a descriptor has data, the earliest timer is due or the
    // duration is over. With runFor (200) and a timer due in 5 ms, the first wait lasts at most 5
    // ms.
    void runFor (std::chrono::milliseconds duration)
    {
        const auto end = Clock::now() + duration;

        for (auto now = Clock::now(); now < end; now = Clock::now())
        {
            auto wakeUp = end;
            for (const auto& t : timers)
                wakeUp = std::min (wakeUp, t.due);

            // Rebuilt on every pass because callbacks may change the registrations. No callback
            // runs between here and the copy of the handlers below, so index i means the same
            // entry in both lists.
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({ h.fd, POLLIN, 0 });

            // An overdue timer makes the difference negative, which poll would take as "wait
            // without limit", hence the clamp to 0. The cast cuts fractions: with 0.6 ms left the
            // timeout is 0 and the loop polls again until the time has come.
            const auto timeout = (int) std::chrono::duration_cast<std::chrono::milliseconds> (wakeUp - now).count();
            ::poll (fds.data(), (nfds_t) fds.size(), std::max (0, timeout));

            // Handlers may unregister themselves (or others) while being called: work on copies.
            const auto handlersNow = handlers;
            // An earlier callback in this pass may have unregistered a later handler and destroyed
            // it. The check compares pointers only, so a stale entry in the copy is skipped
            // without being touched.
            for (size_t i = 0; i < fds.size() && i < handlersNow.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0 && isRegistered (handlersNow[i].handler))
                    handlersNow[i].handler->onFDIsSet (handlersNow[i].fd);

            // The clock is read again because the descriptor handlers may have taken a while;
            // timers that fell due meanwhile are served in this pass.
            now = Clock::now();
            const auto timersNow = timers;
            for (const auto& t : timersNow)
                if (t.due <= now && isRegistered (t.handler))
                {
                    // The next time is set before the call, since onTimer may change the list. It
                    // counts from now and not from the missed time: a 10 ms timer that is 35 ms
                    // late fires once, not several times in a row.
                    for (auto& live : timers)
                        if (live.handler == t.handler)
                            live.due = now + live.interval;
                    t.handler->onTimer();
                }
        }
    }

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        // Taken from the steady clock, so setting the system time neither delays nor bunches the
        // calls.
        Clock::time_point due;
    };

    bool isRegistered (Linux::IEventHandler* h) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [h] (const auto& x) { return x.handler == h; });
    }

    bool isRegistered (Linux::ITimerHandler* h) const
    {
        return std::any_of (timers.begin(), timers.end(), [h] (const auto& x) { return x.handler == h; });
    }

    // Both lists hold plain pointers without taking a reference, so a handler must stay alive
    // until it is unregistered. There is no lock either: registrations have to come from the
    // thread that calls runFor.
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

/** The frame around the view: offers the run loop and follows the view's size requests. */
class PlugFrame final : public U::ImplementsNonDestroyable<U::Directly<IPlugFrame, Linux::IRunLoop>>
{
public:
    PlugFrame (RunLoop& loop, ::Display* d, ::Window w) : runLoop (loop), display (d), window (w) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        // X refuses windows with a zero side, so each side is at least 1. The window is resized
        // and the request flushed before the view hears of its new size.
        XResizeWindow (display, window, (unsigned) std::max (1, newSize->getWidth()),
                       (unsigned) std::max (1, newSize->getHeight()));
        XFlush (display);
        return view->onSize (newSize);
    }

    // The run loop is a separate object; the frame hands out that one when asked.
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        return runLoop.registerEventHandler (h, fd);
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override
    {
        return runLoop.unregisterEventHandler (h);
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        return runLoop.registerTimer (h, ms);
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* h) override { return runLoop.unregisterTimer (h); }

private:
    RunLoop& runLoop;
    ::Display* display;
    ::Window window;
};

/** The few calls of the X test extension a click needs, from the library found at run time: machines
    with only its runtime package have no header or link library for it.
*/
struct FakeInput
{
    using QueryExtension = int (*) (::Display*, int*, int*, int*, int*);
    using FakeMotion = int (*) (::Display*, int, int, int, unsigned long);
    using FakeButton = int (*) (::Display*, unsigned int, int, unsigned long);
    using FakeKey = int (*) (::Display*, unsigned int, int, unsigned long);

    // If the library or one of its functions is missing, the pointer stays null and the callers
    // find out through isAvailable; nothing fails here.
    FakeInput()
    {
        library = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        queryExtension = reinterpret_cast<QueryExtension> (dlsym (library, "XTestQueryExtension"));
        fakeMotion = reinterpret_cast<FakeMotion> (dlsym (library, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<FakeButton> (dlsym (library, "XTestFakeButtonEvent"));
        fakeKey = reinterpret_cast<FakeKey> (dlsym (library, "XTestFakeKeyEvent"));
    }

    ~FakeInput()
    {
        if (library != nullptr)
            dlclose (library);
    }

    // Having the library is not enough, as the X server must offer the extension too, so each
    // display is asked. fakeKey is left out because a click can do without it; pressKey checks it
    // itself.
    bool isAvailable (::Display* display) const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return queryExtension != nullptr && fakeMotion != nullptr && fakeButton != nullptr
            && queryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;
    }

    void* library = nullptr;
    QueryExtension queryExtension = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeKey fakeKey = nullptr;
    FakeButton fakeButton = nullptr;

    FakeInput (const FakeInput&) = delete;
    FakeInput& operator= (const FakeInput&) = delete;
};

std::atomic<int> numXErrors { 0 };

// Xlib's default handler ends the process on a protocol error. This one only counts, so the
// program goes on and the caller can look at the number afterwards; Xlib ignores the return value.
int recordXError (::Display*, XErrorEvent*)
{
    ++numXErrors;
    return 0;
}
} // namespace

// Call this before anything else that uses Xlib, since XInitThreads has to come first. The error
// handler holds for the whole process, not for one display.
void HostedEditor::prepareHost()
{
    XInitThreads();
    XSetErrorHandler (recordXError);
}

// Errors arrive later than the requests that caused them, so a recent one is counted only once its
// connection has been synchronised.
int HostedEditor::getNumXErrors()
{
    return numXErrors.load();
}

class HostedEditor::Impl
{
public:
    // Also runs when open gives up halfway, so every part may still be unset. The view goes first,
    // while the frame, run loop and window it uses still exist.
    ~Impl()
    {
        if (view != nullptr)
        {
            if (attached)
                view->removed();
            view->setFrame (nullptr);
            view = nullptr;
        }

        // Let the plug-in finish what removing the view posted before its window goes away.
        runLoop.runFor (std::chrono::milliseconds (20));
        frame.reset();

        if (display != nullptr)
        {
            if (window != 0)
                XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    // Declared before the frame, which keeps a reference to it, and so destroyed after it.
    RunLoop runLoop;
    ::Display* display = nullptr;
    ::Window window = 0;
    std::unique_ptr<PlugFrame> frame;
    IPtr<IPlugView> view;
    // Set only once the view has accepted the window, so that a failed open does not call removed
    // on a view that was never attached.
    bool attached = false;
};

// Each early return fills in error and leaves the clean-up to Impl's destructor, which undoes just
// the steps taken so far.
std::unique_ptr<HostedEditor> HostedEditor::open (HostedInstrument& instrument, std::string& error)
{
    auto* controller = instrument.getEditController();
    if (controller == nullptr)
        return (error = "the instrument has no edit controller"), nullptr;

    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay (nullptr);
    if (impl->display == nullptr)
        return (error = "no X display (set DISPLAY, e.g. run under xvfb-run)"), nullptr;

    // createView hands its reference to the caller; owned takes it over without adding another,
    // which would keep the view alive for good.
    impl->view = owned (controller->createView (Vst::ViewType::kEditor));
    if (impl->view == nullptr)
        return (error = "the instrument offers no editor view"), nullptr;

    if (impl->view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return (error = "the editor cannot be embedded in an X11 window"), nullptr;

    ViewRect rect;
    if (impl->view->getSize (&rect) != kResultTrue || rect.getWidth() <= 0 || rect.getHeight() <= 0)
        return (error = "the editor reports no size"), nullptr;

    const auto screen = DefaultScreen (impl->display);
    impl->window = XCreateSimpleWindow (impl->display, RootWindow (impl->display, screen), 0, 0,
                                        (unsigned) rect.getWidth(), (unsigned) rect.getHeight(), 0,
                                        BlackPixel (impl->display, screen), BlackPixel (impl->display, screen));
    XStoreName (impl->display, impl->window, "KALDRO5 test host");
    XMapWindow (impl->display, impl->window);
    // The plug-in may talk to the server over its own connection. Waiting here makes sure the
    // server knows the window before its id is handed over.
    XSync (impl->display, False);

    impl->frame = std::make_unique<PlugFrame> (impl->runLoop, impl->display, impl->window);
    // The frame comes before attached because the view may ask it for the run loop while
    // attaching.
    impl->view->setFrame (impl->frame.get());

    // The window id itself travels in the pointer argument; it is not the address of a variable.
    if (impl->view->attached (reinterpret_cast<void*> (impl->window), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return (error = "the editor refused to attach to the window"), nullptr;

    impl->attached = true;

    std::unique_ptr<HostedEditor> editor (new HostedEditor (std::move (impl)));
    editor->width = rect.getWidth();
    editor->height = rect.getHeight();
    // Gives the plug-in 200 ms of served timers and events to draw itself before the caller gets
    // the editor.
    editor->runFor (200);
    return editor;
}

HostedEditor::HostedEditor (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
HostedEditor::~HostedEditor() = default;

void HostedEditor::runFor (int milliseconds)
{
    impl->runLoop.runFor (std::chrono::milliseconds (milliseconds));
}

bool HostedEditor::canResize() const
{
    return impl->view != nullptr && impl->view->canResize() == kResultTrue;
}

// Fills rgb with three bytes per pixel, rows from the top, without padding. The image includes
// visible child windows, which is how the plug-in's own drawing gets into it. If X gives no image,
// rgb is left as it was.
bool HostedEditor::capture (std::vector<uint8_t>& rgb) const
{
    XSync (impl->display, False);
    auto* image =
        XGetImage (impl->display, impl->window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;

    rgb.resize ((size_t) width * (size_t) height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            auto* out = &rgb[((size_t) y * (size_t) width + (size_t) x) * 3];
            // The mask's trailing zeros give the shift: with red_mask 0xff0000 it is 16, so pixel
            // 0x336699 yields 0x33 for red, and likewise 0x66 and 0x99 for the others.
            out[0] = (uint8_t) ((pixel & image->red_mask) >> __builtin_ctzl (image->red_mask));
            out[1] = (uint8_t) ((pixel & image->green_mask) >> __builtin_ctzl (image->green_mask));
            out[2] = (uint8_t) ((pixel & image->blue_mask) >> __builtin_ctzl (image->blue_mask));
        }

    XDestroyImage (image);
    return true;
}

// No window is named, so the key goes wherever the server's keyboard focus is; the plug-in must
// have it beforehand. keyName is an X keysym name such as "Return" or "a".
bool HostedEditor::pressKey (const std::string& keyName, bool shift, std::string& error)
{
    auto* display = impl->display;
    static const FakeInput fakeInput;
    if (! fakeInput.isAvailable (display) || fakeInput.fakeKey == nullptr)
        return (error = "typing needs the X test extension"), false;

    const auto keysym = XStringToKeysym (keyName.c_str());
    // Two cases end in code 0: a name X does not know, and a known symbol that no key of the
    // current layout produces.
    const auto code = keysym != NoSymbol ? XKeysymToKeycode (display, keysym) : 0;
    if (code == 0)
        return (error = "no key " + keyName + " on this keyboard"), false;

    const auto shiftCode = XKeysymToKeycode (display, XK_Shift_L);
    // Shift goes down before the key and up after it, so the key is read as shifted and no
    // modifier stays held for the next one.
    if (shift)
        fakeInput.fakeKey (display, shiftCode, True, 0);
    fakeInput.fakeKey (display, code, True, 0);
    fakeInput.fakeKey (display, code, False, 0);
    if (shift)
        fakeInput.fakeKey (display, shiftCode, False, 0);
    XSync (display, False);
    return true;
}

// Letters and digits are their own keysym names; the characters in the switch need spelled-out
// ones. Typing stops at the first character that fails, with those before it already sent.
bool HostedEditor::type (const std::string& text, std::string& error)
{
    for (const auto c : text)
    {
        std::string name (1, c);
        switch (c)
        {
            case '.': name = "period"; break;
            case ',': name = "comma"; break;
            case '-': name = "minus"; break;
            case ' ': name = "space"; break;
            case '%': name = "percent"; break;
            case '\n': name = "Return"; break;
            default: break;
        }
        const auto shifted = c == '%' || (c >= 'A' && c <= 'Z');
        // X maps 'A' and 'a' to the same key, so capitals need Shift. '%' is sent as Shift with
        // the 5 key, which matches a US layout.
        if (! pressKey (c == '%' ? "5" : name, shifted, error))
            return false;
    }
    return true;
}

// x and y count from the top left of the host window. With the test extension the server makes a
// real click; otherwise events are sent straight to the plug-in's window.
bool HostedEditor::click (int x, int y, std::string& error)
{
    auto* display = impl->display;
    const auto root = DefaultRootWindow (display);

    // Whatever else is on the screen must not take the click.
    XRaiseWindow (display, impl->window);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // The test extension moves the pointer in screen coordinates: for a window at (100, 50), the
    // point (10, 20) becomes (110, 70).
    XTranslateCoordinates (display, impl->window, root, x, y, &rootX, &rootY, &child);

    static const FakeInput fakeInput;
    if (fakeInput.isAvailable (display))
    {
        constexpr unsigned int leftButton = 1;
        fakeInput.fakeMotion (display, DefaultScreen (display), rootX, rootY, 0);
        fakeInput.fakeButton (display, leftButton, True, 0);
        fakeInput.fakeButton (display, leftButton, False, 0);
        XSync (display, False);
        return true;
    }

    // The innermost window at that point (the plug-in's own, inside ours), and the point in it.
    ::Window target = impl->window;
    int targetX = x, targetY = y;
    // Translating from target to itself only serves to learn which child contains the point; the
    // second call converts the point. With a child at (30, 40), (50, 60) becomes (20, 20) inside
    // it. The loop ends at a window with no child there.
    for (;;)
    {
        int innerX = 0, innerY = 0;
        ::Window inner = 0;
        if (! XTranslateCoordinates (display, target, target, targetX, targetY, &innerX, &innerY, &inner) || inner == 0)
            break;
        XTranslateCoordinates (display, target, inner, targetX, targetY, &innerX, &innerY, &child);
        target = inner;
        targetX = innerX;
        targetY = innerY;
    }

    if (target == impl->window)
        return (error = "no test extension, and no window of the plug-in at that point"), false;

    // Events sent this way are marked as synthetic, so a plug-in that ignores such events does not
    // react even though true is returned.
    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = root;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = targetX;
        event.xbutton.y = targetY;
        event.xbutton.x_root = rootX;
        event.xbutton.y_root = rootY;
        // The state field describes the buttons held just before the event: none for the press,
        // the left one for the release.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        const auto mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        // Zero means the event could not be encoded for sending. A non-zero result does not show
        // that a client received it.
        if (XSendEvent (display, target, True, mask, &event) == 0)
            return (error = "the button events could not be sent"), false;
    }
    XSync (display, False);
    return true;
}
} // namespace kaldro5::hosting
