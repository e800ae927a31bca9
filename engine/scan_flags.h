#pragma once
// The test every loop of the scan makes right after letting pending messages
// be handled: Stop clears ScanRunning, a confirmed Skip sets SkipRequested.

#include "engine/scan_session.h"

namespace kelvara::engine {

[[nodiscard]] inline bool StopOrSkipRequested(const ScanSession& session) {
  return !session.ScanRunning || session.SkipRequested;
}

}  // namespace kelvara::engine
