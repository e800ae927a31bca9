#pragma once
// How a command names its volume: a drive letter ("C", "c:", "C:") or a
// source (a device node, an image file, "disk.img#2" for a partition inside a
// whole-disk image), with further sources that take part in the lettering.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "engine/scan/scan_session.h"
#include "platform/drive_table.h"

namespace kelvara::cli {

inline constexpr std::string_view kAccessHint =
    "reading a disk needs root or membership of the 'disk' group; an image file made with "
    "ddrescue needs neither";

// Why the volume's boot sector could not be read (engine::BootSectorUnreadable):
// what the probe tried, or the system's reason alone.
[[nodiscard]] std::string UnreadableReason(const engine::ScanSession& session);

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

// A source given as "disk.img#2" or "disk.img@1048576" is read from disk.img.
[[nodiscard]] std::string HostPath(const std::string& source);

// The file or device a source is read from: the source itself when something
// exists under that very name (a file named "img#2"), else its HostPath.
[[nodiscard]] std::string ExistingHost(const std::string& source);

// The drive table of the machine and the given sources. Every source must
// exist and be readable: otherwise the error is written, exit_code set (1 for
// a source that is missing or no device or file, 2 for one that may not be
// read) and nothing returned. A source that gets no drive (not NTFS, or every
// letter taken) is reported on the error stream.
// With machine_devices false the table holds the given sources alone and no
// block device of the machine is looked at.
// When search_disks says so of today's table, the whole disks among the
// sources are searched for old volumes that no partition lists
// (SearchOldVolumes) before any source is reported; with machine_disks, the
// machine's own whole disks too.
// records_host, a source that then still has no drive, is listed whole all
// the same, without a report: the scan may find the old volume's geometry in
// its MFT records (and says so when it cannot).
// Every source of the table is read through a platform::WaitingSource that
// gives up a waiting read at Ctrl-C (caught from here on) for as long as the
// flag put in *stoppable_reads (when given) holds: a read that hangs never
// holds up the command's stop while the sources and their boot sectors are
// looked at. A Ctrl-C while the table is made ends it (exit_code 130).
using SearchWanted = std::function<bool(const platform::DriveTable& today)>;
[[nodiscard]] std::optional<platform::DriveTable> TableOfSources(
    const std::vector<std::string>& sources, CommandIo io, int& exit_code,
    bool machine_devices = true, const SearchWanted& search_disks = {}, bool machine_disks = false,
    const std::string& records_host = {}, std::shared_ptr<bool>* stoppable_reads = nullptr);

// Searches the whole disks among the sources (image files and whole-disk
// devices that hold no NTFS volume at their start) for old NTFS volumes that
// no partition lists, and appends them to the table after today's volumes;
// with machine_disks, every whole disk of the machine (platform::WholeDisks)
// first. Each disk is searched once; one that cannot be opened is named and
// skipped. Progress goes to the error stream; Ctrl-C stops the search and
// keeps what was found, and each disk it did not search to its end is named
// (and added to not_searched, when given). False when it was stopped.
bool SearchOldVolumes(platform::DriveTable& table, const std::vector<std::string>& sources,
                      CommandIo io, bool machine_disks = false,
                      std::vector<std::string>* not_searched = nullptr);

// The drive table of the machine and the given sources, and the drive the
// command works on.
struct ChosenVolume {
  platform::DriveTable Table;
  std::string Drive;
  // The bytes read from the drive's volume so far, counted by its source in Table.
  std::shared_ptr<const std::uint64_t> BytesRead;
  // While it holds, a read of Table's sources that waits is given up on at
  // Ctrl-C; cleared while the scan runs, whose steps give up their own reads
  // (a read given up on twice would count as a read failure of the volume).
  std::shared_ptr<bool> ReadsStoppable;
};

// Resolves volume with the extra sources. A volume that exists as a file is
// that file, even when its name reads as a drive letter ("c"); otherwise a
// drive letter, otherwise a source. On failure the error is written and
// exit_code set (as TableOfSources, and 1 when the volume holds no NTFS volume).
[[nodiscard]] std::optional<ChosenVolume> ChooseVolume(const std::string& volume,
                                                       std::vector<std::string> extra_sources,
                                                       CommandIo io, int& exit_code);

// The source names a whole disk and no volume inside it: an image file or a
// whole-disk device (not "disk.img#2" or "disk.img@OFFSET") that exists
// under that very name, holds no NTFS volume of its own (neither its first
// sector nor its last holds an NTFS boot sector) and begins with a partition
// table (one that lists partitions, or announces a GPT that cannot be read),
// not another file system's boot sector.
[[nodiscard]] bool NamesWholeDisk(const std::string& source);

// One volume of a whole disk: its table (the drive counting its reads),
// whether the disk's partition table still lists it, and whether that table
// is damaged (then a volume it lists may be out of the system's reach too).
struct DiskVolume {
  ChosenVolume Volume;
  bool Lost = false;
  bool TableDamaged = false;
};

// Every volume of the whole disk, today's (those its partition table lists)
// and then the lost ones the search finds (SearchOldVolumes, with progress;
// Ctrl-C ends the search and keeps what it found), lettered with the extra
// sources as ChooseVolume letters them. What is wrong with the disk's
// partition table is said on the error stream. Nothing (the error written,
// exit_code set) when the disk cannot be read or holds no volume at all.
[[nodiscard]] std::optional<std::vector<DiskVolume>> VolumesOfDisk(
    const std::string& disk, std::vector<std::string> extra_sources, CommandIo io, int& exit_code);

}  // namespace kelvara::cli
