#pragma once
// The only raw access to the selected volume: whole sectors, read-only.

#include <cstdint>

#include "engine/scan_session.h"

namespace kelvara::engine {

// Reads count bytes from the first byte of sector into buffer. The first count
// bytes of buffer are zeroed on every return, so a failed read leaves zeros.
// Refuses, without touching the volume, a sector beyond the session's
// SectorCount (a sector equal to it is still tried) and every sector while
// SectorCount is negative. Each call looks up SelectedDrive anew, opens the
// source, reads once and closes it. A short read at the end of the volume
// succeeds with the rest of the buffer zero.
[[nodiscard]] bool ReadSectors(const ScanSession& session, std::uint64_t sector,
                               std::uint8_t* buffer, std::int32_t count);

// The first sector of cluster: cluster x SectorPerCluster in 64 bits, unchecked.
// Callers pass it to ReadSectors as an unsigned number, so a negative cluster
// lands far beyond SectorCount and is refused there.
[[nodiscard]] std::int64_t ClusterToSector(const ScanSession& session, std::int64_t cluster);

}  // namespace kelvara::engine
