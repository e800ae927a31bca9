/*
 * Works out which bytes of an exFAT volume are in use today from the volume's own allocation
 * bitmap. The boot sector gives the sector and cluster sizes and the place of the heap and the
 * root directory; the root directory leads to the bitmap, which is turned into ranges in use.
 * Sizes and cluster numbers are checked before a read relies on them, and a failure returns an
 * unknown result with its reason, not partial ranges.
 */
#include "engine/exfat_allocation.h"

#include <algorithm>
#include <vector>

#include "engine/image_bytes.h"

namespace kelvara::engine {
namespace {

// exFAT sectors are 512 to 4096 bytes, clusters at most 32 MiB.
constexpr unsigned kMinSectorShift = 9;
constexpr unsigned kMaxSectorShift = 12;
constexpr unsigned kMaxClusterShift = 25;
// The first cluster of the heap.
constexpr std::int64_t kFirstCluster = 2;

TodayAllocation Unknown(std::string reason) {
  return UnknownAllocation("exFAT", std::move(reason));
}

}  // namespace

TodayAllocation ReadExfatAllocation(const ScanSession& session, std::span<const std::uint8_t> head,
                                    ScanObserver& observer) {
  if (head.size() < 512) {
    return Unknown("today's exFAT boot sector could not be read");
  }
  const unsigned sector_shift = head[exfat_field::kBytesPerSectorShift];
  const unsigned cluster_shift = head[exfat_field::kSectorsPerClusterShift];
  // Checked before the shifts below: shifts of 9 and 3 give 512-byte sectors and 4096-byte
  // clusters. The cap of 25 also keeps a 32-bit cluster number times the cluster size under 2^57,
  // within a signed 64-bit value, and the directory buffer at 32 MiB or less.
  if (sector_shift < kMinSectorShift || sector_shift > kMaxSectorShift ||
      sector_shift + cluster_shift > kMaxClusterShift) {
    return Unknown("today's exFAT boot sector states no usable sector and cluster size");
  }
  const std::int64_t sector_bytes = std::int64_t{1} << sector_shift;
  const std::int64_t cluster_bytes = sector_bytes << cluster_shift;
  const auto heap =
      static_cast<std::int64_t>(LoadU32(head, exfat_field::kClusterHeapOffset)) * sector_bytes;
  const auto clusters = static_cast<std::int64_t>(LoadU32(head, exfat_field::kClusterCount));
  const auto root = static_cast<std::int64_t>(LoadU32(head, exfat_field::kRootCluster));
  const bool second = (LoadU16(head, exfat_field::kVolumeFlags) & 1U) != 0;
  // Cluster numbers start at 2, so a heap of 100 clusters has numbers 2 to 101.
  if (heap <= 0 || clusters <= 0 || root < kFirstCluster || root >= kFirstCluster + clusters) {
    return Unknown("today's exFAT boot sector states no usable cluster heap");
  }
  auto cluster_at = [&](std::int64_t cluster) {
    return heap + (cluster - kFirstCluster) * cluster_bytes;
  };

  // The bitmap's entry lies among the root directory's first entries.
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(cluster_bytes));
  if (!ReadVolumeBytes(session, cluster_at(root), directory)) {
    return Unknown("today's exFAT root directory could not be read");
  }
  std::int64_t bitmap_cluster = 0;
  std::uint64_t bitmap_length = 0;
  for (std::size_t at = 0; at + kExfatEntryBytes <= directory.size(); at += kExfatEntryBytes) {
    const std::uint8_t type = directory[at];
    if (type == 0) {
      break;  // the end of the directory
    }
    // A volume may have two bitmaps. Bit 0 of the entry's flags tells which one it describes, and
    // it must match the one the volume flags name as active.
    if (type == kExfatBitmapEntry && ((directory[at + 1] & 1U) != 0) == second) {
      bitmap_cluster = LoadU32(std::span<const std::uint8_t>(directory), at + 20);
      bitmap_length = LoadU64(std::span<const std::uint8_t>(directory), at + 24);
      break;
    }
  }
  // One bit per cluster, rounded up to whole bytes: 1001 clusters need 126. When no entry matched,
  // the bitmap cluster is still 0 and fails the range test below.
  const std::int64_t bitmap_bytes = (clusters + 7) / 8;
  if (bitmap_cluster < kFirstCluster || bitmap_cluster >= kFirstCluster + clusters ||
      bitmap_length < static_cast<std::uint64_t>(bitmap_bytes)) {
    return Unknown("today's exFAT allocation bitmap was not found in its root directory");
  }

  TodayAllocation today;
  today.FileSystem = "exFAT";
  // The boot regions and the FAT lie before the heap.
  today.InUse.Add(0, heap);
  // The bitmap lies in consecutive clusters from its first one.
  const BitmapRead read = AddClusterBitmap(
      session, observer, clusters, heap, cluster_bytes,
      [&](std::int64_t at, std::span<std::uint8_t> chunk) {
        return ReadVolumeBytes(session, cluster_at(bitmap_cluster) + at, chunk);
      },
      today.InUse);
  if (read != BitmapRead::Read) {
    return Unknown(read == BitmapRead::Stopped
                       ? std::string(kAllocationStopped)
                       : "today's exFAT allocation bitmap could not be read");
  }
  // Set only once the whole bitmap has been read.
  today.Known = true;
  return today;
}

}  // namespace kelvara::engine
