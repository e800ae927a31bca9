/*
 * Limits the sizes a non-resident attribute states to what its volume can hold. The attribute's
 * flags choose the ceiling, the allocated size is cut to it, and the size is then cut to that
 * result, so the order matters. A mark is set for each cut.
 */
#include "engine/data_bounds.h"

#include <algorithm>

#include "engine/attribute.h"

namespace kelvara::engine {

bool IsSparseOrCompressed(std::span<const std::uint8_t> attribute) {
  return (LoadU16(attribute, attribute_field::kFlags) &
          (attribute_header::kFlagSparse | attribute_header::kFlagCompressed)) != 0;
}

std::int64_t LargestFileBytes(const VolumeGeometry& geometry, bool sparse) {
  const std::int64_t cluster_bytes = geometry.BytesPerCluster;
  // Holes take no clusters, so a sparse file may state more bytes than its volume has; its ceiling
  // comes from a cluster limit instead.
  if (sparse) {
    if (cluster_bytes <= 0) {
      return INT64_MAX;
    }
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
  if (sizes.Allocated < 0 || sizes.Allocated > largest) {
    sizes.AllocatedBeyondVolume = true;
    sizes.Allocated = sizes.Allocated < 0 ? 0 : largest;
  }
  sizes.Size = LoadI64(attribute, attribute_field::kRealSize);
  // Compared with the bounded value: under a ceiling of 4096000, an allocated size and a size of
  // 5000000 both end at 4096000.
  if (sizes.Size > sizes.Allocated) {
    sizes.SizeBeyondAllocated = true;
    sizes.Size = sizes.Allocated;
  }
  return sizes;
}

}  // namespace kelvara::engine
