#include "engine/other_fs/exfat_allocation.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {
namespace {

// exFAT sectors are 512 to 4096 bytes, clusters at most 32 MiB.
constexpr unsigned kMinSectorShift = 9;
constexpr unsigned kMaxSectorShift = 12;
constexpr unsigned kMaxClusterShift = 25;
// The first cluster of the heap.
constexpr std::int64_t kFirstCluster = 2;
constexpr std::int64_t kFatEntryBytes = 4;
// FAT entries from this one on end a chain; 0xFFFFFFF7 marks a bad cluster.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFF8;
// A directory holds at most 256 MiB of entries: the root's chain is followed
// no further, whatever its FAT says (a chain that circles ends there too).
constexpr std::int64_t kMaxDirectoryBytes = std::int64_t{256} << 20;
// The FAT is read this many bytes at a time while chains are followed.
constexpr std::int64_t kFatWindowBytes = std::int64_t{64} << 10;

TodayAllocation Unknown(std::string reason) {
  return UnknownAllocation("exFAT", std::move(reason));
}

// The entries of the FAT in use (the first, or the second when the volume's
// flags make it active), read a window at a time.
class FatEntries {
 public:
  FatEntries(const Volume& session, std::int64_t at, std::int64_t bytes)
      : session_(session), at_(at), bytes_(bytes) {}

  // The entry of cluster, or nothing when it lies past the FAT or cannot be read.
  std::optional<std::uint32_t> Of(std::int64_t cluster) {
    const std::int64_t offset = cluster * kFatEntryBytes;
    if (cluster < 0 || offset + kFatEntryBytes > bytes_) {
      return std::nullopt;
    }
    if (window_.empty() || offset < window_at_ ||
        offset + kFatEntryBytes > window_at_ + static_cast<std::int64_t>(window_.size())) {
      window_at_ = offset - offset % kFatWindowBytes;
      window_.assign(static_cast<std::size_t>(std::min(kFatWindowBytes, bytes_ - window_at_)), 0);
      if (!ReadVolumeBytes(session_, at_ + window_at_, window_)) {
        window_.clear();
        return std::nullopt;
      }
    }
    return LoadU32(std::span<const std::uint8_t>(window_),
                   static_cast<std::uint64_t>(offset - window_at_));
  }

 private:
  const Volume& session_;
  std::int64_t at_;
  std::int64_t bytes_;
  std::int64_t window_at_ = 0;
  std::vector<std::uint8_t> window_;
};

}  // namespace

