#pragma once
// The pace of a long step, shared by every front end that shows progress: the
// time the step has left, from the share done so far at the rate so far, and
// how often a line of progress may be written.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelvara::engine {

// The clock progress is measured by; a test passes one that it moves itself.
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// "12 s", "3 min 05 s", "1 h 02 min".
[[nodiscard]] std::string DurationText(std::chrono::steady_clock::duration duration);

// Paces the progress of one piece of work: a line when at least a second has
// passed since the last one, and the time left from the share done so far at
// the rate so far.
class ProgressPace {
 public:
  explicit ProgressPace(ProgressClock clock);
  // A step begins: its time and its first line start now.
  void StartStep();
  // A part of the step begins whose share starts again from 0: the time left
  // is measured from now on, the step's time still from its start.
  void StartPart();
  // A line may be written now: no line of this step yet, or one a second ago
  // or more. Counts the line as written when true.
  [[nodiscard]] bool LineDue();
  // The time the step has left for the share done (0 to 1): at its rate so
  // far, or at its rate of the last seconds when that is slower (reads that
  // became slow lengthen it at once, not only once they have dragged the
  // whole step's rate down); nothing before the step has run a second or
  // done anything, or once it is done. Each share asked about is kept for
  // the recent rate.
  [[nodiscard]] std::optional<std::chrono::steady_clock::duration> Left(double done) const;
  // ", about 3 min 05 s left" for the same; empty where Left gives nothing.
  [[nodiscard]] std::string TimeLeft(double done) const;
  [[nodiscard]] std::chrono::steady_clock::duration StepTime() const;
  [[nodiscard]] std::chrono::steady_clock::duration TotalTime() const;

 private:
  ProgressClock clock_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point step_started_;
  std::chrono::steady_clock::time_point part_started_;
  std::chrono::steady_clock::time_point last_line_;
  bool line_written_ = false;
  // The shares asked about in the last seconds, oldest first, with when.
  mutable std::deque<std::pair<std::chrono::steady_clock::time_point, double>> recent_;
};

}  // namespace kelvara::engine
