/*
 * Decodes the size fields of an NTFS boot sector, judges whether together they describe a possible
 * volume, and works out where a backup in the middle of the volume may lie. GeometryFault reports
 * the first fault it meets as text, and IsMiddleBackupBootSector accepts a sector only when that
 * text is empty. MiddleBackupPlaces supplies candidate byte offsets from the volume size alone;
 * IsMiddleBackupBootSector then tests a sector against the offset it was read from.
 */
#include "engine/ntfs/boot_sector.h"

#include <algorithm>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

std::uint64_t EightByteField(std::span<const std::uint8_t, kEightByteFieldSize> field) {
  return LoadU64(field, 0);
}

// Values up to 128 are plain counts; larger ones are negative powers of two in a byte. For
// example, 244 gives a shift of 256 - 244 = 12, or 4096 sectors, if the shift limit allows it.
std::optional<std::int32_t> DecodeSectorsPerCluster(std::uint8_t value) {
  constexpr std::uint8_t kLargestPlainCount = 128;
  constexpr int kNegativeBase = 256;
  if (value == 0) {
    return std::nullopt;
  }
  if (value <= kLargestPlainCount) {
    return value;
  }
  const int shift = kNegativeBase - value;
  // Tested before shifting: 129 would ask for a shift of 127, which a 32-bit integer cannot take.
  if (shift > kMaxSectorsPerClusterShift) {
    return std::nullopt;
  }
  return std::int32_t{1} << shift;
}

// A positive byte counts clusters, a negative one is a power of two in bytes: 0xF6 is -10, so 1024
// bytes whatever the cluster size. The result may still be no valid record size; GeometryFault
// checks that.
std::optional<std::int64_t> DecodeRecordSizeByte(std::uint8_t value, std::int64_t cluster_bytes) {
  constexpr int kLargestShift = 30;
  const auto signed_value = static_cast<std::int8_t>(value);
  if (signed_value == 0 || cluster_bytes <= 0) {
    return std::nullopt;
  }
  if (signed_value > 0) {
    return signed_value * cluster_bytes;
  }
  const int shift = -signed_value;
  if (shift > kLargestShift) {
    return std::nullopt;
  }
  return std::int64_t{1} << shift;
}

// The order matters: each check relies on values the earlier ones accepted, and the divisions
// further down need a sector size and a cluster size that are not zero.
std::string GeometryFault(std::uint16_t bytes_per_sector, std::uint8_t sectors_per_cluster_byte,
                          std::uint64_t total_sectors, std::uint64_t mft_cluster,
                          std::uint8_t clusters_per_record_byte) {
  const std::int64_t sector_bytes = bytes_per_sector;
  // Clearing the lowest set bit leaves 0 only for a power of two: 512 & 511 is 0, but 768 & 767 is
  // 512.
  if (sector_bytes < kMinBytesPerSector || sector_bytes > kMaxBytesPerSector ||
      (sector_bytes & (sector_bytes - 1)) != 0) {
    return "the boot sector states " + std::to_string(sector_bytes) +
           " bytes per sector; NTFS sectors are a power of two from 256 to 4096 bytes";
  }
  const auto sectors_per_cluster = DecodeSectorsPerCluster(sectors_per_cluster_byte);
  if (!sectors_per_cluster) {
    return "the boot sector's sectors-per-cluster byte " +
           std::to_string(sectors_per_cluster_byte) + " gives no cluster size";
  }
  const std::int64_t cluster_bytes = *sectors_per_cluster * sector_bytes;
  if (cluster_bytes > kMaxBytesPerCluster) {
    return "the boot sector states clusters of " + std::to_string(cluster_bytes) +
           " bytes; NTFS clusters are at most 2 MiB";
  }
  const auto record_bytes = DecodeRecordSizeByte(clusters_per_record_byte, cluster_bytes);
  if (!record_bytes || *record_bytes < kMinBytesPerRecord || *record_bytes > kMaxBytesPerRecord ||
      (*record_bytes & (*record_bytes - 1)) != 0) {
    return "the boot sector's clusters-per-record byte " +
           std::to_string(clusters_per_record_byte) + " gives " +
           (record_bytes ? "records of " + std::to_string(*record_bytes) + " bytes"
                         : std::string("no record size")) +
           "; NTFS records are 1, 2 or 4 KiB";
  }
  if (total_sectors == 0) {
    return "the boot sector states a volume of 0 sectors";
  }
  // The limit is divided instead of multiplying the stated count, whose product could overflow 64
  // bits.
  if (total_sectors > static_cast<std::uint64_t>(kMaxVolumeBytes / sector_bytes)) {
    return "the boot sector states " + std::to_string(total_sectors) +
           " sectors, more than any disk holds";
  }
  // A partial cluster at the end is dropped: 1003 sectors at 8 per cluster give 125 clusters, so
  // 124 is the highest MFT cluster accepted.
  const std::uint64_t clusters = total_sectors / static_cast<std::uint64_t>(*sectors_per_cluster);
  if (mft_cluster == 0) {
    return "the boot sector states no MFT cluster (0)";
  }
  if (mft_cluster >= clusters) {
    // A start with the top bit set is a negative cluster number as Windows reads it.
    return static_cast<std::int64_t>(mft_cluster) < 0
               ? "the boot sector's MFT cluster " +
                     std::to_string(static_cast<std::int64_t>(mft_cluster)) + " lies below 0"
               : "the boot sector's MFT cluster " + std::to_string(mft_cluster) +
                     " lies past the volume's last cluster (" + std::to_string(clusters) +
                     " clusters)";
  }
  return "";
}

