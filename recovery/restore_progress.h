#pragma once
// The whole progress of a restore as a front end shows it: files and bytes
// done of the total and the time left, paced so that a window redraws it a
// few times a second however small the files are.

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/scan/step_pace.h"
#include "recovery/restore_commands.h"

namespace kelvara::recovery {

struct RestoreFigures {
  std::int64_t FilesDone = 0;
  std::int64_t FilesTotal = 0;
  std::int64_t BytesDone = 0;
  std::int64_t BytesTotal = 0;
  // From the bytes per second so far (the files per second when the files
  // hold no bytes); nothing until the restore has run a moment, and when it
  // cannot be told.
  std::optional<std::chrono::seconds> TimeLeft;

  bool operator==(const RestoreFigures&) const = default;
};

// The share of the restore done, 0 to 1: by bytes, or by files when the
// files hold no bytes.
[[nodiscard]] double DoneShare(const RestoreFigures& figures);

// Follows a restore through RestoreObserver's Planned and Advanced.
class RestoreTally {
 public:
  // Figures are due at most this often, so that tens of thousands of small
  // files do not cost as many redraws.
  static constexpr std::chrono::milliseconds kShowEvery{100};

  explicit RestoreTally(engine::ProgressClock clock = std::chrono::steady_clock::now);

  // The restore starts: its totals, and its clock from now on. The figures
  // are due.
  void Plan(const RestorePlan& plan);
  // Where the restore is; true when the figures are due to be shown: the
  // first time, kShowEvery after the last time, and when every file is done.
  [[nodiscard]] bool Advance(std::int64_t files_done, std::int64_t bytes_done);
  [[nodiscard]] const RestoreFigures& Figures() const { return figures_; }

 private:
  engine::ProgressClock clock_;
  engine::ProgressPace pace_;
  RestoreFigures figures_;
  std::chrono::steady_clock::time_point last_shown_;
  bool shown_ = false;
  bool finished_shown_ = false;
};

}  // namespace kelvara::recovery
