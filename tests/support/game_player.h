#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/drawn_text.h"
#include "support/headless_run.h"

namespace tarvo::toolkit {

// The texts drawn at one place in one colour, in order (the panel values).
inline std::vector<std::string> TextsAt(const std::vector<TraceLine>& trace, int x, int y,
                                        int colour) {
  std::vector<std::string> out;
  for (const DrawnText& t : DrawnTexts(trace)) {
    if (t.x == x && t.y == y && t.colour == colour) out.push_back(t.text);
  }
  return out;
}

// The texts, in order, that are one of the given ones.
inline std::vector<std::string> TextsAmong(const std::vector<TraceLine>& trace,
                                           const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (const DrawnText& t : DrawnTexts(trace)) {
    for (const std::string& w : wanted) {
      if (t.text == w) out.push_back(t.text);
    }
  }
  return out;
}

// The prompts of a game and where they stand: x and y on the prompt line,
// the small stroked font at size 5, colour 14.
inline const std::map<std::string, int>& PromptPlaces() {
  static const std::map<std::string, int> places = {
      {"[Y] Quit Round [N]", 29},
      {"[Y] Play Again [N]", 29},
      {"[Y] Repeat", 11},
      {"Sequence [N]", 86},
      {"[Y] Keep Mouse [N]", 27},
      {"Play Level [1] [2] [3]", 15},
      {" Play Level [1] [2/3] ", 15},
      {"  Play Level [2] [3]  ", 15},
      {"S=Sound  Q=Quit", 35},
      {"S=Snd M=Mouse Q=Quit", 16},
      {"[Play] [Options] [Quit]", 13},
      {"   [Play]  [Options]   ", 8},
  };
  return places;
}

// The prompts drawn anywhere but at their place, as the trace shows them.
inline std::vector<std::string> MisplacedPrompts(const std::vector<TraceLine>& trace) {
  std::vector<std::string> out;
  for (const DrawnText& t : DrawnTexts(trace)) {
    const auto place = PromptPlaces().find(t.text);
    if (place == PromptPlaces().end()) continue;
    if (t.x != place->second || t.y != 181 || t.font != 2 || t.size != 5 || t.colour != 14) {
      out.push_back(trace[t.line].event);
    }
  }
  return out;
}

// "palette C 15" for a square C: the square lights.
inline int LitSquare(const std::string& event) {
  if (event.size() == 12 && event.rfind("palette ", 0) == 0 && event.substr(9) == " 15" &&
      event[8] >= '1' && event[8] <= '4') {
    return event[8] - '0';
  }
  return 0;
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A press of a square as a player makes it: its key with the keys 7 8 5 4
// (top left, top right, bottom right, bottom left), or a left click inside it.
inline std::string Press(int colour, bool mouse) {
  if (mouse) {
    switch (colour) {
      case 1:
        return "mouse release left 300 50";
      case 4:
        return "mouse release left 524 50";
      case 2:
        return "mouse release left 524 148";
      default:
        return "mouse release left 300 148";
    }
  }
  switch (colour) {
    case 1:
      return "key 7";
    case 4:
      return "key 8";
    case 2:
      return "key 5";
    default:
      return "key 4";
  }
}

// Another square than the one lit.
inline int OtherSquare(int colour) { return colour % 4 + 1; }

// One turn as the player saw it: the squares lit in the playback before it.
struct Turn {
  int game = 0;         // 1 for the first game of the run
  int round = 0;        // 1 for the first round of a game
  bool replay = false;  // the playback after an accepted repeat offer
  bool mouse = false;   // the program waits for the mouse
  std::vector<int> squares;
  std::size_t pressed = 0;  // presses taken before the first wait (typed ahead)
  std::size_t start = 0;    // trace line of the first square lit in the playback
  std::size_t index = 0;    // trace line of the wait that starts the turn

  // The presses of squares [from, to) of the playback, leaving out those
  // already taken.
  std::string Presses(std::size_t from, std::size_t to) const {
    std::string out;
    for (std::size_t i = std::max(from, pressed); i < to && i < squares.size(); ++i) {
      out += Press(squares[i], mouse) + "\n";
    }
    return out;
  }
  std::string All() const { return Presses(0, squares.size()); }
  // Right up to square k (0-based), then a wrong square there.
  std::string MissAt(std::size_t k) const {
    return Presses(0, k) + Press(OtherSquare(squares[k]), mouse) + "\n";
  }
  std::string MissLast() const { return MissAt(squares.size() - 1); }
};

// A player that watches the trace as a person watches the screen: it notes
// which squares light during a playback, and answers each question it knows.
// What to do in a turn comes from the policy.
class GamePlayer {
 public:
  using Policy = std::function<std::string(const Turn&)>;

  // By default the player misses at once, so that a game nobody planned for ends.
  explicit GamePlayer(Policy policy = [](const Turn& t) { return t.MissAt(0); })
      : policy_(std::move(policy)) {
    answers_ = {
        {"Sound [Y/N] ?", {"key y"}},
        {"[Y] Instructions [N]", {"key n"}},
        {"Play Level [1] [2] [3]", {"key 1"}},
        {"[Y] Redefine Keys [N]", {"key n"}},
        {"[Y] Reset Keys [N]", {"key n"}},
        {"Press Enter To Begin", {"key Enter"}},
        {"Enter name / initials", {"key Enter"}},
        {"[Y] Play Again [N]", {"key n"}},
        {"Please Read Window ", {"key Enter"}},
    };
    mouse_answers_ = {
        {"[Y] Instructions [N]", {"mouse release right"}},
        {"Please Read Window ", {"mouse release left"}},
    };
  }

  // The answers to a question, one per time it is put; the last one stays.
  // An empty list makes the player stop there.
  void Answer(const std::string& question, std::vector<std::string> answers) {
    answers_[question] = std::move(answers);
    asked_count_[question] = 0;
  }
  // Answers given instead when the program waits for the mouse.
  void AnswerByMouse(const std::string& question, std::vector<std::string> answers) {
    mouse_answers_[question] = std::move(answers);
    if (!answers_.count(question)) answers_[question] = {};
    asked_count_[question] = 0;
  }

  std::optional<std::string> operator()(const std::vector<TraceLine>& trace) {
    for (; seen_ < trace.size(); ++seen_) See(trace[seen_], seen_);
    return Next();
  }

  void See(const TraceLine& line, std::size_t index) {
    const std::string& e = line.event;
    if (const int square = LitSquare(e)) {
      // A press lights its square at once; a playback square follows a pause.
      const bool echo =
          (StartsWith(last_event_, "read ") || StartsWith(last_event_, "mouse-event ")) &&
          line.time_ms == last_ms_;
      if (echo) {
        ++echoes_;
      } else if (echoes_ == 0) {
        if (playback_.empty()) playback_start_ = index;
        playback_.push_back(square);
      }
    } else if (StartsWith(e, "text ")) {
      playback_.clear();
      echoes_ = 0;
      const std::optional<DrawnText> t = ParseDrawnText(line, index);
      if (t) texts_.push_back(*t);
      if (t && answers_.count(t->text)) question_ = t->text;
      if (t && t->text == "Sequence [N]") offer_seen_ = true;
    } else if (StartsWith(e, "read ") || StartsWith(e, "mouse-event ")) {
      question_.reset();
    }
    last_event_ = e;
    last_ms_ = line.time_ms;
    last_index_ = index;
  }

  std::optional<std::string> Next() {
    const bool waiting = last_event_ == "wait key" || last_event_ == "wait mouse";
    if (waiting && !playback_.empty()) return StartTurn();
    if (!question_) return std::nullopt;
    const std::string question = *question_;
    question_.reset();
    const bool by_mouse = last_event_ == "wait mouse" && mouse_answers_.count(question);
    const std::vector<std::string>& answers =
        by_mouse ? mouse_answers_[question] : answers_[question];
    if (answers.empty()) return std::nullopt;
    std::size_t& count = asked_count_[question];
    const std::string answer = answers[std::min(count, answers.size() - 1)];
    ++count;
    asked_.push_back(question);
    return answer;
  }

  const std::vector<Turn>& turns() const { return turns_; }
  // The questions answered, in the order they were put.
  const std::vector<std::string>& asked() const { return asked_; }
  // Every text drawn so far.
  const std::vector<DrawnText>& texts() const { return texts_; }

 private:
  std::string StartTurn() {
    Turn t;
    t.squares = std::move(playback_);
    playback_.clear();
    t.pressed = echoes_;
    t.start = playback_start_;
    t.mouse = last_event_ == "wait mouse";
    t.index = last_index_;
    t.game = game_;
    if (t.squares.size() == 1) {
      t.game = ++game_;
      t.round = 1;
    } else if (offer_seen_) {
      t.replay = true;
      t.round = round_;
    } else {
      t.round = round_ + 1;
    }
    round_ = t.round;
    offer_seen_ = false;
    turns_.push_back(t);
    return policy_(t);
  }

  Policy policy_;
  std::map<std::string, std::vector<std::string>> answers_;
  std::map<std::string, std::vector<std::string>> mouse_answers_;
  std::map<std::string, std::size_t> asked_count_;
  std::vector<std::string> asked_;
  std::vector<Turn> turns_;
  std::vector<DrawnText> texts_;
  std::vector<int> playback_;  // squares lit since the last text, before any press
  std::size_t echoes_ = 0;     // presses lit since the last text
  std::size_t playback_start_ = 0;
  std::optional<std::string> question_;
  bool offer_seen_ = false;
  std::string last_event_;
  std::int64_t last_ms_ = 0;
  std::size_t last_index_ = 0;
  std::size_t seen_ = 0;
  int game_ = 0;
  int round_ = 0;
};

// The player as the runner's responder.
inline HeadlessRun::Responder Playing(GamePlayer& player) { return std::ref(player); }

// A machine whose random generator starts from seed.
inline MachineConfig Seeded(std::uint32_t seed) {
  MachineConfig config;
  config.seed = seed;
  return config;
}

// A whole run of the game with the player watching. Gives the exit code;
// the virtual time of the run's end goes to *virtual_us.
inline int PlayWatched(GamePlayer& player, MachineConfig config, std::int64_t* virtual_us) {
  HeadlessRun run(Playing(player), std::move(config));
  const int code = run.Run();
  *virtual_us = run.host().NowUs();
  return code;
}

}  // namespace tarvo::toolkit