std::string GeometryFault(const BootSector& boot) {
  return GeometryFault(boot.BytesPerSector, boot.SectorsPerClusterByte, boot.TotalSectors,
                       boot.MftCluster, boot.ClustersPerRecordByte);
}

// Uses the largest unit that divides evenly, so nothing is rounded: 65536 gives "64 KiB", 1536
// stays "1536 B".
std::string ClusterSizeText(std::int64_t bytes) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = kKiB * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  if (bytes >= kKiB && bytes % kKiB == 0) {
    return std::to_string(bytes / kKiB) + " KiB";
  }
  return std::to_string(bytes) + " B";
}

// The sector size is not known here, so each candidate size is tried, with the stated total either
// equal to the volume's sectors or one less. For 512000 bytes, 512-byte sectors give 999 / 2 = 499
// and 1000 / 2 = 500, so offsets 255488 and 256000. With 4096-byte sectors, 124 and 125 both halve
// to 62, and the duplicate is left out.
std::vector<std::uint64_t> MiddleBackupPlaces(std::uint64_t volume_bytes) {
  std::vector<std::uint64_t> places;
  for (std::int64_t size = kMinBytesPerSector * 2; size <= kMaxBytesPerSector; size *= 2) {
    const auto sector = static_cast<std::uint64_t>(size);
    const std::uint64_t sectors = volume_bytes / sector;
    // With 0 sectors the subtraction below would wrap around; with 1 the only place would be
    // offset 0, the volume's first sector.
    if (sectors < 2) {
      continue;
    }
    for (const std::uint64_t stated : {sectors - 1, sectors}) {
      const std::uint64_t at = stated / 2 * sector;
      if (std::find(places.begin(), places.end(), at) == places.end()) {
        places.push_back(at);
      }
    }
  }
  return places;
}

bool IsMiddleBackupBootSector(std::span<const std::uint8_t> sector, std::uint64_t at) {
  if (sector.size() < static_cast<std::size_t>(kProbeReadStep) || !HasNtfsBootMarks(sector)) {
    return false;
  }
  const BootSector boot = ReadBootSector(sector);
  // The geometry test must come first: it rules out a sector size of 0, by which the next two
  // terms divide. A copy stating 999 sectors of 512 bytes matches only at offset 255488.
  return GeometryFault(boot).empty() && at % boot.BytesPerSector == 0 &&
         at / boot.BytesPerSector == boot.TotalSectors / 2;
}

}  // namespace kelvara::engine
