// A library preloaded into a program under test: every block device the
// program opens is appended, one path a line, to the file named by
// KELVARA_OPEN_LOG. Regular files, folders and the rest are not logged.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void LogIfBlockDevice(int fd, const char* path) {
  struct stat st {};
  const char* log = std::getenv("KELVARA_OPEN_LOG");
  if (fd < 0 || log == nullptr || path == nullptr || ::fstat(fd, &st) != 0 ||
      !S_ISBLK(st.st_mode)) {
    return;
  }
  // The raw system call: the log's own open must not come back here.
  const auto out = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (out < 0) {
    return;
  }
  (void)!::write(out, path, std::strlen(path));
  (void)!::write(out, "\n", 1);
  ::close(out);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  const int fd = next(path, flags, mode);
  LogIfBlockDevice(fd, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  const int fd = next(path, flags, mode);
  LogIfBlockDevice(fd, path);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  const int fd = next(dir, path, flags, mode);
  LogIfBlockDevice(fd, path);
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  const int fd = next(dir, path, flags, mode);
  LogIfBlockDevice(fd, path);
  return fd;
}

}  // extern "C"
