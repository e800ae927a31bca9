#pragma once
// Where each record number lies in the MFT image, for following a file's
// attribute list to its extension records. Built on first use for an image
// (one pass over the record headers), so scans of files without attribute
// lists never pay for it.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

class RecordIndex {
 public:
  // The image positions of the records of record_size bytes numbered number
  // (an old and a new file system may both hold one), in image order. The
  // index is rebuilt when image, image_size or record_size differ from the
  // last call's.
  [[nodiscard]] std::vector<ImagePos> Find(std::span<const std::uint8_t> image,
                                           std::int64_t image_size, std::uint64_t record_size,
                                           std::uint64_t number);

  void Clear();

 private:
  void Build(std::span<const std::uint8_t> image, std::int64_t image_size,
             std::uint64_t record_size);

  // (record number, image position / record size), sorted.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries_;
  const std::uint8_t* built_for_ = nullptr;
  std::int64_t built_size_ = -1;
  std::uint64_t built_record_size_ = 0;
};

}  // namespace kelvara::engine
