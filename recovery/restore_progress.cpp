/*
 * Turns the running counts of a restore into figures fit to show, adds the time left, and decides
 * when they are due. Plan sets the totals and restarts the pace, so it has to come before Advance,
 * which stores the counts and tells whether to redraw.
 */
#include "recovery/restore_progress.h"

#include <algorithm>
#include <utility>

namespace kelvara::recovery {

double DoneShare(const RestoreFigures& figures) {
  double share = 0.0;
  if (figures.BytesTotal > 0) {
    share = static_cast<double>(figures.BytesDone) / static_cast<double>(figures.BytesTotal);
  } else if (figures.FilesTotal > 0) {
    share = static_cast<double>(figures.FilesDone) / static_cast<double>(figures.FilesTotal);
  }
  return std::clamp(share, 0.0, 1.0);
}

RestoreTally::RestoreTally(engine::ProgressClock clock) : clock_(clock), pace_(std::move(clock)) {}

void RestoreTally::Plan(const RestorePlan& plan) {
  figures_ = RestoreFigures{0, plan.Files, 0, plan.Bytes, std::nullopt};
  pace_.StartStep();
  shown_ = false;
  finished_shown_ = false;
}

bool RestoreTally::Advance(std::int64_t files_done, std::int64_t bytes_done) {
  figures_.FilesDone = files_done;
  figures_.BytesDone = std::min(bytes_done, std::max<std::int64_t>(figures_.BytesTotal, 0));
  const bool finished = files_done >= figures_.FilesTotal;
  const auto now = clock_();
  // Within kShowEvery of the last showing nothing is due, except for the first report that finds
  // all files done, so the closing figures are not swallowed.
  if (shown_ && now - last_shown_ < kShowEvery && !(finished && !finished_shown_)) {
    return false;
  }
  shown_ = true;
  finished_shown_ = finished_shown_ || finished;
  last_shown_ = now;
  figures_.TimeLeft.reset();
  if (const auto left = pace_.Left(DoneShare(figures_))) {
    figures_.TimeLeft = std::chrono::duration_cast<std::chrono::seconds>(*left);
  }
  if (finished) {
    figures_.TimeLeft = std::chrono::seconds(0);
  }
  return true;
}

}  // namespace kelvara::recovery
