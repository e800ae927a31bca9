/*
 * Holds what a non-resident data attribute claims about itself against what the volume could
 * store. LargestFileBytes turns the geometry into a byte ceiling, and BoundDataSizes cuts the
 * claimed sizes down to it, noting each cut in a flag. MappedBytes works from the run list instead
 * and adds up the clusters that can be delivered. The functions share no state.
 */
#include "engine/ntfs/data_bounds.h"

#include <algorithm>

#include "engine/ntfs/attribute.h"

namespace kelvara::engine {

bool IsSparseOrCompressed(std::span<const std::uint8_t> attribute) {
  return (LoadU16(attribute, attribute_field::kFlags) &
          (attribute_header::kFlagSparse | attribute_header::kFlagCompressed)) != 0;
}

std::int64_t LargestFileBytes(const VolumeGeometry& geometry, bool sparse) {
  const std::int64_t cluster_bytes = geometry.BytesPerCluster;
  if (sparse) {
    if (cluster_bytes <= 0) {
      return INT64_MAX;
    }
    // With 4 KiB clusters this is 2^32 x 4096 = 2^44 bytes, 16 TiB.
    return CheckedMul(kLargestFileClusters, cluster_bytes).value_or(INT64_MAX);
  }
  // The clusters the volume has, or its sectors where no cluster count is known.
  if (cluster_bytes > 0 && geometry.ClusterCount > 0) {
    return CheckedMul(geometry.ClusterCount, cluster_bytes).value_or(INT64_MAX);
  }
  const std::optional<std::int64_t> volume = VolumeByteCount(geometry);
  return volume && *volume > 0 ? *volume : INT64_MAX;
}

BoundedSizes BoundDataSizes(std::span<const std::uint8_t> attribute,
                            const VolumeGeometry& geometry) {
  BoundedSizes sizes;
  const std::int64_t largest = LargestFileBytes(geometry, IsSparseOrCompressed(attribute));
  sizes.Allocated = LoadI64(attribute, attribute_field::kAllocatedSize);
  // The allocated size is settled first because the real size is then held against it: an
  // allocated size of -1 becomes 0, which cuts a real size of 5000 to 0 and sets both flags.
  if (sizes.Allocated < 0 || sizes.Allocated > largest) {
    sizes.AllocatedBeyondVolume = true;
    sizes.Allocated = sizes.Allocated < 0 ? 0 : largest;
  }
  sizes.Size = LoadI64(attribute, attribute_field::kRealSize);
  if (sizes.Size > sizes.Allocated) {
    sizes.SizeBeyondAllocated = true;
    sizes.Size = sizes.Allocated;
  }
  return sizes;
}

std::int64_t MappedBytes(const std::vector<DataRun>& runs, const VolumeGeometry& geometry) {
  // The cluster size as the run check forms it: sectors of at most 64 KiB
  // times at most 4096 sectors per cluster.
  constexpr std::int64_t kMaxClusterBytes = std::int64_t{65535} * 4096;
  // Dividing the limit keeps the test itself from overflowing, and the zero test before it guards
  // the division.
  const bool usable = geometry.BytesPerSector > 0 && geometry.SectorPerCluster > 0 &&
                      geometry.SectorPerCluster <= kMaxClusterBytes / geometry.BytesPerSector;
  if (!usable) {
    return 0;
  }
  const std::int64_t cluster_bytes = geometry.SectorPerCluster * geometry.BytesPerSector;
  // With the file's clusters kept at or below this number, the final multiplication cannot
  // overflow.
  const std::int64_t countable = std::min(INT64_MAX / cluster_bytes, kLargestFileClusters);
  const std::int64_t volume_clusters =
      std::clamp<std::int64_t>(geometry.ClusterCount, 0, countable);
  std::int64_t on_volume = 0;
  std::int64_t file_clusters = 0;
  for (const DataRun& run : runs) {
    if (run.Clusters <= 0) {
      continue;
    }
    std::int64_t count = run.Clusters;
    // On a volume of 100 clusters, stored runs of 60 and 70 count as 60 and 40; the next stored
    // run finds nothing left and ends the sum.
    if (!run.Hole && count > volume_clusters - on_volume) {
      count = volume_clusters - on_volume;
      if (count <= 0) {
        break;
      }
    }
    const std::optional<std::int64_t> reached = CheckedAdd(file_clusters, count);
    // Unlike the volume limit above, this one drops the run whole instead of cutting it.
    if (!reached || *reached > countable) {
      break;
    }
    file_clusters = *reached;
    if (!run.Hole) {
      on_volume += count;
    }
  }
  return file_clusters * cluster_bytes;
}

}  // namespace kelvara::engine
