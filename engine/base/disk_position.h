#pragma once
// Positions on the volume, each in its own unit: a cluster number (an LCN, as
// run lists and the boot sector give it), a sector number and a byte offset.
// They do not mix: an LCN passed where a sector is wanted does not compile,
// and the conversions between units multiply with an overflow check, because
// the numbers come from records and boot sectors that may be damaged.

#include <compare>
#include <cstdint>
#include <optional>

#include "engine/base/checked_math.h"

namespace kelvara::engine {

// A 64-bit position in the unit Tag names.
template <typename Tag>
class DiskPosition {
 public:
  constexpr DiskPosition() = default;
  constexpr explicit DiskPosition(std::int64_t value) : value_(value) {}
  [[nodiscard]] constexpr std::int64_t Value() const { return value_; }
  constexpr auto operator<=>(const DiskPosition&) const = default;

  // The position count units further on, or nothing past the 64-bit range.
  [[nodiscard]] constexpr std::optional<DiskPosition> Plus(std::int64_t count) const {
    const std::optional<std::int64_t> sum = CheckedAdd(value_, count);
    return sum ? std::optional<DiskPosition>(DiskPosition(*sum)) : std::nullopt;
  }

 private:
  std::int64_t value_ = 0;
};

struct ClusterUnit;
struct SectorUnit;
struct ByteUnit;
using ClusterNumber = DiskPosition<ClusterUnit>;  // a logical cluster number (LCN)
using SectorNumber = DiskPosition<SectorUnit>;
using ByteOffset = DiskPosition<ByteUnit>;

// The first sector of a cluster: cluster x sectors_per_cluster, or nothing
// when the product does not fit in 64 bits.
[[nodiscard]] constexpr std::optional<SectorNumber> FirstSectorOf(
    ClusterNumber cluster, std::int64_t sectors_per_cluster) {
  const std::optional<std::int64_t> sector = CheckedMul(cluster.Value(), sectors_per_cluster);
  return sector ? std::optional<SectorNumber>(SectorNumber(*sector)) : std::nullopt;
}

// The first byte of a sector: sector x bytes_per_sector, or nothing when the
// product does not fit in 64 bits.
[[nodiscard]] constexpr std::optional<ByteOffset> FirstByteOf(SectorNumber sector,
                                                              std::int64_t bytes_per_sector) {
  const std::optional<std::int64_t> byte = CheckedMul(sector.Value(), bytes_per_sector);
  return byte ? std::optional<ByteOffset>(ByteOffset(*byte)) : std::nullopt;
}

// The first byte of a cluster through its first sector.
[[nodiscard]] constexpr std::optional<ByteOffset> FirstByteOf(ClusterNumber cluster,
                                                              std::int64_t sectors_per_cluster,
                                                              std::int64_t bytes_per_sector) {
  const std::optional<SectorNumber> sector = FirstSectorOf(cluster, sectors_per_cluster);
  return sector ? FirstByteOf(*sector, bytes_per_sector) : std::nullopt;
}

}  // namespace kelvara::engine
