#pragma once
// The $STANDARD_INFORMATION attribute: only the creation time is read.

#include <cstdint>
#include <span>

#include "engine/image_bytes.h"

namespace kelvara::engine {

namespace standard_information_field {
constexpr ImagePos kCreationTime = 24;  // 64-bit FILETIME, from the attribute's first byte
}  // namespace standard_information_field

// The creation time as a FILETIME (100 ns units since 1601-01-01 UTC), bit-exact:
// both 32-bit halves keep their patterns, also when a half has its top bit set.
[[nodiscard]] inline std::uint64_t ReadCreationTime(std::span<const std::uint8_t> image,
                                                    ImagePos std_info_at) {
  return LoadU64(image, std_info_at + standard_information_field::kCreationTime);
}

}  // namespace kelvara::engine
