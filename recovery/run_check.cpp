#include "recovery/run_check.h"

#include <algorithm>

namespace kelvara::recovery {

CheckedData CheckDataRuns(const std::vector<engine::DataRun>& runs, std::int64_t size,
                          const engine::VolumeGeometry& geometry) {
  CheckedData data;
  // The cluster size is taken in 32 bits, as the geometry keeps it.
  data.ClusterBytes =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(geometry.SectorPerCluster) *
                                static_cast<std::uint32_t>(geometry.BytesPerSector));
  if (data.ClusterBytes <= 0 || geometry.BytesPerSector <= 0) {
    data.ClusterBytes = 0;
  }
  const std::int64_t volume_clusters = std::max<std::int64_t>(geometry.ClusterCount, 0);
  std::int64_t total = 0;  // clusters taken so far, at most volume_clusters
  for (const engine::DataRun& run : runs) {
    if (run.Clusters <= 0 || data.ClusterBytes == 0) {
      continue;
    }
    std::int64_t count = run.Clusters;
    if (count > volume_clusters - total) {
      data.RunsLongerThanVolume = true;
      count = volume_clusters - total;
    }
    if (count <= 0) {
      break;
    }
    total += count;
    const std::int64_t start = run.StartCluster;
    // The clusters of [start, start + count) that lie on the volume.
    const std::int64_t on_first = std::clamp<std::int64_t>(start, 0, volume_clusters);
    const std::int64_t on_end = std::clamp<std::int64_t>(start + count, 0, volume_clusters);
    if (on_first == start && on_end == start + count) {
      data.Runs.push_back({start, count, true});
      continue;
    }
    data.RunsBeyondVolume = true;
    if (on_end <= on_first) {
      data.Runs.push_back({start, count, false});
    } else {
      if (on_first > start) {
        data.Runs.push_back({start, on_first - start, false});
      }
      data.Runs.push_back({on_first, on_end - on_first, true});
      if (start + count > on_end) {
        data.Runs.push_back({on_end, start + count - on_end, false});
      }
    }
  }
  // At most 2^31 clusters of at most 2^31 bytes: no overflow.
  data.RunBytes = total * data.ClusterBytes;
  if (size < 0) {
    data.SizeNegative = true;
    size = 0;
  }
  if (size > data.RunBytes) {
    data.SizeBeyondRuns = true;
    size = data.RunBytes;
  }
  data.Size = size;
  return data;
}

}  // namespace kelvara::recovery
