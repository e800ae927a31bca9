#pragma once
// The scan's message pump. The scan runs on the window's own thread and
// calls the pump once per unit of work (a sampled cluster, a record, a path
// step): many times per millisecond. Handing every call to Qt would cost more
// than the work itself, so the pump lets Qt process pending events at most
// once per interval, measured with a monotonic clock, and otherwise returns
// at once. The interval is well inside one frame, so the window repaints and
// Skip and Stop answer without a visible delay.

#include <chrono>
#include <cstdint>

namespace kelvara::gui {

// Half a frame at 60 Hz.
inline constexpr std::chrono::microseconds kPumpInterval{8000};

class MessagePump {
 public:
  explicit MessagePump(std::chrono::nanoseconds interval = kPumpInterval) : interval_(interval) {}

  // Processes pending events when the interval has passed since the last
  // time it did; otherwise returns at once.
  void ProcessMessages();

  // How often it was called and how often it handed the call to Qt.
  [[nodiscard]] std::int64_t Calls() const { return calls_; }
  [[nodiscard]] std::int64_t Dispatches() const { return dispatches_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::chrono::nanoseconds interval_;
  Clock::time_point last_{};
  bool dispatched_ = false;
  std::int64_t calls_ = 0;
  std::int64_t dispatches_ = 0;
};

}  // namespace kelvara::gui
