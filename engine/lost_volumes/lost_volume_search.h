#pragma once
// Volumes that a disk's partition table no longer lists. A re-created table
// leaves the old NTFS volumes where they were: their boot sectors at the
// places partitions begin and their backups in the last sector of where they
// ended. The search reads those places, in disk order and many reads at a
// time, and gives each volume it finds once.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "platform/partition_table.h"
#include "platform/volume_source.h"

namespace kelvara::engine {

// Partitions start on MiB boundaries since Windows Vista (and with every Linux
// tool); older disks start them on a 63-sector track and end them on a cylinder
// of 255 heads x 63 sectors.
inline constexpr std::uint64_t kSearchAlignment = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kOldTrackSectors = 63;
inline constexpr std::uint64_t kOldCylinderSectors = 255 * kOldTrackSectors;
inline constexpr std::uint64_t kOldDiskSector = 512;
// Older still, the BIOS gave a disk fewer heads the smaller it was (16, 32,
// 64, 128 or 240), and some disks 32 sectors a track. Those geometries could
// only address 1024 cylinders, so partitions lie on their cylinders only in a
// disk's first 1024 of them: the search looks at those places alone, a
// bounded number of reads whatever the disk's size.
inline constexpr std::array<std::uint64_t, 6> kOldHeadCounts = {16, 32, 64, 128, 240, 255};
inline constexpr std::array<std::uint64_t, 2> kOldTrackSizes = {63, 32};
inline constexpr std::uint64_t kChsCylinders = 1024;

// An NTFS volume found on a disk.
struct LostVolume {
  std::uint64_t Offset = 0;  // first byte of the volume inside the disk
  // The volume's bytes: its stated sectors and the backup's sector, cut to the disk.
  std::uint64_t Length = 0;
  std::uint32_t BytesPerSector = 0;
  bool PrimaryFound = false;  // its boot sector at Offset
  bool BackupFound = false;   // the copy in its last sector (or in its middle)
  // Where the backup that was found lies, from the volume's first byte: its
  // last sector, or on very old volumes the middle one.
  std::uint64_t BackupAt = 0;
  bool BackupInMiddle = false;
  // The boot sector as found: the primary's, or the backup's when only the
  // backup survives.
  std::vector<std::uint8_t> BootSector;
};

// Why a disk was not searched to its end: the caller stopped the search
// before the disk or inside it, or the drive table had no letter left for
// another volume (on that disk, after some of its volumes were listed, or
// before it).
enum class SearchCut { Stopped, StoppedInside, NoLetterLeftInside, NoLetterLeft };

// What the search tells its caller, and how the caller stops it.
class DiskSearchObserver {
 public:
  virtual ~DiskSearchObserver() = default;
  // Lets the caller handle pending events; StopRequested is asked right after.
  virtual void ProcessMessages() {}
  // The share of the disk searched, rewritten only when the number changes.
  virtual void Percent(int percent) { (void)percent; }
  [[nodiscard]] virtual bool StopRequested() { return false; }
  // AppendLostVolumes begins to search the disk at path (Percent counts from
  // 0 again for each disk).
  virtual void DiskStarted(const std::string& path) { (void)path; }
  // The disk at path cannot be opened for reading (reason: "permission
  // denied"...) and is skipped; the search goes on with the next one.
  virtual void DiskSkipped(const std::string& path, const std::string& reason) {
    (void)path;
    (void)reason;
  }
  // The search did not search the disk at path to its end, or could not
  // list every volume it found there (cut says why): that no volume of it is
  // listed says nothing. Told once for each such disk, in disk order.
  virtual void DiskNotSearched(const std::string& path, SearchCut cut) {
    (void)path;
    (void)cut;
  }
};

// What a disk told to DiskNotSearched is: "not searched: the search was
// stopped", and the like for each cut.
[[nodiscard]] std::string NotSearchedText(SearchCut cut);

struct DiskSearchResult {
  std::vector<LostVolume> Volumes;  // by offset
  bool Stopped = false;             // the caller stopped it; Volumes holds what was found before
};

// Searches the disk whose bytes `disk` reads for NTFS boot sectors at the first
// sector of each MiB and of each old track or cylinder start, and for backups
// in the sector before each MiB, before each old cylinder boundary and at the
// disk's end; and for the backups that very old volumes keep in their middle
// sector, in the middle of each partition the disk's table lists and of the
// whole disk from its first track or MiB to its end or the end of its last
// old cylinder. A boot sector counts when it carries the NTFS id and the end
// signature and its geometry can be (GeometryFault). A boot sector and its
// backup that agree give one volume; a backup without its boot sector gives the
// volume that ends at it.
// partitions: today's table of the disk, whose partitions' middles are looked at.
[[nodiscard]] DiskSearchResult SearchDiskForVolumes(
    const platform::VolumeSource& disk, DiskSearchObserver& observer,
    const std::vector<platform::PartitionSpan>& partitions = {});

// The whole-disk sources among the paths given: image files and whole-disk
// devices whose first sector is no NTFS boot sector (a partition table, or
// nothing that is known, or it cannot be read), each once (a device named by
// two paths, through a link, is searched under the first).
[[nodiscard]] std::vector<std::string> DisksToSearch(const std::vector<std::string>& paths);

// Searches each disk and appends to the table, after the volumes it already
// lists, each volume found that the table does not list (none that starts
// where a listed volume of the same disk starts), with a note that says where
// it lies and that no partition lists it. A volume whose boot sector was
// overwritten reads its first sector from the backup. A disk that cannot be
// opened for reading is told to the observer (DiskSkipped) and skipped.
// A read of a disk that waits for the device asks the observer in short
// slices (ProcessMessages, then StopRequested) and is given up on at a Stop.
// Returns false when the caller stopped the search; what was found until
// then is appended, and each disk not searched to its end is told to the
// observer (DiskNotSearched). When the table has no letter left, the
// volumes that could not be listed and the disks after them are told the
// same way (the search is not stopped: it returns true).
bool AppendLostVolumes(platform::DriveTable& table, const std::vector<std::string>& disks,
                       DiskSearchObserver& observer);

// "1 MiB", "15.5 MiB", "1.5 GiB" (one decimal, dropped when 0); bytes below 1 MiB.
[[nodiscard]] std::string ByteSizeText(std::uint64_t bytes);

}  // namespace kelvara::engine
