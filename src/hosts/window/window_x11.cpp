#include "hosts/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include <atomic>
#include <initializer_list>

namespace tarvo {

namespace {

// The X library's functions, while SDL has it loaded.
class XLibrary {
 public:
  explicit XLibrary(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_ = info.info.x11.display;
    library_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  }
  ~XLibrary() {
    if (library_) dlclose(library_);
  }
  XLibrary(const XLibrary&) = delete;
  XLibrary& operator=(const XLibrary&) = delete;

  ::Display* display() const { return library_ ? display_ : nullptr; }
  template <typename F>
  F Function(const char* name) const {
    return library_ ? reinterpret_cast<F>(dlsym(library_, name)) : nullptr;
  }

 private:
  ::Display* display_ = nullptr;
  void* library_ = nullptr;
};

std::atomic<bool> connection_lost{false};

// Both run once the connection has broken; the library's own would print its
// line and exit. Returning, the library gives up on the connection, and every
// later call on it returns at once.
int OnIoError(::Display*) {
  connection_lost = true;
  return 0;
}

void OnIoErrorExit(::Display*, void*) { connection_lost = true; }

}  // namespace

void WatchXConnection(SDL_Window* window) {
  const XLibrary x(window);
  const auto handler =
      x.Function<int (*(*)(int (*)(::Display*)))(::Display*)>("XSetIOErrorHandler");
  const auto exit_handler = x.Function<void (*)(::Display*, void (*)(::Display*, void*), void*)>(
      "XSetIOErrorExitHandler");
  // Without the exit handler (a library before 1.8) the library ends the process whatever is set.
  if (!x.display() || !handler || !exit_handler) return;
  handler(OnIoError);
  exit_handler(x.display(), OnIoErrorExit, nullptr);
}

bool XConnectionLost() { return connection_lost; }

bool XServerRendersDirectly(SDL_Window* window) {
  const XLibrary x(window);
  const auto query =
      x.Function<int (*)(::Display*, const char*, int*, int*, int*)>("XQueryExtension");
  if (!x.display() || !query) return false;
  for (const char* name : {"DRI3", "DRI2"}) {
    int opcode = 0, event = 0, error = 0;
    if (query(x.display(), name, &opcode, &event, &error)) return true;
  }
  return false;
}

bool XWindowManagerRuns(SDL_Window* window) {
  const XLibrary x(window);
  const auto intern = x.Function<Atom (*)(::Display*, const char*, int)>("XInternAtom");
  const auto root = x.Function<::Window (*)(::Display*)>("XDefaultRootWindow");
  const auto property =
      x.Function<int (*)(::Display*, ::Window, Atom, long, long, int, Atom, Atom*, int*,
                         unsigned long*, unsigned long*, unsigned char**)>("XGetWindowProperty");
  const auto release = x.Function<int (*)(void*)>("XFree");
  if (!x.display() || !intern || !root || !property || !release) return false;
  // A window manager that follows the desktop conventions names its window here.
  const Atom check = intern(x.display(), "_NET_SUPPORTING_WM_CHECK", 1);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const bool found = property(x.display(), root(x.display()), check, 0, 1, 0, XA_WINDOW, &type,
                              &format, &count, &left, &data) == 0 &&
                     count == 1;
  if (data) release(data);
  return found;
}

}  // namespace tarvo
