#pragma once
// The only raw access to the selected volume: whole sectors, read-only. Reads
// may be made from several threads at once; they reach the source one at a
// time, through the session's ReadGate.

#include <cstdint>
#include <span>

#include "engine/base/disk_position.h"
#include "engine/volume/volume.h"
#include "platform/volume_source.h"

namespace kelvara::engine {

// Reads count bytes from the first byte of sector into buffer. The first count
// bytes of buffer are zeroed on every return, so a failed read leaves zeros.
// Refuses, without touching the volume, a sector beyond the session's
// SectorCount (a sector equal to it is still tried) and every sector while
// SectorCount is negative. Each call looks up SelectedDrive anew and reads it
// once (through the held handle while HoldSelectedVolume is in effect, else
// opening and closing the source). Only a whole read succeeds: a short read
// (past the end of the volume, a bad sector) fails, keeping the bytes it
// delivered with the rest of the buffer zero. A negative sector (kNoSector
// among them) is refused like one past the end. After a failed read,
// platform::LastReadError() tells the system's reason (0 for a refusal here,
// or when the source gives none).
[[nodiscard]] bool ReadSectors(const Volume& session, SectorNumber sector, std::uint8_t* buffer,
                               std::int32_t count);

// One read of ReadSectorsMany: Count bytes from the first byte of Sector.
struct SectorRead {
  SectorNumber Sector;
  std::uint8_t* Buffer = nullptr;
  std::int32_t Count = 0;
  bool Read = false;  // set by ReadSectorsMany: read whole
};

// Reads each entry as ReadSectors would, with the same refusals, zeros and
// outcome per entry, in one request to the source: while the volume is held,
// its reads may all be in flight at once. With zero_first false the buffers
// are not cleared before the reads: an entry read whole holds exactly the
// volume's bytes either way, but one that fails or is refused may keep
// whatever its buffer held (for a caller that zeroes or reads such an entry
// again itself, and would otherwise clear every byte twice).
void ReadSectorsMany(const Volume& session, std::span<SectorRead> reads, bool zero_first = true);

// Keeps the source of SelectedDrive open for the reads of a scan or a command
// while the result lives; each read then costs one positioned read and no
// open, look-up or close. Does nothing when the drive is not in the table.
// The hold ends on the thread that made it, once no other thread reads.
[[nodiscard]] platform::HeldReads HoldSelectedVolume(const Volume& session);

// Tells the selected volume's source that clusters [cluster, cluster + count)
// will be read soon, so that a device can fetch them with large reads in
// flight while the caller goes on. Reads nothing itself and changes nothing a
// later read returns; clusters below 0 or past SectorCount are left out.
void AdviseClusters(const Volume& session, ClusterNumber cluster, std::int64_t count);

// A cluster no volume holds (negative): it stands for a cluster number past
// the 64-bit range, and every read of it is refused.
inline constexpr ClusterNumber kNoCluster{-1};

// The sector ClusterToSector gives for a cluster whose first sector does not
// fit in 64 bits (a run start from a damaged record): negative, so every read
// of it is refused.
inline constexpr SectorNumber kNoSector{INT64_MIN};

// The first sector of cluster: cluster x SectorPerCluster in 64 bits, or
// kNoSector when the product does not fit. A negative cluster gives a
// negative sector, which ReadSectors refuses.
[[nodiscard]] SectorNumber ClusterToSector(const Volume& session, ClusterNumber cluster);

}  // namespace kelvara::engine
