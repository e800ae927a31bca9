#include "engine/other_fs/exfat_allocation.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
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

// The volume's layout as its boot sector states it.
struct ExfatLayout {
  std::int64_t SectorBytes = 0;
  std::int64_t ClusterBytes = 0;
  std::int64_t Heap = 0;  // the cluster heap's first byte
  std::int64_t Clusters = 0;
  std::int64_t Root = 0;   // the root directory's first cluster
  bool Second = false;     // the second FAT and bitmap are the active ones
  std::int64_t FatAt = 0;  // the active FAT's first byte
  std::int64_t FatBytes = 0;

  [[nodiscard]] std::int64_t ClusterAt(std::int64_t cluster) const {
    return Heap + (cluster - kFirstCluster) * ClusterBytes;
  }
  [[nodiscard]] bool InHeap(std::int64_t cluster) const {
    return cluster >= kFirstCluster && cluster < kFirstCluster + Clusters;
  }
};

// The allocation bitmap's directory entry: its first cluster and its length.
struct BitmapEntry {
  std::int64_t Cluster = 0;
  std::uint64_t Length = 0;
};

// The layout from the boot sector in head, or nothing with the reason in fault.
std::optional<ExfatLayout> ReadLayout(std::span<const std::uint8_t> head, std::string& fault) {
  if (head.size() < 512) {
    fault = "today's exFAT boot sector could not be read";
    return std::nullopt;
  }
  const unsigned sector_shift = head[exfat_field::kBytesPerSectorShift];
  const unsigned cluster_shift = head[exfat_field::kSectorsPerClusterShift];
  if (sector_shift < kMinSectorShift || sector_shift > kMaxSectorShift ||
      sector_shift + cluster_shift > kMaxClusterShift) {
    fault = "today's exFAT boot sector states no usable sector and cluster size";
    return std::nullopt;
  }
  ExfatLayout layout;
  layout.SectorBytes = std::int64_t{1} << sector_shift;
  layout.ClusterBytes = layout.SectorBytes << cluster_shift;
  layout.Heap = static_cast<std::int64_t>(LoadU32(head, exfat_field::kClusterHeapOffset)) *
                layout.SectorBytes;
  layout.Clusters = static_cast<std::int64_t>(LoadU32(head, exfat_field::kClusterCount));
  layout.Root = static_cast<std::int64_t>(LoadU32(head, exfat_field::kRootCluster));
  layout.Second = (LoadU16(head, exfat_field::kVolumeFlags) & 1U) != 0;
  const auto fat_sectors = static_cast<std::int64_t>(LoadU32(head, exfat_field::kFatLength));
  const auto fat_sector = static_cast<std::int64_t>(LoadU32(head, exfat_field::kFatOffset)) +
                          (layout.Second ? fat_sectors : 0);
  layout.FatAt = fat_sector * layout.SectorBytes;
  layout.FatBytes = fat_sectors * layout.SectorBytes;
  if (layout.Heap <= 0 || layout.Clusters <= 0 || !layout.InHeap(layout.Root)) {
    fault = "today's exFAT boot sector states no usable cluster heap";
    return std::nullopt;
  }
  return layout;
}

// The active bitmap's entry, looked for in the root directory, whose clusters
// the FAT chains; nothing with the reason in fault when the root cannot be
// read or holds no entry of a bitmap large enough for the heap.
std::optional<BitmapEntry> FindBitmapEntry(const Volume& session, const ExfatLayout& layout,
                                           FatEntries& fat, std::string& fault) {
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(layout.ClusterBytes));
  BitmapEntry entry;
  std::set<std::int64_t> visited;
  bool searched = false;
  for (std::int64_t cluster = layout.Root;
       !searched && layout.InHeap(cluster) &&
       static_cast<std::int64_t>(visited.size()) * layout.ClusterBytes < kMaxDirectoryBytes &&
       visited.insert(cluster).second;) {
    if (!ReadVolumeBytes(session, layout.ClusterAt(cluster), directory)) {
      fault = "today's exFAT root directory could not be read";
      return std::nullopt;
    }
    for (std::size_t at = 0; at + kExfatEntryBytes <= directory.size(); at += kExfatEntryBytes) {
      const std::uint8_t type = directory[at];
      if (type == 0) {
        searched = true;  // the end of the directory
        break;
      }
      if (type == kExfatBitmapEntry && ((directory[at + 1] & 1U) != 0) == layout.Second) {
        entry.Cluster = LoadU32(std::span<const std::uint8_t>(directory), at + 20);
        entry.Length = LoadU64(std::span<const std::uint8_t>(directory), at + 24);
        searched = true;
        break;
      }
    }
    // The next cluster of the root; a free entry, the end of the chain or one
    // that cannot be read ends the search there.
    const std::optional<std::uint32_t> next = fat.Of(cluster);
    cluster = next && *next != 0 && *next < kEndOfChain ? *next : 0;
  }
  const std::int64_t bitmap_bytes = (layout.Clusters + 7) / 8;
  if (!layout.InHeap(entry.Cluster) || entry.Length < static_cast<std::uint64_t>(bitmap_bytes)) {
    fault = "today's exFAT allocation bitmap was not found in its root directory";
    return std::nullopt;
  }
  return entry;
}

