#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kelvara::platform {

std::optional<std::uint64_t> AvailableMemoryBytes() {
  constexpr std::uint64_t kBytesPerKib = 1024;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    if (fields >> key >> kib >> unit && key == "MemAvailable:" && unit == "kB") {
      return kib * kBytesPerKib;
    }
  }
  return std::nullopt;
}

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // the value of Linux's uapi header
#endif
}  // namespace

void AdviseLargePages(void* data, std::size_t bytes) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (data == nullptr || bytes == 0 || page <= 0) {
    return;
  }
  // The advice covers whole pages inside the buffer only.
  const auto page_size = static_cast<std::uintptr_t>(page);
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + page_size - 1) / page_size * page_size;
  const std::uintptr_t end = (first + bytes) / page_size * page_size;
  if (end > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // Where no large page is at hand, the small ones are mapped in one call
    // rather than one fault each. Kernels before 5.14 do not know the advice.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
  }
}

}  // namespace kelvara::platform
