#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/environment.h"

namespace kelvara::platform {

namespace {
// Only the owner may open the lock file.
constexpr mode_t kLockFileMode = 0600;
}  // namespace

std::string InstanceLockPath() {
  const std::string runtime_dir = UserRuntimeFolder();
  if (!runtime_dir.empty()) {
    return WithTrailingSeparator(runtime_dir) + "Kelvara.lock";
  }
  return "/tmp/Kelvara-" + std::to_string(geteuid()) + ".lock";
}

InstanceLock InstanceLock::Take(const std::string& path) {
  // The fallback lies in a folder every user can write to: never follow a
  // link there, and trust only a plain file of our own.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
  if (fd < 0) {
    return InstanceLock{-1, State::Unavailable};
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return InstanceLock{-1, State::Unavailable};
  }
  int result = 0;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    return InstanceLock{fd, State::Held};
  }
  const State state = errno == EWOULDBLOCK ? State::HeldByAnother : State::Unavailable;
  close(fd);
  return InstanceLock{-1, state};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

}  // namespace kelvara::platform
