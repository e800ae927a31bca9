#pragma once
// How a command names its volume: a drive letter ("C", "c:", "C:") or a
// source (a device node, an image file, "disk.img#2" for a partition inside a
// whole-disk image), with further sources that take part in the lettering.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "platform/drive_table.h"

namespace kelvara::cli {

inline constexpr std::string_view kAccessHint =
    "reading a disk needs root or membership of the 'disk' group; an image file made with "
    "ddrescue needs neither";

// An argument that begins with "-" is an option.
[[nodiscard]] inline bool StartsWithDash(const std::string& arg) {
  return !arg.empty() && arg[0] == '-';
}

// "C", "c:" and "C:" name drive C:.
[[nodiscard]] std::optional<std::string> AsDrive(const std::string& arg);

// The drive of a source: the entry shown as that path ("disk.img#2"), or the
// first drive found in that file or device.
[[nodiscard]] std::optional<std::string> DriveOfSource(const platform::DriveTable& table,
                                                       const std::string& source);

// A source given as "disk.img#2" is read from disk.img.
[[nodiscard]] std::string HostPath(const std::string& source);

// The drive table of the machine and the given sources, and the drive the
// command works on.
struct ChosenVolume {
  platform::DriveTable Table;
  std::string Drive;
};

// Resolves volume (a letter or a source) with the extra sources. On failure
// the error is written and exit_code set (nothing found).
[[nodiscard]] std::optional<ChosenVolume> ChooseVolume(const std::string& volume,
                                                       std::vector<std::string> extra_sources,
                                                       CommandIo io, int& exit_code);

}  // namespace kelvara::cli
