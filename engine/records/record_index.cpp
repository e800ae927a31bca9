#include "engine/records/record_index.h"

#include <algorithm>

#include "engine/ntfs/mft_record_header.h"
#include "engine/records/mft_record.h"

namespace kelvara::engine {
void RecordIndex::Clear() {
  entries_.clear();
  built_for_ = nullptr;
  built_size_ = -1;
  built_record_size_ = 0;
}

void RecordIndex::Build(std::span<const std::uint8_t> image, std::int64_t image_size,
                        std::uint64_t record_size) {
  entries_.clear();
  const auto records =
      static_cast<std::uint64_t>(std::max<std::int64_t>(image_size, 0)) / record_size;
  for (std::uint64_t i = 0; i < records; ++i) {
    const ImagePos p = i * record_size;
    if (!InBounds(image, p, record_size)) {
      break;
    }
    if (HasScanSignature(image.subspan(static_cast<std::size_t>(p), record_size))) {
      entries_.emplace_back(LoadU32(image, p + record_field::kRecordNumber),
                            static_cast<std::uint32_t>(i));
    }
  }
  std::sort(entries_.begin(), entries_.end());
  built_for_ = image.data();
  built_size_ = image_size;
  built_record_size_ = record_size;
}

std::vector<ImagePos> RecordIndex::Find(std::span<const std::uint8_t> image,
                                        std::int64_t image_size, std::uint64_t record_size,
                                        std::uint64_t number) {
  std::vector<ImagePos> positions;
  if (record_size == 0) {
    return positions;
  }
  if (built_for_ != image.data() || built_size_ != image_size ||
      built_record_size_ != record_size) {
    Build(image, image_size, record_size);
  }
  if (number > UINT32_MAX) {
    return positions;
  }
  const auto low = std::lower_bound(entries_.begin(), entries_.end(),
                                    std::make_pair(static_cast<std::uint32_t>(number), 0u));
  for (auto it = low; it != entries_.end() && it->first == number; ++it) {
    positions.push_back(std::uint64_t{it->second} * record_size);
  }
  return positions;
}

}  // namespace kelvara::engine
