#include "gui/message_pump.h"

#include <QCoreApplication>
#include <algorithm>

namespace kelvara::gui {

void MessagePump::ProcessMessages() {
  ++calls_;
  const Clock::time_point start = Clock::now();
  if (start < next_) {
    return;
  }
  QCoreApplication::processEvents();
  ++dispatches_;
  const Clock::time_point end = Clock::now();
  const std::chrono::nanoseconds spent = end - start;
  event_time_ += spent;
  // An interval of 0 (tests) hands every call to Qt.
  next_ = interval_.count() == 0
              ? end
              : end + std::max<std::chrono::nanoseconds>(interval_, spent * kWorkPerEventTime);
}

}  // namespace kelvara::gui
