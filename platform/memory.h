#pragma once
// How much memory the machine can still give this program.

#include <cstdint>
#include <optional>

namespace kelvara::platform {

// The memory the system could hand out now without swapping ("MemAvailable"
// of /proc/meminfo), in bytes; nothing when it cannot be told.
[[nodiscard]] std::optional<std::uint64_t> AvailableMemoryBytes();

}  // namespace kelvara::platform
