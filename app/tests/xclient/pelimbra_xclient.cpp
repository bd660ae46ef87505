// A small X11 client for the program's start-up check, standing in for a
// window manager:
//
//   pelimbra_xclient find TITLE       prints the id of a viewable window whose
//                                     title is TITLE (exit 0), or exits 1
//   pelimbra_xclient close TITLE      sends that window WM_DELETE_WINDOW, as a
//                                     window manager does when the user closes
//                                     it (exit 0), or exits 1 when not found
//
// The display is the one named by DISPLAY.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string windowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth-first over the window tree below `window`.
Window findViewable(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      windowTitle(display, window) == title)
    return window;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = findViewable(display, children[i], title);
  if (children) XFree(children);
  return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows may vanish while we look

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "find") != 0 && std::strcmp(argv[1], "close") != 0)) {
    std::fprintf(stderr, "usage: %s find|close TITLE\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);
  const Window window = findViewable(display, DefaultRootWindow(display), argv[2]);
  if (!window) {
    XCloseDisplay(display);
    return 1;
  }
  if (std::strcmp(argv[1], "find") == 0) {
    std::printf("0x%lx\n", window);
  } else {
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}