// The bitmap's clusters, as many as its bytes for the heap fill: its chain in
// the FAT, or consecutive clusters from its first one where the FAT holds no
// chain for it (a free first entry). Nothing with the reason in fault.
std::optional<std::vector<std::int64_t>> BitmapChain(const ExfatLayout& layout, FatEntries& fat,
                                                     std::int64_t first, std::string& fault) {
  const std::int64_t bitmap_bytes = (layout.Clusters + 7) / 8;
  const std::int64_t needed = (bitmap_bytes + layout.ClusterBytes - 1) / layout.ClusterBytes;
  std::vector<std::int64_t> chain = {first};
  const std::optional<std::uint32_t> first_entry = fat.Of(first);
  if (!first_entry) {
    fault = "today's exFAT FAT could not be read";
    return std::nullopt;
  }
  if (*first_entry == 0) {
    if (first + needed > kFirstCluster + layout.Clusters) {
      fault = "today's exFAT allocation bitmap runs past the cluster heap";
      return std::nullopt;
    }
    for (std::int64_t i = 1; i < needed; ++i) {
      chain.push_back(first + i);
    }
    return chain;
  }
  std::set<std::int64_t> visited = {first};
  while (static_cast<std::int64_t>(chain.size()) < needed) {
    const std::optional<std::uint32_t> next = fat.Of(chain.back());
    if (!next) {
      fault = "today's exFAT FAT could not be read";
      return std::nullopt;
    }
    if (!layout.InHeap(*next) || !visited.insert(*next).second) {
      fault = "today's exFAT allocation bitmap's cluster chain is broken";
      return std::nullopt;
    }
    chain.push_back(*next);
  }
  return chain;
}

// Reads the bytes of the bitmap from byte `at` of it into chunk, cluster by
// cluster of its chain; false when a read fails or the chain ends first.
bool ReadBitmapBytes(const Volume& session, const ExfatLayout& layout,
                     const std::vector<std::int64_t>& chain, std::int64_t at,
                     std::span<std::uint8_t> chunk) {
  std::size_t done = 0;
  while (done < chunk.size()) {
    const std::int64_t offset = at + static_cast<std::int64_t>(done);
    const std::int64_t in_cluster = offset % layout.ClusterBytes;
    const auto take = static_cast<std::size_t>(std::min<std::int64_t>(
        layout.ClusterBytes - in_cluster, static_cast<std::int64_t>(chunk.size() - done)));
    const auto index = static_cast<std::size_t>(offset / layout.ClusterBytes);
    if (index >= chain.size() ||
        !ReadVolumeBytes(session, layout.ClusterAt(chain[index]) + in_cluster,
                         chunk.subspan(done, take))) {
      return false;
    }
    done += take;
  }
  return true;
}

}  // namespace

TodayAllocation ReadExfatAllocation(const Volume& session, std::span<const std::uint8_t> head,
                                    WorkObserver& observer) {
  std::string fault;
  const std::optional<ExfatLayout> layout = ReadLayout(head, fault);
  if (!layout) {
    return Unknown(fault);
  }
  FatEntries fat(session, layout->FatAt, layout->FatBytes);
  const std::optional<BitmapEntry> bitmap = FindBitmapEntry(session, *layout, fat, fault);
  if (!bitmap) {
    return Unknown(fault);
  }
  const std::optional<std::vector<std::int64_t>> chain =
      BitmapChain(*layout, fat, bitmap->Cluster, fault);
  if (!chain) {
    return Unknown(fault);
  }

  TodayAllocation today;
  today.FileSystem = "exFAT";
  const std::int64_t sector_bytes = layout->SectorBytes;
  const auto volume_sectors = static_cast<std::int64_t>(std::min<std::uint64_t>(
      LoadU64(head, exfat_field::kVolumeLength),
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / sector_bytes)));
  today.Bytes =
      std::max(volume_sectors * sector_bytes, layout->ClusterAt(kFirstCluster + layout->Clusters));
  // The boot regions and the FAT lie before the heap.
  today.InUse.Add(0, layout->Heap);
  const BitmapRead read = AddClusterBitmap(
      session, observer, layout->Clusters, layout->Heap, layout->ClusterBytes,
      [&](std::int64_t at, std::span<std::uint8_t> chunk) {
        return ReadBitmapBytes(session, *layout, *chain, at, chunk);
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
