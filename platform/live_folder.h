#pragma once
// Folders on the live volume: when the source of a drive is mounted, a path on
// the volume ("C:\Docs\Old\") is the same path below the mount point.

#include <optional>
#include <string>
#include <string_view>

#include "platform/drive_table.h"
#include "platform/system_paths.h"
#include "platform/volume_source.h"

namespace kelvara::platform {

// Where the volume at `location` is mounted, found in the mount table by its
// device number: a device node directly, an image file through the loop
// device that backs it (at the same offset), or through a FUSE mount of the
// image file itself. Nothing when the volume is not mounted.
[[nodiscard]] std::optional<std::string> MountPointOf(const SourceLocation& location,
                                                      const SystemPaths& paths = {});

// The existing file or folder `path` lies on the volume at `location` while
// it is mounted: its file system's device number is the volume's own (the
// device node, the loop device backing an image file) or that of a FUSE
// mount of the image file, as the mount table lists them.
[[nodiscard]] bool LiesOnVolume(const SourceLocation& location, const std::string& path,
                                const SystemPaths& paths = {});

// The image file behind the loop device `device_path` (DevRoot/loop3, or a
// partition of one, DevRoot/loop3p1), as sysfs names it. Nothing for any
// other path, a loop device with nothing behind it, or a backing file that
// was deleted.
[[nodiscard]] std::optional<std::string> LoopBackingFile(const std::string& device_path,
                                                         const SystemPaths& paths = {});

// The folder `volume_path` (drive, colon and a path with "\", for example
// "C:\Docs\Old\") exists on the mounted volume of `drive`. False when the
// volume is not mounted, the path names another drive, or an element of it is
// "." or "..", which would lead outside the folder the path names.
[[nodiscard]] bool LiveFolderExists(const DriveEntry& drive, std::string_view volume_path,
                                    const SystemPaths& paths = {});

}  // namespace kelvara::platform