TodayAllocation ReadExfatAllocation(const Volume& session, std::span<const std::uint8_t> head,
                                    WorkObserver& observer) {
  if (head.size() < 512) {
    return Unknown("today's exFAT boot sector could not be read");
  }
  const unsigned sector_shift = head[exfat_field::kBytesPerSectorShift];
  const unsigned cluster_shift = head[exfat_field::kSectorsPerClusterShift];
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
  const auto fat_sectors = static_cast<std::int64_t>(LoadU32(head, exfat_field::kFatLength));
  const auto fat_at = static_cast<std::int64_t>(LoadU32(head, exfat_field::kFatOffset)) +
                      (second ? fat_sectors : 0);
  if (heap <= 0 || clusters <= 0 || root < kFirstCluster || root >= kFirstCluster + clusters) {
    return Unknown("today's exFAT boot sector states no usable cluster heap");
  }
  auto cluster_at = [&](std::int64_t cluster) {
    return heap + (cluster - kFirstCluster) * cluster_bytes;
  };
  auto in_heap = [&](std::int64_t cluster) {
    return cluster >= kFirstCluster && cluster < kFirstCluster + clusters;
  };
  FatEntries fat(session, fat_at * sector_bytes, fat_sectors * sector_bytes);

  // The bitmap's entry lies in the root directory, whose clusters the FAT chains.
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(cluster_bytes));
  std::int64_t bitmap_cluster = 0;
  std::uint64_t bitmap_length = 0;
  std::set<std::int64_t> visited;
  bool searched = false;
  for (std::int64_t cluster = root;
       !searched && in_heap(cluster) &&
       static_cast<std::int64_t>(visited.size()) * cluster_bytes < kMaxDirectoryBytes &&
       visited.insert(cluster).second;) {
    if (!ReadVolumeBytes(session, cluster_at(cluster), directory)) {
      return Unknown("today's exFAT root directory could not be read");
    }
    for (std::size_t at = 0; at + kExfatEntryBytes <= directory.size(); at += kExfatEntryBytes) {
      const std::uint8_t type = directory[at];
      if (type == 0) {
        searched = true;  // the end of the directory
        break;
      }
      if (type == kExfatBitmapEntry && ((directory[at + 1] & 1U) != 0) == second) {
        bitmap_cluster = LoadU32(std::span<const std::uint8_t>(directory), at + 20);
        bitmap_length = LoadU64(std::span<const std::uint8_t>(directory), at + 24);
        searched = true;
        break;
      }
    }
    // The next cluster of the root; a free entry, the end of the chain or one
    // that cannot be read ends the search there.
    const std::optional<std::uint32_t> next = fat.Of(cluster);
    cluster = next && *next != 0 && *next < kEndOfChain ? *next : 0;
  }
  const std::int64_t bitmap_bytes = (clusters + 7) / 8;
  if (!in_heap(bitmap_cluster) || bitmap_length < static_cast<std::uint64_t>(bitmap_bytes)) {
    return Unknown("today's exFAT allocation bitmap was not found in its root directory");
  }

  // The bitmap's clusters: its chain in the FAT, or consecutive clusters from
  // its first one where the FAT holds no chain for it (a free first entry).
  const std::int64_t needed = (bitmap_bytes + cluster_bytes - 1) / cluster_bytes;
  std::vector<std::int64_t> chain = {bitmap_cluster};
  const std::optional<std::uint32_t> first_entry = fat.Of(bitmap_cluster);
  if (!first_entry) {
    return Unknown("today's exFAT FAT could not be read");
  }
  if (*first_entry == 0) {
    if (bitmap_cluster + needed > kFirstCluster + clusters) {
      return Unknown("today's exFAT allocation bitmap runs past the cluster heap");
    }
    for (std::int64_t i = 1; i < needed; ++i) {
      chain.push_back(bitmap_cluster + i);
    }
  } else {
    visited = {bitmap_cluster};
    while (static_cast<std::int64_t>(chain.size()) < needed) {
      const std::optional<std::uint32_t> next = fat.Of(chain.back());
      if (!next) {
        return Unknown("today's exFAT FAT could not be read");
      }
      if (!in_heap(*next) || !visited.insert(*next).second) {
        return Unknown("today's exFAT allocation bitmap's cluster chain is broken");
      }
      chain.push_back(*next);
    }
  }

  TodayAllocation today;
  today.FileSystem = "exFAT";
  const auto volume_sectors = static_cast<std::int64_t>(std::min<std::uint64_t>(
      LoadU64(head, exfat_field::kVolumeLength),
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / sector_bytes)));
  today.Bytes = std::max(volume_sectors * sector_bytes, cluster_at(kFirstCluster + clusters));
  // The boot regions and the FAT lie before the heap.
  today.InUse.Add(0, heap);
  const BitmapRead read = AddClusterBitmap(
      session, observer, clusters, heap, cluster_bytes,
      [&](std::int64_t at, std::span<std::uint8_t> chunk) {
        std::size_t done = 0;
        while (done < chunk.size()) {
          const std::int64_t offset = at + static_cast<std::int64_t>(done);
          const std::int64_t in_cluster = offset % cluster_bytes;
          const auto take = static_cast<std::size_t>(std::min<std::int64_t>(
              cluster_bytes - in_cluster, static_cast<std::int64_t>(chunk.size() - done)));
          const auto index = static_cast<std::size_t>(offset / cluster_bytes);
          if (index >= chain.size() ||
              !ReadVolumeBytes(session, cluster_at(chain[index]) + in_cluster,
                               chunk.subspan(done, take))) {
            return false;
          }
          done += take;
        }
        return true;
      },
      today.InUse);
  if (read != BitmapRead::Read) {
    return Unknown(read == BitmapRead::Stopped
                       ? std::string(kAllocationStopped)
                       : "today's exFAT allocation bitmap could not be read");
  }
  today.Known = true;
  return today;
}

}  // namespace kelvara::engine
