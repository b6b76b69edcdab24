#include "hosts/window/window_speech.h"

#include <dlfcn.h>
#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "platform/machine.h"

namespace tarvo {

struct WindowSpeech::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SpeechTurn> turns;
  bool closing = false;
  bool done = false;  // the connection is closed or never opened
};

namespace {

// How long the end of the run waits for the last words to be sent.
constexpr auto kLastWords = std::chrono::milliseconds(500);

void Warn(const std::string& why) {
  const std::string line = "tarvo: " + why + "; the game plays on without speech\n";
  std::fputs(line.c_str(), stderr);
}

// The library's reason, without its decoration.
std::string Reason(const char* error) {
  std::string reason = error ? error : "no reason given";
  if (reason.starts_with("Error: ")) reason.erase(0, 7);
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == ':' || reason.back() == '\n'))
    reason.pop_back();
  return reason;
}

// The speech service's library, loaded only by a game that speaks: one that
// does not never maps it, nor the GLib it brings.
struct SpeechLibrary {
  decltype(&spd_open2) open2 = nullptr;
  decltype(&spd_say) say = nullptr;
  decltype(&spd_cancel) cancel = nullptr;
  decltype(&spd_close) close = nullptr;
};

// The library this header is for (Debian's libspeechd2); nullopt with the reason.
std::optional<SpeechLibrary> LoadSpeechLibrary(std::string& why) {
  // Never closed: the connection's own thread may outlive the game's.
  void* library = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    why = dlerror();
    return std::nullopt;
  }
  SpeechLibrary loaded;
  loaded.open2 = reinterpret_cast<decltype(&spd_open2)>(dlsym(library, "spd_open2"));
  loaded.say = reinterpret_cast<decltype(&spd_say)>(dlsym(library, "spd_say"));
  loaded.cancel = reinterpret_cast<decltype(&spd_cancel)>(dlsym(library, "spd_cancel"));
  loaded.close = reinterpret_cast<decltype(&spd_close)>(dlsym(library, "spd_close"));
  if (!loaded.open2 || !loaded.say || !loaded.cancel || !loaded.close) {
    why = "libspeechd.so.2 lacks the calls of speech-dispatcher 0.8 and later";
    return std::nullopt;
  }
  return loaded;
}

// Sends what there is to say, in order; false once the service fails.
bool Send(const SpeechLibrary& spd, SPDConnection* connection, std::deque<SpeechTurn>& turns) {
  // Only the last turn that stops what is being said counts from there on.
  const auto last =
      std::find_if(turns.rbegin(), turns.rend(), [](const SpeechTurn& t) { return t.interrupt; });
  if (last != turns.rend()) {
    turns.erase(turns.begin(), std::prev(last.base()));
    if (spd.cancel(connection) != 0) return false;
  }
  for (const SpeechTurn& turn : turns) {
    for (const std::string& line : turn.lines) {
      if (spd.say(connection, SPD_TEXT, line.c_str()) < 0) return false;
    }
  }
  return true;
}

void Speak(const std::shared_ptr<WindowSpeech::Shared>& shared) {
  // A service that goes away fails a write instead of ending the game.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  std::string missing;
  const std::optional<SpeechLibrary> spd = LoadSpeechLibrary(missing);
  char* error = nullptr;
  // No address: SPEECHD_ADDRESS or the user's own service, started if need be.
  SPDConnection* connection =
      spd ? spd->open2("tarvo", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error) : nullptr;
  std::unique_lock lock(shared->mutex);
  if (!spd) {
    Warn("cannot speak: speech-dispatcher's library cannot be loaded (" + missing + ")");
  } else if (!connection) {
    Warn("cannot speak: " + Reason(error));
    std::free(error);
  }
  while (connection) {
    shared->changed.wait(lock, [&shared] { return shared->closing || !shared->turns.empty(); });
    if (shared->turns.empty()) break;
    std::deque<SpeechTurn> turns;
    turns.swap(shared->turns);
    lock.unlock();
    const bool sent = Send(*spd, connection, turns);
    lock.lock();
    if (!sent) {
      Warn("the speech service stopped answering");
      break;
    }
  }
  shared->done = true;
  shared->turns.clear();
  lock.unlock();
  shared->changed.notify_all();
  if (connection) spd->close(connection);
}

}  // namespace

WindowSpeech::WindowSpeech() : shared_(std::make_shared<Shared>()) {
  // Never joined: a service that hangs must not hang the end of the run.
  std::thread(Speak, shared_).detach();
}

WindowSpeech::~WindowSpeech() {
  std::unique_lock lock(shared_->mutex);
  shared_->closing = true;
  shared_->changed.notify_all();
  shared_->changed.wait_for(lock, kLastWords, [this] { return shared_->done; });
}

void WindowSpeech::Look(const Machine& machine) {
  const bool graphics = machine.display.InGraphicsMode();
  std::optional<std::uint64_t> console;
  if (!graphics) console = machine.console.Generation();
  if (console && console == console_) return;
  console_ = console;
  SpeechTurn turn = screen_.Look(
      graphics ? machine.display.ShownTexts() : ConsoleTexts(machine.console), graphics);
  if (turn.lines.empty() && !turn.interrupt) return;
  const std::lock_guard lock(shared_->mutex);
  if (shared_->done) return;
  shared_->turns.push_back(std::move(turn));
  shared_->changed.notify_all();
}

}  // namespace tarvo
