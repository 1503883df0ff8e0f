// WindowClose <window id>: asks a window to close the way a window manager's
// close button does, with the WM_DELETE_WINDOW message of the window's
// WM_PROTOCOLS (the tests' X server runs no window manager). Exits 0 once the
// message is sent, 1 when the display or the window is not there or the
// window does not take the message, 2 on a bad command line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{
bool s_BadWindow = false;

int NoteError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        s_BadWindow = true;
    return 0;
}

bool TakesDeleteWindow(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0)
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == deleteWindow;
    XFree(protocols);
    return found;
}
}

int main(int argc, char** argv)
{
    char* end = nullptr;
    const unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || id == 0)
    {
        std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "WindowClose: cannot open the display %s\n", XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(&NoteError);
    const Window window = Window(id);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const bool takes = TakesDeleteWindow(display, window, deleteWindow);
    XSync(display, False);
    if (s_BadWindow || !takes)
    {
        std::fprintf(stderr, "WindowClose: window 0x%lx %s\n", id,
                     s_BadWindow ? "does not exist" : "does not take WM_DELETE_WINDOW");
        XCloseDisplay(display);
        return 1;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    const bool sent = !s_BadWindow;
    XCloseDisplay(display);
    if (!sent)
        std::fprintf(stderr, "WindowClose: window 0x%lx went away\n", id);
    return sent ? 0 : 1;
}
