/*
 * Walks the free extents chunk by chunk, matches a signature at each cluster start and lets the
 * matching kind's end finder measure the file through a CandidateBytes. An accepted file moves the
 * walk past its last cluster, possibly beyond the current chunk; a rejected one costs only a step
 * to the next cluster.
 */
#include "engine/carving/carver.h"

#include <algorithm>
#include <cstdio>

namespace kelvara::engine::carving {

// A file at byte 1048576 starts at sector 2048, hex 800, so a jpg there is named f00000800.jpg.
std::string CarvedFileName(const CarvedFile& file) {
  char name[40];
  std::snprintf(name, sizeof name, "f%08llx", static_cast<unsigned long long>(file.Offset / 512));
  return std::string(name) + "." + file.Extension;
}

std::vector<CarvedFile> CarveFreeClusters(CarveSource& source, const ClaimedClusters& claimed,
                                          std::int64_t cluster_bytes,
                                          const CarveProgress& progress) {
  std::vector<CarvedFile> files;
  if (cluster_bytes < 512 || (cluster_bytes & (cluster_bytes - 1)) != 0) {
    return files;
  }
  const std::vector<FreeExtent> extents = claimed.FreeExtents();
  const std::int64_t volume_bytes = source.Size();
  std::int64_t total = 0;
  for (const FreeExtent& extent : extents) {
    total += extent.Count * cluster_bytes;
  }
  // The read size in whole clusters.
  const std::int64_t read_bytes =
      std::max(cluster_bytes, kCarveReadBytes / cluster_bytes * cluster_bytes);
  std::vector<std::uint8_t> window(static_cast<std::size_t>(read_bytes));
  std::int64_t done = 0;
  for (const FreeExtent& extent : extents) {
    const std::int64_t extent_start = extent.Start * cluster_bytes;
    const std::int64_t extent_end =
        std::min(volume_bytes, (extent.Start + extent.Count) * cluster_bytes);
    std::int64_t at = extent_start;
    while (at < extent_end) {
      const std::int64_t chunk = std::min(read_bytes, extent_end - at);
      const std::span<std::uint8_t> piece(window.data(), static_cast<std::size_t>(chunk));
      const bool read = source.Read(at, piece);
      std::int64_t next = at + chunk;
      // A chunk that can't be read is passed over whole and still counts as progress.
      if (read) {
        for (std::int64_t c = 0; c < chunk; c += cluster_bytes) {
          const std::int64_t head_bytes = std::min(kMagicBytes, chunk - c);
          const Signature* kind = MatchSignature(std::span<const std::uint8_t>(
              piece.data() + c, static_cast<std::size_t>(head_bytes)));
          if (kind == nullptr) {
            continue;
          }
          const std::int64_t start = at + c;
          // The bound stops at the extent's end, which keeps the candidate out of claimed
          // clusters. Passing the chunk as window saves reading its bytes again.
          CandidateBytes candidate(source, start, std::min(kind->MaxBytes, extent_end - start),
                                   piece, at);
          const CarveEnd end = kind->FindEnd(candidate);
          // Requiring a positive length also keeps the loop moving: with length 0, the rounding
          // below would return to this same cluster.
          if (end.Kind == EndKind::Invalid || end.Length <= 0) {
            continue;
          }
          CarvedFile file;
          file.Offset = start;
          file.Length = end.Length;
          file.Extension = std::string(end.Extension.empty() ? kind->Extension : end.Extension);
          file.Category = CategoryOf(file.Extension, kind->Category);
          file.EndUnknown = end.Kind == EndKind::Unknown;
          files.push_back(std::move(file));
          // Go on at the first cluster after the file.
          const std::int64_t after =
              (start + end.Length + cluster_bytes - 1) / cluster_bytes * cluster_bytes;
          if (after >= at + chunk) {
            next = after;
            break;
          }
          // One cluster is taken off because the loop's own increment adds it back.
          c = after - at - cluster_bytes;
        }
      }
      // Clusters skipped inside a carved file count as done; the cut at extent_end keeps rounding
      // up from counting bytes beyond the extent.
      done += std::min(next, extent_end) - at;
      at = next;
      if (progress && !progress(done, total)) {
        return files;
      }
    }
  }
  return files;
}

}  // namespace kelvara::engine::carving
