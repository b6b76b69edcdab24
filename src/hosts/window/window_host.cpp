#include "hosts/window/window_host.h"

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <SDL_syswm.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include "hosts/common/console_stop.h"
#endif
#include "hosts/common/host_pointer.h"
#include "hosts/window/window_audio.h"
#include "hosts/window/window_icon.h"
#include "hosts/window/window_keys.h"
#include "hosts/window/window_place.h"
#include "hosts/window/window_report.h"
#ifdef TARVO_SPEECH
#include "hosts/window/window_speech.h"
#endif
#include "hosts/window/window_x11.h"
#include "platform/machine.h"
#include "platform/picture.h"

namespace tarvo {

namespace {

// Work the program does between two pauses is taken out of the next pause,
// up to this much; a program further behind (stopped, or starved of the CPU)
// goes on from where it is, heard that much later.
// The last stretch of a pause is slept precisely instead of waiting for
// events, and its last part is spun: waking from an event wait is often late
// by a millisecond or more, from a sleep by tens of microseconds.
constexpr std::int64_t kFineUs = 5000;
constexpr std::int64_t kSpinUs = 50;

constexpr const char* kTitle = "Tarvo Kels";
// The name of dist/io.github.tarvo_kels.tarvo.desktop and of the metainfo's id.
constexpr const char* kAppId = "io.github.tarvo_kels.tarvo";
constexpr const char* kTextTitle = "C:\\";

// SDL counts the buttons as the shared table does.
static_assert(SDL_BUTTON_LEFT == 1 && SDL_BUTTON_MIDDLE == 2 && SDL_BUTTON_RIGHT == 3);

PictureArea AreaOf(const WindowPresenter::Box& box) {
  return {static_cast<double>(box.x), static_cast<double>(box.y), static_cast<double>(box.w),
          static_cast<double>(box.h)};
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void SleepUntilRealUs(std::int64_t us) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::microseconds(us)));
}

// Termination, interrupt and hang-up (the terminal or the session going
// away) end the run as closing the window does, the records saved. They are
// taken by a thread of their own: SDL's handlers would take only the first
// two, and leave a message box up until the player answered it.
std::atomic<int> stop_signal{0};
std::atomic<bool> box_shown{false};

void QuitEvent() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

#ifdef _WIN32
// On Windows the console's Ctrl+C, Ctrl+Break and closing, and the session's
// end (logging off, shutting down), are the stop signals.
DWORD main_thread = 0;

BOOL CALLBACK CloseDialog(HWND window, LPARAM) {
  wchar_t name[16] = {};
  if (GetClassNameW(window, name, 16) && std::wstring_view(name) == L"#32770") {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// SDL shows a message box as a dialog of the thread that asked for it.
void EndMessageBoxes() { EnumThreadWindows(main_thread, CloseDialog, 0); }

void NoteStop() {
  stop_signal = 1;
  QuitEvent();
  while (box_shown) {
    EndMessageBoxes();
    Sleep(20);
  }
}

void TakeStopSignals() {
  main_thread = GetCurrentThreadId();
  OnConsoleStop(NoteStop);
}

// From the start: the console's handler is no thread of the program's.
void StartTakingStopSignals() {
  static std::once_flag taking;
  std::call_once(taking, TakeStopSignals);
}
#else
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// SDL shows a message box from a child process of its own.
void EndMessageBoxes() {
  std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  pid_t child = 0;
  while (children >> child) ::kill(child, SIGKILL);
}

void TakeStopSignals(std::latch& started) {
  const sigset_t set = StopSignals();
  started.count_down();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    stop_signal = signal;
    QuitEvent();
    while (box_shown) {
      EndMessageBoxes();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// The thread that takes the stop signals, started once. Not before the window
// is open: with a second thread every character the X library reads of the
// compose tables while it opens the window costs a lock (some 12 ms in all).
// A stop signal meanwhile waits, blocked, for the thread.
void StartTakingStopSignals() {
  static std::once_flag taking;
  // Until the thread is under way it may hold a lock of the allocator, which
  // a message box's child process (SDL forks one) would wait for for ever.
  std::call_once(taking, [] {
    static std::latch started(1);  // outlives the thread's count_down
    std::thread(TakeStopSignals, std::ref(started)).detach();
    started.wait();
  });
}
#endif

// The machine of the one window host there is, for ending without a display.
Machine* displayed_machine = nullptr;

// The run ends as closing the window ends it, there and then.
[[noreturn]] void EndHere(const char* why) {
  std::fputs(why, stderr);
  const int code = displayed_machine->EndWhereItStands();
  std::fflush(nullptr);
  std::_Exit(code);
}

// The display went away under the game: the X library cannot be returned to.
void EndWithoutDisplay() {
  EndHere(
      "tarvo: the connection to the display broke; the run ends as if the window had been "
      "closed\n");
}

#ifdef _WIN32
// The window's own procedure, SDL's, which the session's end comes before.
WNDPROC sdl_procedure = nullptr;

// The session ends (the user logs off, the system shuts down): the run ends
// there and then, its records saved, as soon as Windows asks. Once it is told
// the session ends, Windows ends the process whatever it is doing, and a run
// that only began to end at the asking could be cut short in its save.
// Windows sends these to the window itself, past SDL's message hook.
LRESULT CALLBACK SessionProcedure(HWND window, UINT message, WPARAM ending, LPARAM how) {
  if (message == WM_QUERYENDSESSION || (message == WM_ENDSESSION && ending)) {
    stop_signal = 1;
    EndHere("tarvo: the session ends; the run ends as if the window had been closed\n");
  }
  return CallWindowProcW(sdl_procedure, window, message, ending, how);
}

void WatchSessionEnd(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return;
  sdl_procedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      info.info.win.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SessionProcedure)));
}
#endif

bool SameFile(int a, int b) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(a)), &ia) &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(b)), &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
#endif
}

}  // namespace

