#pragma once
// The probe that fills the session's VolumeGeometry from the NTFS boot
// sector of the selected volume (its fields: engine/ntfs/boot_sector.h), or
// from a backup of it, or from the old MFT records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/ntfs/boot_sector.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// The NTFS backup boot sector in the last sector of a source of source_bytes
// (first kProbeReadStep bytes of it): a sector of 512 to 4096 bytes whose OEM
// id is NTFS, whose bytes-per-sector field names that very sector size, whose
// geometry can be (GeometryFault) and whose sector count ends right before
// it. Reads through the session's volume reader; leaves the geometry's
// BytesPerSector and SectorCount at 0.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> FindBackupBootSector(
    ScanSession& session, std::uint64_t source_bytes);

// Reads sector 0 of the session's SelectedDrive and fills session.Geometry.
// True when the boot sector was read and its geometry can be (GeometryFault);
// a geometry that cannot be is refused before any further read, with the
// reason in session.GeometryRefusal. A volume that states more sectors than
// its source holds is cut to the sectors held (the source's size comes from
// the platform), and session.GeometryNote says so; an MFT start beyond what
// the source holds is refused.
// When sector 0 holds another file system (session.FileSystemNow names it) or
// no usable NTFS boot sector, the geometry comes from the NTFS backup boot
// sector in the source's last sector, or on a very old volume in its middle
// one (session.Origin says so and session.GeometryNote tells the user);
// without one, from the old MFT records (GeometryFromRecords); without that
// either the probe fails, with the reason in session.GeometryRefusal.
// The same fallbacks serve a first sector that cannot be read at all
// (session.BootSectorUnread, with the system's reason), except where the
// system refuses the source itself (permission denied: false at once, with no
// refusal). An NTFS boot sector whose fields cannot be is read from its
// backup in the last sector when that one is whole (GeometryNote says so),
// and refused as it is otherwise.
[[nodiscard]] bool ProbeBootSector(ScanSession& session);

}  // namespace kelvara::engine
