#include "tools/doredode/saver_preview.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace doredode {

namespace {

// The preview's own connection: it creates the child, so the child lives as
// long as this connection does, and it watches for the child's destruction.
struct PreviewWatch {
  Display* display;
  Window parent;
  Window child;
  bool gone;
  int (*previous_handler)(Display*, XErrorEvent*);
};

PreviewWatch g_preview;

bool open_watch() {
  if (!g_preview.display) g_preview.display = XOpenDisplay(nullptr);
  return g_preview.display != nullptr;
}

// Drawing into the child after the other program destroyed its window
// fails on SDL's connection; those errors are expected, the rest go to the
// handler that was there before.
int preview_error(Display* display, XErrorEvent* e) {
  const bool ours = e->resourceid == g_preview.child || e->resourceid == g_preview.parent;
  if (ours || g_preview.gone) return 0;
  return g_preview.previous_handler ? g_preview.previous_handler(display, e) : 0;
}

constexpr long kSdlEvents = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | StructureNotifyMask |
                            PropertyChangeMask;

}  // namespace

bool preview_client_size(uint32_t window_id, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  if (!open_watch()) return false;
  // A missing window is an error reply, not a failure of the run.
  int (*previous)(Display*, XErrorEvent*) =
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes a{};
  const Status ok = XGetWindowAttributes(g_preview.display, Window(window_id), &a);
  XSync(g_preview.display, False);
  XSetErrorHandler(previous);
  if (!ok) return false;
  *width = uint32_t(a.width);
  *height = uint32_t(a.height);
  return true;
}

SDL_Window* create_preview_window(uint32_t window_id) {
  uint32_t width = 0, height = 0;
  if (!preview_client_size(window_id, &width, &height) || !width || !height) return nullptr;
  Display* d = g_preview.display;
  g_preview.parent = Window(window_id);
  g_preview.child =
      XCreateSimpleWindow(d, g_preview.parent, 0, 0, width, height, 0,
                          BlackPixel(d, DefaultScreen(d)), BlackPixel(d, DefaultScreen(d)));
  XSelectInput(d, g_preview.child, StructureNotifyMask);
  XMapWindow(d, g_preview.child);
  XSync(d, False);
  g_preview.previous_handler = XSetErrorHandler(preview_error);

  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<void*>(uintptr_t(g_preview.child)));
  if (!window) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    // SDL's connection hears the child's input and its map and unmap.
    XSelectInput(info.info.x11.display, info.info.x11.window, kSdlEvents);
    XFlush(info.info.x11.display);
  }
  return window;
}

bool preview_window_gone() {
  if (!g_preview.display || g_preview.gone) return g_preview.gone;
  while (XPending(g_preview.display)) {
    XEvent e;
    XNextEvent(g_preview.display, &e);
    if (e.type == DestroyNotify && e.xdestroywindow.window == g_preview.child)
      g_preview.gone = true;
  }
  return g_preview.gone;
}

void close_preview_window() {
  if (!g_preview.display) return;
  if (g_preview.child && !preview_window_gone()) XDestroyWindow(g_preview.display, g_preview.child);
  XCloseDisplay(g_preview.display);
  g_preview.display = nullptr;
  g_preview.gone = true;  // SDL's connection may still report the old child
}

}  // namespace doredode
