#pragma once
// How much memory the machine can still give this program.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvara::platform {

// The memory the system could hand out now without swapping ("MemAvailable"
// of /proc/meminfo), in bytes; nothing when it cannot be told.
[[nodiscard]] std::optional<std::uint64_t> AvailableMemoryBytes();

// Asks the system to back [data, data + bytes) with large pages where it can,
// and to map the buffer at once: a buffer of tens of megabytes then costs a
// few dozen page faults instead of thousands. Call it before the buffer is
// first touched, when it will be written in full anyway (the memory is taken
// now); it changes nothing that the buffer holds, and does nothing where the
// system offers neither.
void AdviseLargePages(void* data, std::size_t bytes);

}  // namespace kelvara::platform
