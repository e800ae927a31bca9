// A library preloaded into a program under test: positioned reads of one
// file that touch chosen byte ranges fail with EIO, as reads of a disk's bad
// sectors do. KELVARA_READ_FAULT_FILE names the file; KELVARA_READ_FAULT_RANGES
// lists the ranges as "OFFSET+LENGTH" in bytes, separated by commas. The
// program's batched reads (io_uring) are refused as a kernel without them
// would, so that every read passes through here.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Ranges read from the environment, at most this many.
constexpr int kMostRanges = 16;

struct Range {
  std::uint64_t From = 0;
  std::uint64_t Length = 0;
};

struct Faults {
  bool Known = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  Range Ranges[kMostRanges];
  int Count = 0;
};

const Faults& TheFaults() {
  static const Faults faults = [] {
    Faults f;
    const char* file = std::getenv("KELVARA_READ_FAULT_FILE");
    const char* ranges = std::getenv("KELVARA_READ_FAULT_RANGES");
    struct stat st {};
    if (file == nullptr || ranges == nullptr || ::stat(file, &st) != 0) {
      return f;
    }
    f.Known = true;
    f.Device = st.st_dev;
    f.Inode = st.st_ino;
    const char* at = ranges;
    while (*at != '\0' && f.Count < kMostRanges) {
      char* end = nullptr;
      const std::uint64_t from = std::strtoull(at, &end, 10);
      if (end == at || *end != '+') {
        break;
      }
      at = end + 1;
      const std::uint64_t length = std::strtoull(at, &end, 10);
      if (end == at) {
        break;
      }
      f.Ranges[f.Count++] = Range{from, length};
      at = *end == ',' ? end + 1 : end;
    }
    return f;
  }();
  return faults;
}

bool Fails(int fd, std::uint64_t offset, std::uint64_t count) {
  const Faults& faults = TheFaults();
  struct stat st {};
  if (!faults.Known || count == 0 || ::fstat(fd, &st) != 0 || st.st_dev != faults.Device ||
      st.st_ino != faults.Inode) {
    return false;
  }
  for (int i = 0; i < faults.Count; ++i) {
    const Range& range = faults.Ranges[i];
    if (offset < range.From + range.Length && range.From < offset + count) {
      return true;
    }
  }
  return false;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (offset >= 0 && Fails(fd, static_cast<std::uint64_t>(offset), count)) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  if (offset >= 0 && Fails(fd, static_cast<std::uint64_t>(offset), count)) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  return next(fd, buffer, count, offset);
}

// liburing's ring set-up: refused, so the program reads one by one.
struct io_uring;
int io_uring_queue_init(unsigned /*entries*/, io_uring* /*ring*/, unsigned /*flags*/) {
  return -ENOSYS;
}

}  // extern "C"
