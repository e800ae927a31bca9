#pragma once
// One running instance per user: an exclusive lock on a file, held for the
// life of the process. The system drops the lock when the process ends, also
// after a crash, so a stale file never blocks the next start.

#include <string>

namespace kelvara::platform {

// "$XDG_RUNTIME_DIR/Kelvara.lock" when that variable holds an absolute path,
// else "/tmp/Kelvara-<uid>.lock".
[[nodiscard]] std::string InstanceLockPath();

class InstanceLock {
 public:
  enum class State {
    Held,           // this process holds the lock
    HeldByAnother,  // another process holds it: the program is already running
    Unavailable,    // the lock file cannot be opened or is not ours to trust
  };

  // Opens (creating with mode 0600) the lock file without following links and
  // tries to take the lock without waiting.
  [[nodiscard]] static InstanceLock Take(const std::string& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  [[nodiscard]] State state() const { return state_; }

 private:
  InstanceLock(int fd, State state) : fd_(fd), state_(state) {}

  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace kelvara::platform
