#pragma once
// The sizes of a non-resident $DATA attribute held against the volume. A
// record whose header was damaged (a flipped resident flag makes the bytes of
// a resident value read as sizes, a changed byte in a size field) can claim
// any size up to 2^63 - 1 bytes: listed as it stands it reads as a file of
// exabytes, and restored it fills the destination. What NTFS writes always
// has its real size within its allocated size, and the allocated size of a
// file that is neither sparse nor compressed within the volume (every
// allocated cluster is a cluster of the volume).

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/volume_geometry.h"
#include "engine/ntfs/data_runs.h"

namespace kelvara::engine {

// The most clusters one file of NTFS maps: its cluster numbers within a file
// are used as 32-bit numbers by the driver that writes the volumes, whose
// largest file is 2^32 clusters less one compression unit (16 TiB less
// 64 KiB on 4 KiB clusters). A sparse or compressed file may map more
// clusters than its volume has (holes take none), never more than this.
inline constexpr std::int64_t kLargestFileClusters = std::int64_t{1} << 32;

struct BoundedSizes {
  std::int64_t Size = 0;               // the real size, at most Allocated (a negative one kept)
  std::int64_t Allocated = 0;          // the allocated size, at most what the file can hold
  bool SizeBeyondAllocated = false;    // the real size passed the allocated size
  bool AllocatedBeyondVolume = false;  // the allocated size was negative or passed
                                       // what the file can hold on this volume
  [[nodiscard]] bool Damaged() const { return SizeBeyondAllocated || AllocatedBeyondVolume; }
};

// True when the attribute's flags mark its data sparse or compressed: it may
// map more clusters than it stores.
[[nodiscard]] bool IsSparseOrCompressed(std::span<const std::uint8_t> attribute);

// The most bytes the data of one file can span on the volume of geometry:
// the volume's size for plain data, kLargestFileClusters of its clusters for
// sparse or compressed data. INT64_MAX when the geometry tells neither.
[[nodiscard]] std::int64_t LargestFileBytes(const VolumeGeometry& geometry, bool sparse);

// The sizes of the non-resident attribute whose whole bytes (header checked
// by the attribute cursor) are given, from the first piece of its data.
[[nodiscard]] BoundedSizes BoundDataSizes(std::span<const std::uint8_t> attribute,
                                          const VolumeGeometry& geometry);

// The bytes a restore can write of runs (recovery/run_check.h holds the same
// rule): runs of no positive length add nothing; the clusters on the volume
// add up to at most the volume's cluster count (the run that passes it is
// cut, and none after it counts); holes add their length; the run that
// carries the file past kLargestFileClusters, or past a 64-bit byte count,
// and every run after it, add nothing. 0 without a cluster size.
[[nodiscard]] std::int64_t MappedBytes(const std::vector<DataRun>& runs,
                                       const VolumeGeometry& geometry);

}  // namespace kelvara::engine
