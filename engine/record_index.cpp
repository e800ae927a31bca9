/*
 * Looks up records of an image by their stored number, through a sorted list of number and slot
 * pairs. Find builds the list on first use and again when the image's address or size differs.
 * Contents changed in place go unnoticed, so Clear must come before the next Find.
 */
#include "engine/record_index.h"

#include <algorithm>

#include "engine/mft_record.h"

namespace kelvara::engine {
namespace {
constexpr std::uint8_t kSignature0 = 0x46;  // "F"
constexpr std::uint8_t kSignature1 = 0x49;  // "I"
}  // namespace

void RecordIndex::Clear() {
  entries_.clear();
  built_for_ = nullptr;
  built_size_ = -1;
}

void RecordIndex::Build(std::span<const std::uint8_t> image, std::int64_t image_size) {
  entries_.clear();
  const auto records =
      static_cast<std::uint64_t>(std::max<std::int64_t>(image_size, 0)) / kRecordSize;
  for (std::uint64_t i = 0; i < records; ++i) {
    const ImagePos p = i * kRecordSize;
    if (!InBounds(image, p, kRecordSize)) {
      break;
    }
    if (image[p] == kSignature0 && image[p + 1] == kSignature1) {
      entries_.emplace_back(LoadU32(image, p + record_field::kRecordNumber),
                            static_cast<std::uint32_t>(i));
    }
  }
  // Find's binary search needs this order; equal numbers sort by slot, so positions come out
  // ascending.
  std::sort(entries_.begin(), entries_.end());
  built_for_ = image.data();
  built_size_ = image_size;
}

std::vector<ImagePos> RecordIndex::Find(std::span<const std::uint8_t> image,
                                        std::int64_t image_size, std::uint64_t number) {
  if (built_for_ != image.data() || built_size_ != image_size) {
    Build(image, image_size);
  }
  std::vector<ImagePos> positions;
  if (number > UINT32_MAX) {
    return positions;
  }
  // Slot 0 is the lowest, so the search lands on the number's first pair: among (5,2), (5,9),
  // (7,1), number 5 yields slots 2 and 9.
  const auto low = std::lower_bound(entries_.begin(), entries_.end(),
                                    std::make_pair(static_cast<std::uint32_t>(number), 0u));
  for (auto it = low; it != entries_.end() && it->first == number; ++it) {
    positions.push_back(std::uint64_t{it->second} * kRecordSize);
  }
  return positions;
}

}  // namespace kelvara::engine
