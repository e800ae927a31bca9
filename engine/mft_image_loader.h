#pragma once
// Copies every cluster of the located MFT extents into one buffer, the MFT
// image, which the later steps and the restore read records from.

#include <cstdint>

#include "engine/scan_observer.h"
#include "engine/scan_session.h"

namespace kelvara::engine {

// Extents are read 128 clusters at a time, then one read for the remainder.
inline constexpr std::int64_t kChunkClusters = 128;
// Zero bytes behind the loaded records: a record walk may run past its record.
inline constexpr std::int64_t kImageSpareBytes = 1024;
// The image size is kept as a signed 32-bit byte count; record offsets in the
// catalogue are read back with that width.
inline constexpr std::int64_t kMaxMFTImageSize = 0x7FFFFFFF;

// Sets session.MFTImageSize to the bytes the extents occupy (whole clusters,
// extents back to back) and returns it. An extent with a negative count adds
// nothing. When the extents do not fit kMaxMFTImageSize, the extent that
// crosses the limit is shortened to the whole clusters that fit, the ones
// behind it are dropped, and a log line says how many clusters were left out.
std::int64_t ComputeMFTImageSize(ScanSession& session, ScanObserver& observer);

// Sizes session.MFTImage to MFTImageSize plus the spare bytes, all zero, and
// reads the extents into it in list order. A failed read leaves zeros. After a
// Stop or Skip the remaining chunks and extents are not read (their space
// stays zero); the remainder read of the extent in progress is still made.
// Returns false, with the image empty and a log line, only when the memory for
// the image cannot be had.
[[nodiscard]] bool LoadMFTImage(ScanSession& session, ScanObserver& observer);

}  // namespace kelvara::engine
