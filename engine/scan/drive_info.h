#pragma once
// The volume selector's data: which drives can be picked, and the drive-info
// lines the main window logs when one is picked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/scan_session.h"
#include "platform/drive_table.h"

namespace kelvara::engine {

struct DriveBoxItem {
  std::string Drive;       // "C:", what the selector shows and stores
  std::string SourcePath;  // device or image it stands for ("/dev/sdb1", "disk.img#2")
  // Beside the source: where an old volume that no partition lists lies ("" for most).
  std::string Note;
  // The bytes the source holds for the volume; nothing when it cannot be sized.
  std::optional<std::uint64_t> Bytes = std::nullopt;
};

// A volume's size as people read it, in binary units with at most one
// decimal: "512 KiB", "8 MiB", "4.5 GiB", "1.8 TiB".
[[nodiscard]] std::string VolumeSizeText(std::uint64_t bytes);

// The items of the volume selector: the NTFS drives of the table in
// ascending letter order (today's volumes, then the old volumes a search of
// the disks found).
[[nodiscard]] std::vector<DriveBoxItem> FillDriveBox(const platform::DriveTable& table);

// The picked drive becomes the session's SelectedDrive; then its root is
// tested and its boot sector probed. Returns the lines for the log:
// "Drive C: not found!", "Access to boot sector C: denied!", "Boot sector C:
// unreadable! (Input/output error)" when the volume's first sector cannot be
// read for another reason than a refused access, or the nine
// drive-info lines (DriveSize, an empty line, the six geometry fields, an
// empty line).
[[nodiscard]] std::vector<std::string> DriveBoxChange(ScanSession& session, std::string_view drive);

// The last probe failed because the volume's first sector could not be read,
// for another reason than a refused access (a bad sector, a device error).
[[nodiscard]] bool BootSectorUnreadable(const ScanSession& session);

// "Boot sector C: unreadable! (Input/output error)".
[[nodiscard]] std::string BootSectorUnreadableLine(const ScanSession& session);

// The nine drive-info lines of a geometry.
[[nodiscard]] std::vector<std::string> DriveInfoLines(const VolumeGeometry& g);

// The volume size in MiB: ClusterCount x BytesPerCluster / 1048576, rounded to
// the nearest whole number with halves to even.
[[nodiscard]] std::int64_t DriveSizeMb(std::int64_t cluster_count, std::int64_t bytes_per_cluster);

}  // namespace kelvara::engine
