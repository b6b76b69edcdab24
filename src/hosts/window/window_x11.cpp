#include "hosts/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include <chrono>
#include <initializer_list>
#include <thread>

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

// Called once a connection to the X server has broken (the server gone, the
// window killed); the library's own handler would print its line and exit
// the process from wherever it is. SDL keeps two connections: on the thread
// that runs the game the run is ended there and then; another thread that
// meets the broken connection (SDL waking the game from it) stays where it
// is, so that the game's thread meets it too and ends the run.
void (*on_lost)() = nullptr;
std::thread::id game_thread;

int OnIoError(::Display*) {
  if (std::this_thread::get_id() == game_thread) on_lost();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void WatchXConnection(SDL_Window* window, void (*lost)()) {
  const XLibrary x(window);
  const auto handler =
      x.Function<int (*(*)(int (*)(::Display*)))(::Display*)>("XSetIOErrorHandler");
  if (!x.display() || !handler) return;
  on_lost = lost;
  game_thread = std::this_thread::get_id();
  handler(OnIoError);
}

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
