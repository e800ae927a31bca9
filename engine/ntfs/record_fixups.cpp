#include "engine/ntfs/record_fixups.h"

#include "engine/ntfs/mft_record_header.h"

namespace kelvara::engine {

void ApplyFixups(std::span<std::uint8_t> image, ImagePos p, std::uint64_t record_size) {
  if (!InBounds(image, p, record_size)) {
    return;
  }
  const std::uint64_t array_offset = LoadU16(image, p + record_header::kUpdateSequenceOffset);
  const std::uint64_t entries = LoadU16(image, p + record_header::kUpdateSequenceCount);
  // The array lies in the record's header, before the first sector's last
  // two bytes. One that reaches them would overlap the places it restores:
  // such a record is damaged, and fixing it up would make its bytes depend on
  // how often that was done. It is left as it is.
  if (array_offset + 2 * entries > kFixupStride - 2) {
    return;
  }
  for (std::uint64_t i = 1; i < entries; ++i) {
    const std::uint64_t target = kFixupStride * i - 2;
    const std::uint64_t source = array_offset + 2 * i;
    if (target + 2 > record_size || source + 2 > record_size) {
      // Both grow with i: no later entry lies inside the record either.
      break;
    }
    image[p + target] = image[p + source];
    image[p + target + 1] = image[p + source + 1];
  }
}

}  // namespace kelvara::engine