WindowHost::WindowHost(const WindowOptions& options)
    : options_(options), pace_(RealUs()), started_us_(RealUs()) {
  clock_.origin_us = pace_.origin_us();
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
#ifdef _WIN32
  SDL_Init(SDL_INIT_EVENTS);
  StartTakingStopSignals();
#else
  // One name for the window, its menu entry and its metadata, so that a dock
  // finds the running game under its launcher; a player's own choice stays.
  setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
  // Sleeps end when asked, not up to 50 microseconds later.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // Blocked in every thread SDL starts, for the one thread that takes them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Events alone at first: the window comes with the first graphics open.
  SDL_Init(SDL_INIT_EVENTS);
#endif
}

WindowHost::~WindowHost() {
#ifdef TARVO_SPEECH
  speech_.reset();
#endif
  audio_.reset();
  presenter_.reset();
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void WindowHost::Attach(Machine& machine) {
  machine_ = &machine;
  displayed_machine = &machine;
  audio_ =
      std::make_unique<WindowAudio>(machine.speaker, clock_, VolumeGain(options_.settings.volume));
}

bool WindowHost::ProvideDisplay() {
  if (window_) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return NoDisplay(SDL_GetError());
  // With no display SDL falls back on drivers that show nothing; a player
  // would wait at an invisible question. Only who asks for one gets it.
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(wanted && driver == wanted)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return NoDisplay({});
  }
  SDL_Rect usable{0, 0, 640, 480};
  SDL_GetDisplayUsableBounds(0, &usable);
  const Area screen{usable.x, usable.y, usable.w, usable.h};
  const WindowSettings& kept = options_.settings;
  Area place = FirstPlace(screen, kept.width, kept.height);
  window_ = SDL_CreateWindow(kTitle, place.x, place.y, place.w, place.h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  presenter_ = std::make_unique<WindowPresenter>();
  if (window_) presenter_->Create(window_, WindowPresenter::GraphicsCardRenders(window_));
  if (!presenter_->Created()) {
    const std::string why = SDL_GetError();
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return NoDisplay(why);
  }
  SDL_SetWindowMinimumSize(window_, WindowSettings::kMinWidth, WindowSettings::kMinHeight);
  windowed_ = {place.x, place.y, place.w, place.h};
  opened_ = windowed_;
  // The window manager's frame is known once the window is on the screen; on
  // X only once the manager has framed it, events later.
  usable_ = usable;
  frame_unknown_ = true;
  FitFrame();
  if (frame_unknown_ && !XWindowManagerRuns(window_)) frame_unknown_ = false;
  SetWindowIcon(window_);
  WatchXConnection(window_, EndWithoutDisplay);
#ifdef _WIN32
  WatchSessionEnd(window_);
#endif
  fullscreen_when_shown_ = kept.fullscreen;
  StartTakingStopSignals();
#ifdef TARVO_SPEECH
  if (kept.speak) speech_ = std::make_unique<WindowSpeech>();
#endif
  SDL_StartTextInput();
  stale_ = true;
  return true;
}

bool WindowHost::NoDisplay(const std::string& detail) {
  StartTakingStopSignals();
  // The variables say it more plainly than the library does.
  const char* x = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  std::string why = "no display is named (DISPLAY is not set)";
  if (x && *x) {
    why = "the display " + std::string(x) + " cannot be opened";
  } else if (wayland && *wayland) {
    why = "the Wayland display " + std::string(wayland) + " cannot be opened";
  }
  if (!detail.empty()) why += ": " + detail;
  const std::string line = "tarvo: no window can be opened: " + why + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

void WindowHost::TerminalOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  terminal_text_ += text;
}

void WindowHost::ConsoleText(std::string_view text) { last_words_ += text; }

void WindowHost::ReportFatal(std::string_view message) {
  const std::string line = "tarvo: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  reports_ += line;
}

void WindowHost::ReportProblem(std::string_view message) {
  const std::string line = "tarvo: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (!ReportNeedsMessageBox()) return;
  // One clause a line: a box does not wrap its text.
  std::string text(message);
  for (std::size_t at = 0; (at = text.find("; ", at)) != std::string::npos;)
    text.replace(at, 2, ";\n");
  ShowMessageBox(SDL_MESSAGEBOX_WARNING, text);
}

bool WindowHost::StopRequested() const { return stop_signal != 0; }

void WindowHost::Pause(std::int64_t ms) {
  StartTakingStopSignals();
  const std::int64_t start = RealUs();
  const std::int64_t deadline = pace_.StartPause(start, ms);
  clock_.origin_us = pace_.origin_us();
  clock_.known_until_us = pace_.machine_us();
  Refresh(deadline - RealUs() - kFineUs);
  StartAudio();
  for (;;) {
    DispatchPending();
    if (closed_) Close();
    Refresh(deadline - RealUs() - kFineUs);
    const std::int64_t left_us = deadline - RealUs();
    if (left_us <= kFineUs || !window_) break;
    int timeout_ms = static_cast<int>(std::max<std::int64_t>(1, (left_us - kFineUs) / 1000));
    if (!shown_.graphics) timeout_ms = std::min(timeout_ms, MsToNextBlink(RealUs()));
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms)) Handle(event);
  }
  SleepUntilRealUs(deadline - kSpinUs);
  while (RealUs() < deadline) {
  }
  // From the deadline, also for a pause asked for after it (the program
  // behind, as the clock allows): how much later than the machine clock said
  // the program runs again.
  if (options_.stats) lateness_us_.push_back(RealUs() - deadline);
}

