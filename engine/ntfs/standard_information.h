#pragma once
// The $STANDARD_INFORMATION attribute: only the creation time is read.

#include <cstdint>
#include <span>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

// The $STANDARD_INFORMATION value: offsets from its first byte.
namespace standard_information_value {
constexpr std::uint64_t kCreationTime = 0;  // four 64-bit FILETIMEs
constexpr std::uint64_t kChangeTime = 8;
constexpr std::uint64_t kRecordChangeTime = 16;
constexpr std::uint64_t kAccessTime = 24;
constexpr std::uint64_t kFlags = 32;          // 32-bit file attributes
constexpr std::uint64_t kShortestValue = 48;  // the NTFS 1.2 value; NTFS 3 adds 24 bytes
static_assert(kCreationTime + 8 == kChangeTime && kChangeTime + 8 == kRecordChangeTime &&
                  kRecordChangeTime + 8 == kAccessTime && kAccessTime + 8 == kFlags,
              "four FILETIMEs, then the file attributes");
}  // namespace standard_information_value

// Offsets from the attribute's first byte: the value follows the 24-byte
// resident header.
namespace standard_information_field {
constexpr ImagePos kCreationTime = 24 + standard_information_value::kCreationTime;
}  // namespace standard_information_field

// The creation time as a FILETIME (100 ns units since 1601-01-01 UTC), bit-exact:
// both 32-bit halves keep their patterns, also when a half has its top bit set.
[[nodiscard]] inline std::uint64_t ReadCreationTime(std::span<const std::uint8_t> image,
                                                    ImagePos std_info_at) {
  return LoadU64(image, std_info_at + standard_information_field::kCreationTime);
}

}  // namespace kelvara::engine
