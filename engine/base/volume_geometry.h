#pragma once
// The geometry of the selected volume as the last boot-sector probe found it.
// Sector and cluster counts and numbers are 64-bit: today's disks have more
// than 2^31 sectors, and a byte offset on them passes 2^32 many times over.

#include <cstdint>
#include <optional>

#include "engine/base/checked_math.h"
#include "engine/base/disk_position.h"

namespace kelvara::engine {

// The record size of a volume whose boot sector does not state one.
inline constexpr std::int64_t kDefaultBytesPerRecord = 1024;

struct VolumeGeometry {
  std::int64_t BytesPerSector = 0;
  std::int64_t SectorPerCluster = 0;
  std::int64_t BytesPerCluster = 0;
  std::int64_t SectorCount = 0;
  std::int64_t ClusterCount = 0;
  ClusterNumber MFTStart;  // the cluster the boot sector names for the MFT
  // Size of one MFT record: 1024 bytes on most volumes, 4096 on disks with
  // 4096-byte sectors. Every walk of the MFT image steps by it.
  std::int64_t BytesPerRecord = kDefaultBytesPerRecord;
  // The volume's first byte inside its source: 0 but where no boot sector
  // survives and the old records placed the volume further in. Every read of
  // a sector is shifted by it.
  ByteOffset StartByte;
};

// The volume's size in bytes (SectorCount x BytesPerSector); nothing when the
// geometry gives a negative count, sectors of no size, or a size past 64 bits.
[[nodiscard]] inline std::optional<std::int64_t> VolumeByteCount(const VolumeGeometry& g) {
  if (g.SectorCount < 0 || g.BytesPerSector <= 0) {
    return std::nullopt;
  }
  return CheckedMul(g.SectorCount, g.BytesPerSector);
}

}  // namespace kelvara::engine
