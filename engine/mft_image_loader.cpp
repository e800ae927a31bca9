#include "engine/mft_image_loader.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/step_progress.h"
#include "engine/volume_reader.h"

namespace kelvara::engine {
namespace {

[[nodiscard]] std::int64_t BytesPerClusterOf(const VolumeGeometry& geometry) {
  if (geometry.SectorPerCluster <= 0 || geometry.BytesPerSector <= 0) {
    return 0;
  }
  return geometry.SectorPerCluster * geometry.BytesPerSector;
}

// Reads count bytes from cluster on into the image at offset. Whatever is not
// read stays zero. The range is checked against the loaded part of the image
// first (the spare bytes behind it stay zero).
void ReadIntoImage(ScanSession& session, std::int64_t cluster, std::int64_t offset,
                   std::int64_t count) {
  const std::int64_t image_size = std::min<std::int64_t>(
      session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  if (count <= 0 || offset < 0 || offset > image_size || count > image_size - offset) {
    return;
  }
  // A negative cluster becomes a sector far beyond SectorCount: refused.
  const auto sector = static_cast<std::uint64_t>(ClusterToSector(session, cluster));
  (void)ReadSectors(session, sector, session.MFTImage.data() + offset,
                    static_cast<std::int32_t>(count));
}

}  // namespace

std::int64_t ComputeMFTImageSize(ScanSession& session, ScanObserver& observer) {
  const std::int64_t bytes_per_cluster = BytesPerClusterOf(session.Geometry);
  session.MFTImageSize = 0;
  if (bytes_per_cluster == 0) {
    return 0;
  }
  const std::int64_t max_clusters = kMaxMFTImageSize / bytes_per_cluster;

  std::int64_t clusters = 0;
  std::int64_t left_out = 0;
  std::size_t kept = 0;
  for (MFTExtent& extent : session.Extents) {
    const std::int64_t count = std::max<std::int64_t>(extent.Clusters, 0);
    if (left_out > 0 || count > max_clusters - clusters) {
      const std::int64_t fits = left_out > 0 ? 0 : max_clusters - clusters;
      left_out += count - fits;
      if (fits == 0) {
        continue;
      }
      extent.Clusters = fits;
    }
    clusters += std::max<std::int64_t>(extent.Clusters, 0);
    ++kept;
  }
  if (left_out > 0) {
    session.Extents.resize(kept);
    observer.Log("MFT image limited to " + std::to_string(clusters * bytes_per_cluster) +
                 " bytes: " + std::to_string(left_out) + " clusters left out");
  }
  session.MFTImageSize = clusters * bytes_per_cluster;
  return session.MFTImageSize;
}

bool LoadMFTImage(ScanSession& session, ScanObserver& observer) {
  // The previous image goes first, so that two images never live side by side.
  std::vector<std::uint8_t>().swap(session.MFTImage);
  const std::int64_t image_size = std::max<std::int64_t>(session.MFTImageSize, 0);
  try {
    session.MFTImage.assign(static_cast<std::size_t>(image_size + kImageSpareBytes), 0);
  } catch (const std::bad_alloc&) {
    observer.Log("Not enough memory for the MFT image of " + std::to_string(image_size) + " bytes");
    return false;
  }

  const std::int64_t bytes_per_cluster = BytesPerClusterOf(session.Geometry);
  const std::int64_t chunk_bytes = bytes_per_cluster * kChunkClusters;
  std::int64_t write_at = 0;

  for (const MFTExtent& extent : session.Extents) {
    if (!PumpAndContinue(session, observer) || extent.Clusters <= 0) {
      continue;
    }
    const std::int64_t start = extent.StartCluster;
    const std::int64_t chunks = extent.Clusters / kChunkClusters;
    // The percentage restarts for every extent and counts its whole chunks.
    StepProgress progress(2, chunks);

    for (std::int64_t j = 0; j < chunks; ++j) {
      if (!PumpAndContinue(session, observer)) {
        continue;
      }
      progress.At(j, observer);
      ReadIntoImage(session, start + kChunkClusters * j, write_at, chunk_bytes);
      write_at += chunk_bytes;
    }

    // The remainder is read even after a Stop or Skip among the chunks, and
    // lands right behind the last chunk read.
    const std::int64_t remainder_bytes = (extent.Clusters % kChunkClusters) * bytes_per_cluster;
    ReadIntoImage(session, start + kChunkClusters * chunks, write_at, remainder_bytes);
    write_at += remainder_bytes;
  }
  return true;
}

}  // namespace kelvara::engine
