#pragma once
// What every loop of the scan shares: the test of the Stop and Skip flags
// after each message pump, and a step's percent label, rewritten only when
// the whole-number percentage changes (it starts at 0, so 0 is never sent).

#include <algorithm>
#include <cstdint>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// Pumps pending messages and tells whether the loop may go on: false once
// the scan was stopped or the current step skipped.
[[nodiscard]] inline bool PumpAndContinue(const ScanSession& session, ScanObserver& observer) {
  observer.ProcessMessages();
  return session.ScanRunning && !session.SkipRequested;
}

class StepProgress {
 public:
  // label: 1, 2 or 3; total: the amount that makes 100 % (positive).
  StepProgress(int label, std::int64_t total) : label_(label), total_(total) {}

  // Reports done * 100 div total when it differs from the last one reported.
  void At(std::int64_t done, ScanObserver& observer) {
    if (total_ <= 0) {
      return;
    }
    // The last sample of a step may lie past the end of the volume; the
    // percentage never shows more than 100 nor less than 0.
    const std::int64_t percent = std::clamp<std::int64_t>(done, 0, total_) * 100 / total_;
    if (percent != last_) {
      last_ = percent;
      observer.StepPercent(label_, static_cast<int>(percent));
    }
  }

 private:
  int label_;
  std::int64_t total_;
  std::int64_t last_ = 0;
};

}  // namespace kelvara::engine
