/*
 * Tells callers whether standard error is a terminal and turns the first SIGINT into a flag they
 * have to poll; the handler and the polling code share one atomic.
 */
#include "platform/terminal.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace kelvara::platform {
namespace {

std::atomic<bool> interrupt_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int /*signal*/) {
  interrupt_requested.store(true);
  // The next Ctrl-C ends the program.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void CatchInterrupt() {
  interrupt_requested.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART a blocked read resumes after the signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
  return interrupt_requested.load();
}

}  // namespace kelvara::platform
