/*
 * Hands the first call to Qt, then one per interval, counted from the end of the previous
 * dispatch.
 */
#include "gui/message_pump.h"

#include <QCoreApplication>

namespace kelvara::gui {

void MessagePump::ProcessMessages() {
  ++calls_;
  const Clock::time_point now = Clock::now();
  if (dispatched_ && now - last_ < interval_) {
    return;
  }
  QCoreApplication::processEvents();
  ++dispatches_;
  dispatched_ = true;
  last_ = Clock::now();
}

}  // namespace kelvara::gui
