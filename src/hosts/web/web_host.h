#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/host_shown.h"
#include "hosts/common/machine_pace.h"
#include "hosts/common/picture_change.h"
#include "hosts/common/sound_timeline.h"
#include "platform/host.h"
#include "platform/picture.h"
#include "platform/speaker.h"

namespace tarvo {

// The game in a browser page: the picture on a canvas, the speaker through
// Web Audio, the page's keyboard and mouse. Waits sleep on the browser's
// clock; the page's event handlers run meanwhile and queue what the player
// does. The files of the records directory are kept in the browser's storage.
class WebHost : public Host {
 public:
  // records: the directory the machine keeps its files in; what the
  // browser's storage holds is put there now.
  explicit WebHost(std::filesystem::path records);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  void Attach(Machine& machine) override;
  std::int64_t NowUs() const override { return pace_.machine_us(); }
  void Pause(std::int64_t ms) override;
  void WaitForInput(WaitKind kind) override;
  bool ProvideDisplay() override { return true; }
  void TerminalOutput(std::string_view text) override;
  void ConsoleText(std::string_view text) override;
  void ReportFatal(std::string_view message) override;
  // On a line of its own above the game, at once.
  void ReportProblem(std::string_view message) override;
  // The record file is read from the browser's storage as it is now, and
  // kept there the moment it has changed.
  void RefreshFile(std::string_view name) override;
  std::string KeepFile(std::string_view name) override;
  // Handed to the page with the next picture: a screen reader's text.
  void TextsChanged() override { texts_changed_ = true; }
  void Trace(std::string_view) override {}

  // The end of the run: the records kept, the page shows the reports and
  // what the program wrote last.
  void Finish(int exit_code);

 private:
  // Sleeps until ms have passed (ms < 0: no limit) or, with wake_on_input,
  // until the player does something, or with wake_on_frame until the page
  // has drawn a frame.
  void Sleep(double ms, bool wake_on_input, bool wake_on_frame = false);
  // When the machine shows something the page has not been given: sleeps
  // until the real clock has come to the machine's time, the pauses before
  // it not all slept yet, and returns true.
  bool AwaitPictureTime();
  // Sleeps while the page is hidden; returns for how long (real time).
  std::int64_t HoldWhileHidden();
  // Delivers the page's queued events; true when one gave the machine input.
  bool DispatchPending();
  bool HandleKey(std::string_view code, std::string_view key, bool shift, bool ctrl, bool alt);
  void Refresh();
  // The page is given the screen's lines, the question asked and the score
  // panel's rows, in UTF-8, when they differ from what it has.
  void HandTexts(bool graphics);
  // Tells the page which squares have lit since it was last told.
  void TellLitSquares();
  // Takes the picture into the page's RGBA copy; returns what changed.
  PixelRect TakePicture(RgbImage image);
  // Hands the page's audio the speaker's sound up to machine time
  // horizon_us, before which the speaker does not change.
  void FeedAudio(std::int64_t horizon_us);
  // The page's audio runs and is fed.
  bool SoundAwake() const;
  void KeepRecords();
  std::string ReadKept(const std::filesystem::path& path) const;
  std::int64_t RealUs() const;

  std::filesystem::path records_;
  std::map<std::string, std::string> kept_;  // file name: the bytes in storage
  std::int64_t kept_at_us_ = 0;              // when the directory was last looked over
  Machine* machine_ = nullptr;
  MachinePace pace_{0};
  bool closed_ = false;
  Shown shown_;
  bool presented_ = false;
  bool texts_changed_ = true;
  std::string handed_texts_;        // what the page was last given of them
  std::array<bool, 4> lit_{};       // the squares lit, by palette entry 1..4
  std::vector<std::uint8_t> rgba_;  // the picture the page has, 4 bytes a pixel
  RgbImage picture_;                // the same, as it was rendered

  std::unique_ptr<SoundTimeline> timeline_;
  int rate_ = 0;
  std::size_t seen_ = 0;     // the speaker's changes the timeline has
  std::int64_t handed_ = 0;  // samples handed to the page's worklet
  bool device_running_ = false;
  bool resting_ = false;  // the page's audio device let go while quiet
  std::vector<std::int16_t> samples_;
  std::vector<float> floats_;  // the samples and their tail as the page is handed them

  std::string last_words_;  // console text since the program last waited for input
  std::string reports_;
};

}  // namespace tarvo
