#pragma once
// Positions in the MFT image and the bounded little-endian loads that readers
// of the record format use instead of indexing the buffer: a byte that lies
// beyond the buffer reads as zero, so a damaged offset can never read outside it.

#include <cstdint>
#include <span>

#include "platform/little_endian.h"

namespace kelvara::engine {

// A byte position in the MFT image (or inside a record's buffer).
using ImagePos = std::uint64_t;

// The loads themselves are shared with the other on-disk readers.
using platform::LoadFixedLE;
using platform::LoadI64;
using platform::LoadLE;
using platform::LoadU16;
using platform::LoadU32;
using platform::LoadU64;
using platform::LoadU8;

// True when the count bytes at pos lie wholly inside the buffer.
[[nodiscard]] inline bool InBounds(std::span<const std::uint8_t> bytes, ImagePos pos,
                                   std::uint64_t count) {
  return pos <= bytes.size() && count <= bytes.size() - pos;
}

}  // namespace kelvara::engine
