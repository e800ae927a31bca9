#include "engine/scan/step_pace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace kelvara::engine {
namespace {

// Progress lines come no more often than this, so a log of a long scan stays
// short and a terminal is not kept busy redrawing.
constexpr auto kLineEvery = std::chrono::seconds(1);
// The rate of a step is not told before it has run this long: the first
// moments (opening, the cache) say little about the rest.
constexpr auto kFirstEstimate = std::chrono::seconds(1);
// The recent rate is that of about this long: long enough to even out one
// slow read, short enough to follow a part of the volume that reads slowly.
constexpr auto kRecentRate = std::chrono::seconds(10);

}  // namespace

std::string DurationText(std::chrono::steady_clock::duration duration) {
  const auto seconds =
      std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count(), 0);
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
  } else if (seconds >= 60) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  }
  return text;
}

ProgressPace::ProgressPace(ProgressClock clock)
    : clock_(std::move(clock)),
      started_(clock_()),
      step_started_(started_),
      part_started_(started_),
      last_line_(started_) {}

void ProgressPace::StartStep() {
  step_started_ = clock_();
  part_started_ = step_started_;
  line_written_ = false;
  recent_.clear();
}

void ProgressPace::StartPart() {
  part_started_ = clock_();
  line_written_ = false;
  recent_.clear();
}

bool ProgressPace::LineDue() {
  const auto now = clock_();
  if (line_written_ && now - last_line_ < kLineEvery) {
    return false;
  }
  line_written_ = true;
  last_line_ = now;
  return true;
}

std::optional<std::chrono::steady_clock::duration> ProgressPace::Left(double done) const {
  const auto now = clock_();
  const auto elapsed = now - part_started_;
  if (!(done > 0.0) || done >= 1.0) {
    return std::nullopt;
  }
  if (elapsed < kFirstEstimate) {
    return std::nullopt;
  }
  // The shares of the last kRecentRate, and one before them as the anchor;
  // those of the first moments (where a step may begin part way, as step 1
  // does at the MFT's cluster) are not kept.
  recent_.emplace_back(now, done);
  while (recent_.size() > 2 && now - recent_[1].first >= kRecentRate) {
    recent_.pop_front();
  }
  double left = std::chrono::duration<double>(elapsed).count() * ((1.0 - done) / done);
  const auto& [then, done_then] = recent_.front();
  const double recent_seconds = std::chrono::duration<double>(now - then).count();
  if (done > done_then && now - then >= kFirstEstimate) {
    left = std::max(left, recent_seconds * (1.0 - done) / (done - done_then));
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(left));
}

std::string ProgressPace::TimeLeft(double done) const {
  const auto left = Left(done);
  return left ? ", about " + DurationText(*left) + " left" : std::string{};
}

std::chrono::steady_clock::duration ProgressPace::StepTime() const {
  return clock_() - step_started_;
}

std::chrono::steady_clock::duration ProgressPace::TotalTime() const {
  return clock_() - started_;
}

}  // namespace kelvara::engine
