#pragma once
// Copies every cluster of the located MFT extents into one buffer, the MFT
// image, which the later steps and the restore read records from.

#include <cstdint>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// Extents are read 128 clusters at a time, then one read for the remainder.
inline constexpr std::int64_t kChunkClusters = 128;
// Zero bytes behind the loaded records: a record walk may run past its record.
inline constexpr std::int64_t kImageSpareBytes = 1024;
// Without a limit set in the session, the image may take this share (in
// quarters) of the memory the machine has available; the rest is left for
// the catalogue and the folder lists built from it.
inline constexpr std::int64_t kImageQuartersOfAvailableMemory = 3;
// When the memory for the image cannot be had, the image is halved until it
// can, but not below this size.
inline constexpr std::int64_t kSmallestCutImage = std::int64_t{1} << 20;

// Sets session.MFTImageSize to the bytes the extents occupy (whole clusters,
// extents back to back) and returns it. An extent with a negative count adds
// nothing. When the extents do not fit the image's limit (session.MFTImageLimit,
// or without one three quarters of the memory the machine has available), the
// extent that crosses it is shortened to the whole records that fit, the ones
// behind it are dropped, and a notice says how much was left out.
std::int64_t ComputeMFTImageSize(ScanSession& session, ScanObserver& observer);

// Sizes session.MFTImage to MFTImageSize plus the spare bytes, all zero, and
// reads the extents into it in list order. A failed read leaves zeros. After a
// Stop or Skip the remaining chunks and extents are not read (their space
// stays zero); the remainder read of the extent in progress is still made.
// When the memory cannot be had, the image is cut to half its size (with a
// notice of what was left out) until it can; returns false, with the image
// empty and a log line, only when not even kSmallestCutImage can be had.
[[nodiscard]] bool LoadMFTImage(ScanSession& session, ScanObserver& observer);

}  // namespace kelvara::engine
