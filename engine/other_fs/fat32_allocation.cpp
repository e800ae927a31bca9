/*
 * Builds the in-use map of a FAT32 volume from its boot sector and first FAT. The boot sector's
 * fields are checked first, because the later offsets derive from them; the FAT is then read a
 * chunk at a time and each cluster with a nonzero entry is added to InUse. An early return drops
 * the partial map, so the caller gets either a complete one or an unknown result with its reason.
 */
#include "engine/other_fs/fat32_allocation.h"

#include <algorithm>
#include <vector>

#include "engine/base/checked_math.h"
#include "engine/base/image_bytes.h"

namespace kelvara::engine {
namespace {

constexpr std::int64_t kFirstCluster = 2;
constexpr std::int64_t kEntryBytes = 4;

TodayAllocation Unknown(std::string reason) {
  return UnknownAllocation("FAT32", std::move(reason));
}

}  // namespace

TodayAllocation ReadFat32Allocation(const Volume& session, std::span<const std::uint8_t> head,
                                    WorkObserver& observer) {
  if (head.size() < 512) {
    return Unknown("today's FAT32 boot sector could not be read");
  }
  const std::int64_t sector_bytes = LoadU16(head, fat32_field::kBytesPerSector);
  const std::int64_t per_cluster = head[fat32_field::kSectorsPerCluster];
  const std::int64_t reserved = LoadU16(head, fat32_field::kReservedSectors);
  const std::int64_t fats = head[fat32_field::kFatCount];
  const std::int64_t total16 = LoadU16(head, fat32_field::kTotalSectors16);
  const std::int64_t total =
      total16 != 0 ? total16
                   : static_cast<std::int64_t>(LoadU32(head, fat32_field::kTotalSectors32));
  const auto fat_sectors = static_cast<std::int64_t>(LoadU32(head, fat32_field::kFatSectors32));
  const std::int64_t data_sector = reserved + fats * fat_sectors;
  if (!IsPowerOfTwo(sector_bytes) || sector_bytes < 512 || sector_bytes > 4096 ||
      !IsPowerOfTwo(per_cluster) || reserved < 1 || fats < 1 || fat_sectors < 1 ||
      data_sector >= total) {
    return Unknown("today's FAT32 boot sector states no usable layout");
  }
  const std::int64_t cluster_bytes = sector_bytes * per_cluster;
  const std::int64_t data_start = data_sector * sector_bytes;
  // The smaller of what the data area holds and what the FAT has entries for. With 100000 sectors
  // of 512 bytes, data from sector 2032, 8 sectors a cluster and a 1000-sector FAT, that is
  // min(12246, 127998) = 12246.
  const std::int64_t clusters = std::min((total - data_sector) / per_cluster,
                                         fat_sectors * sector_bytes / kEntryBytes - kFirstCluster);

  TodayAllocation today;
  today.FileSystem = "FAT32";
  today.Bytes = total * sector_bytes;
  today.InUse.Add(0, data_start);
  const std::int64_t fat_start = reserved * sector_bytes;
  const std::int64_t entries = kFirstCluster + clusters;
  const std::int64_t per_chunk = kAllocationChunkBytes / kEntryBytes;
  std::vector<std::uint8_t> chunk;
  for (std::int64_t first = 0; first < entries; first += per_chunk) {
    observer.ProcessMessages();
    // Read once per chunk, after the messages have run, so a stop they bring takes effect before
    // the next read.
    if (!session.ScanRunning) {
      return Unknown(std::string(kAllocationStopped));
    }
    const std::int64_t count = std::min(per_chunk, entries - first);
    chunk.assign(static_cast<std::size_t>(count * kEntryBytes), 0);
    if (!ReadVolumeBytes(session, fat_start + first * kEntryBytes, chunk)) {
      return Unknown("today's FAT could not be read");
    }
    const std::span<const std::uint8_t> bytes(chunk);
    // Entries 0 and 1 stand for no cluster, so the first chunk starts at 2 and later ones at 0.
    // Entry 5 maps to data_start plus 3 clusters.
    for (std::int64_t i = std::max<std::int64_t>(0, kFirstCluster - first); i < count; ++i) {
      if ((LoadU32(bytes, static_cast<std::uint64_t>(i * kEntryBytes)) & kFat32EntryMask) != 0) {
        today.InUse.Add(data_start + (first + i - kFirstCluster) * cluster_bytes, cluster_bytes);
      }
    }
  }
  today.Known = true;
  return today;
}

}  // namespace kelvara::engine
