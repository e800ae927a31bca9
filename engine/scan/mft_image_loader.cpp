#include "engine/scan/mft_image_loader.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/scan/mft_locator.h"
#include "engine/scan/step_progress.h"
#include "engine/volume/volume_reader.h"
#include "platform/memory.h"

namespace kelvara::engine {
namespace {

[[nodiscard]] std::int64_t BytesPerClusterOf(const VolumeGeometry& geometry) {
  if (geometry.SectorPerCluster <= 0 || geometry.BytesPerSector <= 0) {
    return 0;
  }
  return geometry.SectorPerCluster * geometry.BytesPerSector;
}

// After a failed read of count bytes from sector on into the image at
// offset: reads them again one record at a time (one sector at a time where
// sectors are larger than records), keeping every record whose sectors can
// be read. A record that still fails stays zero and counts in
// MFTRecordsUnread. Reads that the bound test refuses (past the volume's
// end, below cluster 0) are no loss of a record that was there to read.
void ReadRecords(ScanSession& session, SectorNumber sector, std::int64_t offset,
                 std::int64_t count) {
  const VolumeGeometry& g = session.Geometry;
  if (g.BytesPerSector <= 0 || sector.Value() < 0) {
    return;
  }
  const std::int64_t step = std::max<std::int64_t>(g.BytesPerRecord, g.BytesPerSector);
  // A record of whole sectors only; anything else was refused as a whole.
  if (step % g.BytesPerSector != 0) {
    return;
  }
  for (std::int64_t at = 0; at < count; at += step) {
    const std::int64_t bytes = std::min(step, count - at);
    const SectorNumber record_sector(sector.Value() + at / g.BytesPerSector);
    if (record_sector.Value() >= g.SectorCount) {
      break;
    }
    if (!ReadSectors(session, record_sector, session.MFTImage.data() + offset + at,
                     static_cast<std::int32_t>(bytes))) {
      session.MFTRecordsUnread += (bytes + g.BytesPerRecord - 1) / g.BytesPerRecord;
    }
  }
}

// Reads count bytes from cluster on into the image at offset. When the read
// fails, the clusters are read again one by one, so that a bad sector costs
// the records of its cluster, not those of the whole chunk. Whatever is not
// read stays zero. The range is checked against the loaded part of the image
// first (the spare bytes behind it stay zero).
void ReadIntoImage(ScanSession& session, ClusterNumber cluster, std::int64_t offset,
                   std::int64_t count) {
  const std::int64_t image_size = std::min<std::int64_t>(
      session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  if (count <= 0 || offset < 0 || offset > image_size || count > image_size - offset) {
    return;
  }
  // A negative cluster, or one whose sector does not fit in 64 bits, gives a
  // negative sector: refused.
  const SectorNumber sector = ClusterToSector(session, cluster);
  if (ReadSectors(session, sector, session.MFTImage.data() + offset,
                  static_cast<std::int32_t>(count))) {
    return;
  }
  const std::int64_t bytes_per_cluster = BytesPerClusterOf(session.Geometry);
  if (bytes_per_cluster <= 0 || count <= bytes_per_cluster) {
    CountReadFailure(session, sector);
    ReadRecords(session, sector, offset, count);
    return;
  }
  // The chunk is read again cluster by cluster, and a cluster that still
  // fails record by record (see ReadRecords): a bad sector costs only the
  // records it lies in. Each cluster that fails is one read error.
  for (std::int64_t at = 0; at < count; at += bytes_per_cluster) {
    const SectorNumber cluster_sector =
        ClusterToSector(session, cluster.Plus(at / bytes_per_cluster).value_or(kNoCluster));
    const std::int64_t bytes = std::min(bytes_per_cluster, count - at);
    if (!ReadSectors(session, cluster_sector, session.MFTImage.data() + offset + at,
                     static_cast<std::int32_t>(bytes))) {
      CountReadFailure(session, cluster_sector);
      ReadRecords(session, cluster_sector, offset + at, bytes);
    }
  }
}

// The most bytes the image may take.
std::int64_t ImageLimit(const ScanSession& session) {
  if (session.MFTImageLimit > 0) {
    return session.MFTImageLimit;
  }
  const std::optional<std::uint64_t> available = platform::AvailableMemoryBytes();
  const auto most = static_cast<std::uint64_t>(INT64_MAX - kImageSpareBytes);
  if (!available) {
    return static_cast<std::int64_t>(most);
  }
  return static_cast<std::int64_t>(
      std::min(*available / 4 * kImageQuartersOfAvailableMemory, most));
}

// Cuts the extents to the whole records that fit max_bytes and sets
// MFTImageSize to what they occupy; a notice says how much was left out.
std::int64_t FitExtents(ScanSession& session, ScanObserver& observer, std::int64_t max_bytes) {
  const std::int64_t bytes_per_cluster = BytesPerClusterOf(session.Geometry);
  session.MFTImageSize = 0;
  if (bytes_per_cluster == 0) {
    return 0;
  }
  // Whole records only: with clusters smaller than a record, whole groups.
  const std::int64_t step = ClustersPerRecord(session.Geometry);
  std::int64_t max_clusters = max_bytes / bytes_per_cluster;
  max_clusters -= max_clusters % step;

  std::int64_t clusters = 0;
  std::int64_t left_out = 0;
  std::size_t kept = 0;
  for (MFTExtent& extent : session.Extents) {
    const std::int64_t count = std::max<std::int64_t>(extent.Clusters, 0);
    if (left_out > 0 || count > max_clusters - clusters) {
      std::int64_t fits = left_out > 0 ? 0 : max_clusters - clusters;
      fits -= fits % step;
      // Saturates: only damaged counts come near the end of the range.
      left_out = count - fits > INT64_MAX - left_out ? INT64_MAX : left_out + (count - fits);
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
    const std::string left_out_bytes =
        left_out <= INT64_MAX / bytes_per_cluster
            ? " (" + std::to_string(left_out * bytes_per_cluster) + " bytes)"
            : "";
    observer.Notice("MFT image limited to " + std::to_string(clusters * bytes_per_cluster) +
                    " bytes by the memory at hand: " + std::to_string(left_out) + " clusters" +
                    left_out_bytes + " of MFT records left out");
  }
  session.MFTImageSize = clusters * bytes_per_cluster;
  return session.MFTImageSize;
}

}  // namespace

std::int64_t ComputeMFTImageSize(ScanSession& session, ScanObserver& observer) {
  return FitExtents(session, observer, ImageLimit(session));
}

bool LoadMFTImage(ScanSession& session, ScanObserver& observer) {
  // The previous image goes first, so that two images never live side by side.
  std::vector<std::uint8_t>().swap(session.MFTImage);
  std::int64_t image_size = std::max<std::int64_t>(session.MFTImageSize, 0);
  for (;;) {
    try {
      const auto bytes = static_cast<std::size_t>(image_size + kImageSpareBytes);
      // Room first, large pages advised, then the zeros: tens of megabytes in
      // small pages would cost more page faults than reading them does.
      session.MFTImage.reserve(bytes);
      platform::AdviseLargePages(session.MFTImage.data(), bytes);
      session.MFTImage.assign(bytes, 0);
      break;
    } catch (const std::bad_alloc&) {
      if (image_size <= kSmallestCutImage) {
        observer.Log("Not enough memory for the MFT image of " + std::to_string(image_size) +
                     " bytes");
        return false;
      }
      image_size = FitExtents(session, observer, image_size / 2);
    }
  }

  const std::int64_t bytes_per_cluster = BytesPerClusterOf(session.Geometry);
  const std::int64_t chunk_bytes = bytes_per_cluster * kChunkClusters;
  std::int64_t write_at = 0;

  for (const MFTExtent& extent : session.Extents) {
    if (!PumpAndContinue(session, observer) || extent.Clusters <= 0) {
      continue;
    }
    const ClusterNumber start = extent.StartCluster;
    const std::int64_t chunks = extent.Clusters / kChunkClusters;
    // The percentage restarts for every extent and counts its whole chunks.
    StepProgress progress(2, chunks);

    for (std::int64_t j = 0; j < chunks; ++j) {
      if (!PumpAndContinue(session, observer)) {
        continue;
      }
      progress.At(j, observer);
      ReadIntoImage(session, start.Plus(kChunkClusters * j).value_or(kNoCluster), write_at,
                    chunk_bytes);
      write_at += chunk_bytes;
    }

    // The remainder is read even after a Stop or Skip among the chunks, and
    // lands right behind the last chunk read.
    const std::int64_t remainder_bytes = (extent.Clusters % kChunkClusters) * bytes_per_cluster;
    ReadIntoImage(session, start.Plus(kChunkClusters * chunks).value_or(kNoCluster), write_at,
                  remainder_bytes);
    write_at += remainder_bytes;
  }
  return true;
}

}  // namespace kelvara::engine
