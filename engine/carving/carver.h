#pragma once
// The carver: reads the clusters no recovered file claims, in volume order
// and in large reads, and at the start of each such cluster tries every
// known kind of file (engine/carving/signatures.h). A candidate that passes
// its kind's structural check is offered with the clusters it takes; the
// carver goes on after them, so nothing is carved out of a carved file (an
// EXIF thumbnail, a ZIP's entries). A candidate never reaches into a claimed
// cluster: a file cut by one fails its check.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/carving/carve_bytes.h"
#include "engine/carving/claimed_clusters.h"
#include "engine/carving/signatures.h"

namespace kelvara::engine::carving {

// Bytes the carver reads from the volume at once.
inline constexpr std::int64_t kCarveReadBytes = std::int64_t{8} << 20;

struct CarvedFile {
  std::int64_t Offset = 0;  // of its first byte on the volume (a cluster's start)
  std::int64_t Length = 0;  // bytes
  std::string Extension;    // "jpg", "docx", ...
  CarveCategory Category = CarveCategory::Documents;
  bool EndUnknown = false;  // cut at its kind's bound: no end was found
  bool operator==(const CarvedFile&) const = default;
};

// "f0123456.jpg": the file's name by its offset in 512-byte sectors (eight
// hex digits at least) and its extension.
[[nodiscard]] std::string CarvedFileName(const CarvedFile& file);

// Told the bytes of free clusters read so far and their total; false stops
// the carving (what was carved stays).
using CarveProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Carves the free clusters of source, whose clusters are cluster_bytes long
// (a power of two, 512 or more) and number claimed.ClusterCount(). Files in
// volume order.
[[nodiscard]] std::vector<CarvedFile> CarveFreeClusters(CarveSource& source,
                                                        const ClaimedClusters& claimed,
                                                        std::int64_t cluster_bytes,
                                                        const CarveProgress& progress = {});

}  // namespace kelvara::engine::carving
