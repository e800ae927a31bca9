#include "platform/memory.h"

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

}  // namespace kelvara::platform
