#pragma once
// The byte ranges of a volume that the file system on it today has allocated,
// kept as sorted, merged extents: a bitmap of clusters would take 512 MiB for
// a 2 TiB volume of 512-byte clusters, while the extents of a used volume are
// few. Offsets count from the volume's first byte.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvara::engine {

// [start, end) moved by shift bytes and cut to [0, limit]; start == end when
// nothing of it is left. start and end are at least 0.
struct MovedRange {
  std::int64_t Start = 0;
  std::int64_t End = 0;
};
[[nodiscard]] MovedRange MoveWithin(std::int64_t start, std::int64_t end, std::int64_t shift,
                                    std::int64_t limit);

class AllocationRanges {
 public:
  // Adds [start, start + length); a negative start or an empty length adds
  // nothing, and a range reaching past INT64_MAX is cut there. Seal must be
  // called again before the next query.
  void Add(std::int64_t start, std::int64_t length);
  // Adds one range of unit_bytes at origin + i x unit_bytes for every set bit
  // i below bit_count of bitmap (bit i in byte i / 8, least significant bit
  // first), counting from first_bit: the cluster bitmaps of NTFS and exFAT.
  void AddSetBits(std::span<const std::uint8_t> bitmap, std::int64_t first_bit,
                  std::int64_t bit_count, std::int64_t origin, std::int64_t unit_bytes);
  // Adds the ranges of other moved by shift bytes (the ranges of another file
  // system, from where it begins on the volume), the parts before byte 0 and
  // from byte limit on left out.
  void AddShifted(const AllocationRanges& other, std::int64_t shift, std::int64_t limit);
  // Sorts and merges the ranges added.
  void Seal();
  // How many bytes of [start, start + length) lie in ranges added (after Seal).
  [[nodiscard]] std::int64_t InUseBytes(std::int64_t start, std::int64_t length) const;
  [[nodiscard]] std::size_t Count() const { return ranges_.size(); }

 private:
  struct Range {
    std::int64_t Start = 0;
    std::int64_t End = 0;  // one past the last byte
  };
  std::vector<Range> ranges_;
};

}  // namespace kelvara::engine