void WindowHost::WaitForInput(WaitKind) {
  StartTakingStopSignals();
  // Without a window nothing can ever arrive.
  if (!window_) throw WindowClosed{};
  last_words_.clear();
  clock_.known_until_us = AudioClock::kFollowReal;
  // What the program drew is shown before the events that came meanwhile are
  // read, which takes a while the first time (the keyboard's state fetched).
  Refresh();
  bool delivered = DispatchPending();
  Refresh();
  StartAudio();
  const std::int64_t start = RealUs();
  const double cpu = CpuSeconds();
  while (!delivered && !closed_) {
    int timeout_ms = audio_->Rest();
    if (!shown_.graphics) {
      timeout_ms =
          timeout_ms < 0 ? MsToNextBlink(RealUs()) : std::min(timeout_ms, MsToNextBlink(RealUs()));
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms)) {
      delivered = Handle(event);
      if (DispatchPending()) delivered = true;
    }
    Refresh();
  }
  const std::int64_t end = RealUs();
  waited_us_ += end - start;
  waited_cpu_s_ += CpuSeconds() - cpu;
  pace_.FollowRealClock(end);
  clock_.known_until_us = pace_.machine_us();
  audio_->NoteInput(pace_.machine_us(), end);
  if (closed_) Close();
}

bool WindowHost::DispatchPending() {
  bool delivered = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (Handle(event)) delivered = true;
  }
  return delivered;
}

