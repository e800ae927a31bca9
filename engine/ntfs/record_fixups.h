#pragma once
// The update-sequence fix-up of an MFT record or an index block: NTFS stores
// the last two bytes of every 512-byte stride in an array in the header and
// writes the sequence number in their place, so a torn write shows.

#include <cstdint>
#include <span>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

// The fix-up protects the last two bytes of every 512 bytes of a record,
// whatever the volume's sector size: a 4 KiB record has 8 strides and an
// update sequence of 9 entries.
constexpr std::uint64_t kFixupStride = 512;

// Restores the two bytes at the end of each 512-byte stride of the record of
// record_size bytes at p from the update sequence array. The sequence number
// is not compared (no record is refused for a torn write). Entries whose
// source or target lies beyond the record are not applied, and nothing is
// written when the record does not lie wholly inside the image. Applying it
// twice gives the same bytes as applying it once.
void ApplyFixups(std::span<std::uint8_t> image, ImagePos p, std::uint64_t record_size);

}  // namespace kelvara::engine
