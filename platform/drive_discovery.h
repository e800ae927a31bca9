#pragma once
// Finding the NTFS volumes of the machine and handing them drive letters.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_table.h"
#include "platform/system_paths.h"
#include "platform/volume_source.h"

namespace kelvara::platform {

// The first sector of the source can be read and carries the NTFS OEM id:
// "NTFS" and four blanks at offset 3, compared exactly.
[[nodiscard]] bool HasNtfsOemId(const VolumeSource& source);

// An NTFS volume's backup boot sector fills the last sector of its partition;
// this many bytes at the end of a source hold it whatever the sector size.
inline constexpr std::uint64_t kBackupTailBytes = 4096;

// The sector size (512 to 4096) of the NTFS backup boot sector that ends
// tail, the last kBackupTailBytes of a source of source_bytes: a sector of
// that size at the end of tail with the NTFS OEM id, a bytes-per-sector field
// naming that size, and a total-sector field that ends right before it (so
// the old volume began where the source begins). Nothing when none fits.
[[nodiscard]] std::optional<std::uint32_t> BackupBootSectorSize(std::span<const std::uint8_t> tail,
                                                                std::uint64_t source_bytes);

// The source's last sector holds an NTFS backup boot sector (see
// BackupBootSectorSize): the first one may hold another file system now.
[[nodiscard]] bool HasNtfsBackupBootSector(const VolumeSource& source);

// Given each source the table is made of before anything is read from it,
// and gives the source the table then reads and lists: a source of its own
// over it (one whose reads can be given up on, one that counts them), or the
// same one.
using SourceWrap = std::function<std::shared_ptr<VolumeSource>(std::shared_ptr<VolumeSource>)>;

// The drive table of the machine: first the block devices listed under
// SysRoot/class/block (whole disks and partitions) in name order, then the
// given sources (device nodes or image files) in the order given. A source is
// listed when it opens and carries the NTFS OEM id (or an NTFS backup boot
// sector in its last sector); an image file that holds a
// partition table instead stands for each of its NTFS partitions, in table
// order. Letters run from C to Z; sources beyond Z are left out. Every
// source is read, and listed, through wrap when it is given.
[[nodiscard]] DriveTable DiscoverDrives(const SystemPaths& paths,
                                        const std::vector<std::string>& sources,
                                        const SourceWrap& wrap = {});

// Whether a source named by the user can be read at all.
enum class SourceAccess {
  Readable,          // a device node or regular file that opens for reading
  Missing,           // nothing by that name
  PermissionDenied,  // there, but this user may not read it
  NotAVolume,        // a folder, FIFO, socket or character device
  Unreadable,        // it cannot be opened for another reason
};

struct SourceCheck {
  SourceAccess Access = SourceAccess::Readable;
  std::string Reason;  // for messages: "permission denied", "is a folder"...
};

// Opens path for reading (and closes it again) to tell the user why a source
// cannot be used. A FIFO is never opened: that could block.
[[nodiscard]] SourceCheck CheckSourceAccess(const std::string& path);

// The drive table of the given sources alone, lettered from C as above; no
// block device of the machine is looked at.
[[nodiscard]] DriveTable DriveTableOfSources(const std::vector<std::string>& sources,
                                             const SourceWrap& wrap = {});

// The path is an image file or a block device of a whole disk (not one of
// its partitions, which sysfs marks under SysRoot/dev/block/MAJOR:MINOR).
[[nodiscard]] bool IsWholeDisk(const std::string& path, const SystemPaths& paths = SystemPaths{});

// The machine's whole disks: the block devices under SysRoot/class/block that
// are no partition (sysfs gives a partition a "partition" file) and have a
// device node under DevRoot, in name order. A device whose sysfs size reads 0
// (a loop device with nothing attached, an empty card reader) is left out.
// Whether each can be opened is not asked here.
[[nodiscard]] std::vector<std::string> WholeDisks(const SystemPaths& paths);

// Something (of any kind) exists at path; a link counts, even a dangling one.
[[nodiscard]] bool PathExists(const std::string& path);

// The root folder of a drive ("C:") exists: the letter is in the table and its
// device node or image file is still there.
[[nodiscard]] bool RootExists(const DriveTable& table, std::string_view drive);

}  // namespace kelvara::platform