bool WindowHost::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      // Fullscreen once it is on the screen, as F11 makes it.
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED && fullscreen_when_shown_) {
        fullscreen_when_shown_ = false;
        ToggleFullscreen();
      }
      if (presenter_ && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        presenter_->Invalidate();
      }
      stale_ = true;
      return false;
    case SDL_RENDER_TARGETS_RESET:
      stale_ = true;
      return false;
    case SDL_RENDER_DEVICE_RESET:
      // Textures are gone with the device: make them anew.
      if (presenter_) presenter_->Reset();
      uploaded_ = false;
      return false;
    case SDL_KEYDOWN:
      return HandleKey(event.key);
    case SDL_KEYUP:
      swallow_text_ = false;
      return false;
    case SDL_TEXTINPUT:
      return HandleText(event.text.text);
    case SDL_MOUSEMOTION:
      return MouseAt(event.motion.x, event.motion.y);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool moved = MouseAt(event.button.x, event.button.y);
      const bool pressed =
          PressDriverButton(machine_->mouse, DriverButtonOfNumber(event.button.button),
                            event.type == SDL_MOUSEBUTTONDOWN);
      return pressed || moved;
    }
    default:
      return false;
  }
}

bool WindowHost::HandleKey(const SDL_KeyboardEvent& key) {
  swallow_text_ = false;
  const Uint16 mod = key.keysym.mod;
  const KeyModifiers mods{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0};
  const SDL_Scancode code = key.keysym.scancode;
  const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
  if ((code == SDL_SCANCODE_F11 && !mods.shift && !mods.ctrl && !mods.alt) || (enter && mods.alt)) {
    if (!key.repeat) ToggleFullscreen();
    swallow_text_ = true;
    return false;
  }
  Keyboard& keyboard = machine_->keyboard;
  if ((code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_SCROLLLOCK) && mods.ctrl) {
    keyboard.PushBreak();
    return true;
  }
  if (const std::optional<PcKey> pc = PcKeyOf(code)) {
    if (*pc == PcKey::Break) return false;
    // The keypad follows the machine's Num Lock, so the host's text for it is not wanted.
    swallow_text_ = true;
    const std::optional<BiosKey> bios = TranslateKey(*pc, mods, keyboard.State());
    return bios && keyboard.Push(*bios);
  }
  // Ctrl and the left Alt make control characters and Alt codes; the right
  // Alt is AltGr on many layouts and types text.
  const bool left_alt = (mod & KMOD_LALT) != 0;
  const SDL_Keycode sym = key.keysym.sym;
  if ((mods.ctrl || left_alt) && sym > ' ' && sym < 0x7F) {
    swallow_text_ = true;
    const std::optional<BiosKey> bios =
        TranslateChar(static_cast<char>(sym), {mods.shift, mods.ctrl, left_alt});
    return bios && keyboard.Push(*bios);
  }
  return false;
}

bool WindowHost::HandleText(const char* text) {
  if (swallow_text_) {
    swallow_text_ = false;
    return false;
  }
  bool delivered = false;
  for (const char32_t c : DecodeUtf8(text)) {
    const std::uint8_t code = Cp437Of(c);
    if (code == 0) continue;
    std::optional<BiosKey> bios;
    if (code < 0x80) bios = TranslateChar(static_cast<char>(code), {});
    if (machine_->keyboard.Push(bios.value_or(BiosKey{code, 0}))) delivered = true;
  }
  return delivered;
}

bool WindowHost::MouseAt(int window_x, int window_y) {
  // A window coordinate stands for the drawable pixels around its middle.
  const double scale = presenter_->PixelsPerPoint();
  const std::optional<DriverPoint> at = DriverPointAt(
      {(window_x + 0.5) * scale, (window_y + 0.5) * scale}, AreaOf(presenter_->PictureBox()));
  if (!at) return false;
  if (at->over == host_cursor_) {
    SDL_ShowCursor(at->over ? SDL_DISABLE : SDL_ENABLE);
    host_cursor_ = !at->over;
  }
  MouseDriver& mouse = machine_->mouse;
  const bool moved = MoveDriverPointer(mouse, *at);
  // Held inside its range, the arrow stays where the desktop pointer is put
  // back, so that moving back moves the arrow at once.
  if (mouse.Installed() && at->over && (mouse.X() != at->x || mouse.Y() != at->y)) {
    WarpToDriverPointer();
  }
  return moved;
}

