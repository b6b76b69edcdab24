#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/host_shown.h"
#include "hosts/common/machine_pace.h"
#include "hosts/common/window_settings.h"
#include "hosts/window/present_seam.h"
#include "hosts/window/window_clock.h"
#include "hosts/window/window_present.h"
#include "platform/host.h"

struct SDL_Window;
union SDL_Event;
struct SDL_KeyboardEvent;

namespace tarvo {

class WindowAudio;
class WindowSpeech;
struct RgbImage;

struct WindowOptions {
  bool stats = false;       // print pause and wait figures on standard error at the end
  WindowSettings settings;  // the first size, fullscreen, volume
  WindowSettings kept;      // as remembered, before the options of this run
};

// A real window with sound: the picture at 4:3, the speaker on the audio
// device, the real keyboard and mouse. The machine clock runs with the real
// clock: a pause advances it by exactly its length and ends at that moment.
class WindowHost : public Host {
 public:
  explicit WindowHost(const WindowOptions& options);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void Attach(Machine& machine) override;
  std::int64_t NowUs() const override { return pace_.machine_us(); }
  void Pause(std::int64_t ms) override;
  void WaitForInput(WaitKind kind) override;
  bool ProvideDisplay() override;
  void TerminalOutput(std::string_view text) override;
  void ConsoleText(std::string_view text) override;
  // On standard error at once; with no terminal to read it on, also in a
  // message box when the run ends.
  void ReportFatal(std::string_view message) override;
  // On standard error, and with no terminal to read it on in a message box at once.
  void ReportProblem(std::string_view message) override;
  bool StopRequested() const override;
  void Trace(std::string_view event) override { seam_.Event(NowUs(), event); }
#ifdef TARVO_SPEECH
  void TextsChanged() override { texts_changed_ = true; }
#endif

  // The end of the run: lets the sound play out, shows the last picture of
  // an end on an error, repeats on standard error what the program wrote
  // last (the window is about to go), shows the reports that ended it,
  // prints --stats.
  void Finish(int exit_code);

  // What to remember: as it was, with what the player changed by hand in
  // this run, the volume and the speech; nullopt when no window was opened.
  std::optional<WindowSettings> Remembered() const;

 private:
  // Runs one event; true when it gave the machine input.
  bool Handle(const SDL_Event& event);
  bool HandleKey(const SDL_KeyboardEvent& key);
  bool HandleText(const char* text);
  bool MouseAt(int window_x, int window_y);
  bool DispatchPending();
  // The window was closed: ends the program.
  [[noreturn]] void Close();
  // Brings the window up to date: a changed picture always, the same one
  // presented again only if that fits in budget_us.
  void Refresh(std::int64_t budget_us = INT64_MAX);
  void Upload(const Shown& shown);
  void FollowDriverPointer();
  void WarpToDriverPointer();
  void StartAudio();
  void ToggleFullscreen();
  // Fits the first place to the window manager's frame once it is known.
  void FitFrame();
  void ShowMessageBox(std::uint32_t flags, const std::string& text);
  void PrintStats() const;
  // Says on standard error why no window can be opened (with the library's
  // words, when it has any), before the program says it has no graphics; false.
  bool NoDisplay(const std::string& detail);

  WindowOptions options_;
  Machine* machine_ = nullptr;
  std::unique_ptr<WindowAudio> audio_;
  AudioClock clock_;
  MachinePace pace_;
  bool closed_ = false;

  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowPresenter> presenter_;
  bool presented_ = false;
  bool covering_screen_ = false;  // made to cover the screen, with no window manager
  SDL_Rect windowed_{};           // where it was before fullscreen, its size kept
  SDL_Rect opened_{};             // where it opened
  SDL_Rect usable_{};             // the screen's usable area it opened in
  bool frame_unknown_ = false;    // the window manager has not framed it yet
  bool fullscreen_when_shown_ = false;
  std::int64_t started_us_;
  std::int64_t first_frame_us_ = 0;
  Shown shown_;
  bool uploaded_ = false;
  bool stale_ = true;  // the window needs presenting again
  PresentCost present_cost_;
  bool host_cursor_ = true;
  std::uint64_t placements_ = 0;
  bool swallow_text_ = false;  // the key just handled must not also type its text
  PresentSeam seam_;

  // Text the program wrote since it last waited for input.
  std::string last_words_;
  std::string terminal_text_;
  std::string reports_;  // what ended the program, one line each

#ifdef TARVO_SPEECH
  std::unique_ptr<WindowSpeech> speech_;  // with --speak, once the window is open
  bool texts_changed_ = true;             // since the speech last looked
#endif

  std::vector<std::int64_t> lateness_us_;
  std::int64_t waited_us_ = 0;
  double waited_cpu_s_ = 0;
};

}  // namespace tarvo
