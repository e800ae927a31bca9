#pragma once
// The scan's message pump. The scan runs on the window's own thread and
// calls the pump once per unit of work (a sampled cluster, a record, a path
// step): many times per millisecond. Handing every call to Qt would cost more
// than the work itself, so the pump lets Qt process pending events at most
// once per interval, measured with a monotonic clock, and otherwise returns
// at once. The interval is well inside one frame, so the window repaints and
// Skip and Stop answer without a visible delay; when processing the events
// itself takes long (a slow or busy machine), the pause after it grows with
// it, so that the events never take more than a twentieth of the scan's time.

#include <chrono>
#include <cstdint>

namespace kelvara::gui {

// Half a frame at 60 Hz.
inline constexpr std::chrono::microseconds kPumpInterval{8000};
// The pause after processing events is at least this many times as long as
// the processing was: events cost at most 1 / (1 + 19) = 5 % of the scan.
inline constexpr int kWorkPerEventTime = 19;

class MessagePump {
 public:
  explicit MessagePump(std::chrono::nanoseconds interval = kPumpInterval) : interval_(interval) {}

  // Processes pending events when the pause since the last time it did has
  // passed; otherwise returns at once.
  void ProcessMessages();

  // Tests that watch every unit of work hand every call to Qt (interval 0,
  // without the pause that grows with the time spent in Qt).
  void SetInterval(std::chrono::nanoseconds interval) { interval_ = interval; }

  // How often it was called, how often it handed the call to Qt, and the
  // time spent in Qt.
  [[nodiscard]] std::int64_t Calls() const { return calls_; }
  [[nodiscard]] std::int64_t Dispatches() const { return dispatches_; }
  [[nodiscard]] std::chrono::nanoseconds EventTime() const { return event_time_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::chrono::nanoseconds interval_;
  Clock::time_point next_{};
  std::int64_t calls_ = 0;
  std::int64_t dispatches_ = 0;
  std::chrono::nanoseconds event_time_{0};
};

}  // namespace kelvara::gui