void WindowHost::FollowDriverPointer() {
  const MouseDriver& mouse = machine_->mouse;
  if (mouse.Placements() == placements_) return;
  placements_ = mouse.Placements();
  WarpToDriverPointer();
}

void WindowHost::WarpToDriverPointer() {
  const MouseDriver& mouse = machine_->mouse;
  // The host's cursor is moved only while it is over the window.
  if (SDL_GetMouseFocus() != window_) return;
  const HostPoint at = HostPointAt(mouse.X(), mouse.Y(), AreaOf(presenter_->PictureBox()));
  const double scale = presenter_->PixelsPerPoint();
  SDL_WarpMouseInWindow(window_, static_cast<int>(at.x / scale), static_cast<int>(at.y / scale));
}

void WindowHost::FitFrame() {
  if (!frame_unknown_) return;
  Frame frame;
  if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) !=
      0) {
    frame_unknown_ = false;
    return;
  }
  if (frame.top == 0 && frame.left == 0 && frame.bottom == 0 && frame.right == 0) return;
  frame_unknown_ = false;
  // A place the player has left already (resized, fullscreen) stays theirs.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (covering_screen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0 ||
      w != opened_.w || h != opened_.h) {
    return;
  }
  const Area framed = FirstPlace({usable_.x, usable_.y, usable_.w, usable_.h},
                                 options_.settings.width, options_.settings.height, frame);
  if (framed == Area{opened_.x, opened_.y, opened_.w, opened_.h}) return;
  SDL_SetWindowSize(window_, framed.w, framed.h);
  SDL_SetWindowPosition(window_, framed.x, framed.y);
  windowed_ = {framed.x, framed.y, framed.w, framed.h};
  opened_ = windowed_;
  stale_ = true;
}

void WindowHost::ToggleFullscreen() {
  stale_ = true;
  presenter_->Invalidate();
  if (covering_screen_) {
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    covering_screen_ = false;
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!full) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  }
  if (full || std::string_view(SDL_GetCurrentVideoDriver()) != "x11" ||
      XWindowManagerRuns(window_)) {
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // With no window manager to act on a request for the full screen, the
  // window itself is made to cover it.
  SDL_Rect screen{};
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) return;
  SDL_SetWindowPosition(window_, screen.x, screen.y);
  SDL_SetWindowSize(window_, screen.w, screen.h);
  covering_screen_ = true;
}

void WindowHost::Refresh(std::int64_t budget_us) {
  if (!window_) return;
  FitFrame();
#ifdef TARVO_SPEECH
  // The console's letters are looked at anew: what is typed there is no drawn text.
  if (speech_ && (texts_changed_ || !machine_->display.InGraphicsMode())) speech_->Look(*machine_);
  texts_changed_ = false;
#endif
  FollowDriverPointer();
  const Shown now = ShownNow(*machine_, RealUs());
  const bool changed = !uploaded_ || !(now == shown_);
  if (!changed && !stale_) return;
  // A changed picture is presented at once, late if it must be (the lag comes
  // out of the next pause), so that every state the program shows for a pause
  // reaches the screen; presenting again what is shown already waits for a
  // pause with room for it.
  if (!changed && present_cost_.EstimateUs(RealUs()) > budget_us) return;
  const std::int64_t start = RealUs();
  if (changed) {
    // The text screen is the boss screen: the title must not give the game away.
    if (uploaded_ && now.graphics != shown_.graphics) {
      SDL_SetWindowTitle(window_, now.graphics ? kTitle : kTextTitle);
    }
    Upload(now);
    shown_ = now;
    uploaded_ = true;
  }
  presenter_->Present();
  seam_.Presented(NowUs());
  stale_ = false;
  if (!presented_) first_frame_us_ = RealUs() - started_us_;
  presented_ = true;
  const std::int64_t end = RealUs();
  present_cost_.Took(end, end - start);
}

void WindowHost::Upload(const Shown& shown) {
  presenter_->SetPicture(RenderPicture(*machine_, shown.graphics || shown.cursor_on));
}

void WindowHost::StartAudio() {
  // After the first frame, so that the window never waits for audio probing.
  if (presented_ || !window_ || machine_->speaker.ChangeCount() > 0) audio_->Start();
  audio_->Follow();
}

void WindowHost::Close() {
  // The program only ends now: the sound goes on as it is, never short.
  clock_.known_until_us = AudioClock::kFollowReal;
  throw WindowClosed{};
}

