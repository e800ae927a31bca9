#include "platform/terminal.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace kelvara::platform {
namespace {

std::atomic<bool> interrupt_requested{false};
std::atomic<int> interrupts{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");

// The Ctrl-C that ends the program at once: the first two stop the work and
// let it print what it did (an impatient second press is common); only a
// third, for a program that does not answer, ends it. A restore's files
// that are not whole stand under temporary names, so nothing is left cut.
constexpr int kInterruptThatEnds = 3;

extern "C" void OnInterrupt(int /*signal*/) {
  interrupt_requested.store(true);
  if (interrupts.fetch_add(1) + 2 >= kInterruptThatEnds) {
    std::signal(SIGINT, SIG_DFL);
  }
}

}  // namespace

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void CatchInterrupt() {
  interrupt_requested.store(false);
  interrupts.store(0);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
  return interrupt_requested.load();
}

}  // namespace kelvara::platform
