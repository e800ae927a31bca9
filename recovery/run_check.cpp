#include "recovery/run_check.h"

#include <algorithm>
#include <optional>

#include "engine/base/checked_math.h"
#include "engine/ntfs/data_bounds.h"

namespace kelvara::recovery {
namespace {

// The largest cluster the geometry can describe: sectors of at most 64 KiB
// (a 16-bit field) times 4096 sectors per cluster.
constexpr std::int64_t kMaxClusterBytes = std::int64_t{65535} * 4096;

}  // namespace

CheckedData CheckDataRuns(const std::vector<engine::DataRun>& runs, std::int64_t size,
                          const engine::VolumeGeometry& geometry) {
  CheckedData data;
  const bool usable = geometry.BytesPerSector > 0 && geometry.SectorPerCluster > 0 &&
                      geometry.SectorPerCluster <= kMaxClusterBytes / geometry.BytesPerSector;
  data.ClusterBytes = usable ? geometry.SectorPerCluster * geometry.BytesPerSector : 0;
  if (data.ClusterBytes == 0) {
    data.SizeNegative = size < 0;
    data.SizeBeyondRuns = size > 0;
    return data;
  }
  // The most clusters one file maps, holes included, and whose bytes a signed
  // 64-bit count can hold.
  const std::int64_t countable_clusters =
      std::min(INT64_MAX / data.ClusterBytes, engine::kLargestFileClusters);
  const std::int64_t volume_clusters =
      std::clamp<std::int64_t>(geometry.ClusterCount, 0, countable_clusters);
  std::int64_t total = 0;          // clusters of the volume taken so far, at most volume_clusters
  std::int64_t file_clusters = 0;  // clusters of the file so far, holes included
  for (const engine::DataRun& run : runs) {
    if (run.Clusters <= 0) {
      continue;
    }
    std::int64_t count = run.Clusters;
    // A sparse file may hold more holes than the volume has clusters; they
    // take no cluster of the volume.
    if (!run.Hole && count > volume_clusters - total) {
      data.RunsLongerThanVolume = true;
      count = volume_clusters - total;
      if (count <= 0) {
        break;
      }
    }
    // The file's length in bytes must stay countable: the run that would
    // carry it past the range is not part of any file NTFS wrote, and
    // neither is anything after it.
    const std::optional<std::int64_t> reached = engine::CheckedAdd(file_clusters, count);
    if (!reached || *reached > countable_clusters) {
      data.RunsBeyondByteRange = true;
      break;
    }
    file_clusters = *reached;
    if (run.Hole) {
      data.Runs.push_back({engine::ClusterNumber(0), count, false, true});
      continue;
    }
    total += count;
    const std::int64_t start = run.StartCluster.Value();
    // Wholly before cluster 0 or at or after the last one: nothing to read.
    // Both tests are made without forming start + count, which may overflow.
    if (start >= volume_clusters || start <= -count) {
      data.RunsBeyondVolume = true;
      data.Runs.push_back({run.StartCluster, count, false});
      continue;
    }
    // Now -count < start < volume_clusters, so start + count cannot overflow.
    const std::int64_t end = start + count;
    const std::int64_t on_first = std::max<std::int64_t>(start, 0);
    const std::int64_t on_end = std::min(end, volume_clusters);
    if (on_first > start) {
      data.Runs.push_back({run.StartCluster, on_first - start, false});
    }
    data.Runs.push_back({engine::ClusterNumber(on_first), on_end - on_first, true});
    if (end > on_end) {
      data.Runs.push_back({engine::ClusterNumber(on_end), end - on_end, false});
    }
    data.RunsBeyondVolume = data.RunsBeyondVolume || on_first > start || end > on_end;
  }
  // file_clusters <= countable_clusters: the product fits.
  data.RunBytes = file_clusters * data.ClusterBytes;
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