void WindowHost::Finish(int exit_code) {
  clock_.known_until_us = AudioClock::kFollowReal;
  if (audio_) audio_->Close(pace_.machine_us());
  // An end on an error shows its last picture (an "IOError #" line, say)
  // before the window goes, behind the message box when there is one.
  if (exit_code != 0) Refresh();
  if (!last_words_.empty() && !(terminal_text_.ends_with(last_words_) && SameFile(1, 2))) {
    std::string words = last_words_;
    if (!words.ends_with('\n')) words += '\n';
    std::fwrite(words.data(), 1, words.size(), stderr);
  }
  if (!reports_.empty() && ReportNeedsMessageBox()) ShowMessageBox(SDL_MESSAGEBOX_ERROR, reports_);
  if (options_.stats) PrintStats();
}

void WindowHost::ShowMessageBox(std::uint32_t flags, const std::string& text) {
  // A run that is being ended shows nothing more; one that is shown ends with it.
  StartTakingStopSignals();
  if (stop_signal != 0) return;
  box_shown = true;
  SDL_ShowSimpleMessageBox(flags, "Tarvo Kels", text.c_str(), window_);
  box_shown = false;
}

std::optional<WindowSettings> WindowHost::Remembered() const {
  if (!window_) return std::nullopt;
  // What the options asked for holds for this run; what the player changed
  // by hand is kept, and the volume.
  WindowSettings now = options_.kept;
  now.volume = options_.settings.volume;
  now.speak = options_.settings.speak;
  const bool full = fullscreen_when_shown_ || covering_screen_ ||
                    (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (full != options_.settings.fullscreen) now.fullscreen = full;
  int w = windowed_.w, h = windowed_.h;
  if (!full) SDL_GetWindowSize(window_, &w, &h);
  // With no size remembered nor asked for, the first one is the program's choice.
  const bool first_size = !options_.kept.width && !options_.settings.width;
  if (w != opened_.w || h != opened_.h || first_size) {
    now.width = std::clamp(w, WindowSettings::kMinWidth, WindowSettings::kMaxWidth);
    now.height = std::clamp(h, WindowSettings::kMinHeight, WindowSettings::kMaxHeight);
  }
  return now;
}

void WindowHost::PrintStats() const {
  std::vector<std::int64_t> late = lateness_us_;
  std::sort(late.begin(), late.end());
  if (late.empty()) {
    std::fprintf(stderr, "tarvo: no pauses\n");
  } else {
    const std::size_t n = late.size();
    const std::size_t p99 = (n * 99 + 99) / 100 - 1;
    std::fprintf(stderr,
                 "tarvo: %zu pauses ended late by median %.3f ms, 99th percentile %.3f ms, "
                 "max %.3f ms\n",
                 n, late[n / 2] / 1000.0, late[p99] / 1000.0, late.back() / 1000.0);
  }
  std::fprintf(stderr, "tarvo: waited for input %.3f s, using %.3f s of CPU meanwhile\n",
               waited_us_ / 1e6, waited_cpu_s_);
  if (first_frame_us_ > 0) {
    std::fprintf(stderr, "tarvo: first frame %.1f ms after start\n", first_frame_us_ / 1000.0);
  }
  const std::vector<WindowAudio::ToneDelay>& delays = audio_->ToneDelays();
  if (!delays.empty()) {
    std::vector<double> input;
    std::vector<double> sounding;
    for (const WindowAudio::ToneDelay& d : delays) {
      input.push_back(d.after_input_ms);
      sounding.push_back(d.after_sounding_ms);
    }
    std::sort(input.begin(), input.end());
    std::sort(sounding.begin(), sounding.end());
    std::fprintf(stderr,
                 "tarvo: audio device opened %d times; %zu first tones after an input reached it "
                 "after median %.1f ms, max %.1f ms from the input; median %.1f ms, max %.1f ms "
                 "from their sounding\n",
                 audio_->Openings(), delays.size(), input[input.size() / 2], input.back(),
                 sounding[sounding.size() / 2], sounding.back());
  }
  if (const auto lead = audio_->LeadAfterClose()) {
    std::fprintf(stderr,
                 "tarvo: sound %.1f ms behind the program at the end, at most %.1f ms; the device "
                 "ran short %d times\n",
                 lead->end_ms, lead->max_ms, lead->shortfalls);
  }
}

}  // namespace tarvo
