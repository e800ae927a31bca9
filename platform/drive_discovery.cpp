/*
 * Decides which block devices and image files are NTFS volumes and enters them in a drive table.
 * Both table builders end in AddSource, which tests a source's first sector, then its last, and
 * may go on to the partitions of an image file. The order of the calls to DriveTable::Add fixes
 * the letters, so names are sorted first and the user's sources come after the machine's devices.
 * The remaining functions answer separate questions about paths, sysfs entries and drives without
 * building a table.
 */
#include "platform/drive_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>

#include "platform/little_endian.h"
#include "platform/ntfs_boot_sector.h"
#include "platform/partition_table.h"

namespace kelvara::platform {

namespace {

// One read of 4096 bytes covers the first sector whether the source has
// 512-byte or 4096-byte logical sectors.
constexpr std::size_t kFirstSectorRead = 4096;

// stat follows links, so a symbolic link to an image file counts as a regular file too.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> BlockDeviceNames(const SystemPaths& paths) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(paths.SysRoot + "/class/block", ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, and the order here decides the drive letters. The sort
  // compares text, not numbers: sda, sda1, sda10, sda2.
  std::sort(names.begin(), names.end());
  return names;
}

// Adds the source, or the NTFS partitions of a whole-disk image, to the table.
std::shared_ptr<VolumeSource> Wrapped(const SourceWrap& wrap,
                                      std::shared_ptr<VolumeSource> source) {
  return wrap ? wrap(std::move(source)) : source;
}

void AddSource(DriveTable& table, const std::string& path, bool expand_partitions,
               const SourceWrap& wrap) {
  auto whole = Wrapped(wrap, MakeFileSource(SourceLocation{path, 0, 0, 0}));
  // The tail is read only when the first sector lacks the OEM id. This test must precede the
  // partition table: an NTFS boot sector ends in the same 55 AA signature as an MBR.
  if (HasNtfsOemId(*whole) || HasNtfsBackupBootSector(*whole)) {
    table.Add(std::move(whole));
    return;
  }
  if (!expand_partitions) {
    return;
  }
  for (const PartitionSpan& span : ReadPartitionTable(*whole)) {
    // The new source is a window on the same path, so both tests below look at the partition's own
    // first and last sectors, not the disk's.
    auto partition =
        Wrapped(wrap, MakeFileSource(SourceLocation{path, span.Offset, span.Length, span.Number}));
    if (HasNtfsOemId(*partition) || HasNtfsBackupBootSector(*partition)) {
      table.Add(std::move(partition));
    }
  }
}

// Image files given by the user often hold a whole disk.
void AddSources(DriveTable& table, const std::vector<std::string>& sources,
                const SourceWrap& wrap) {
  for (const std::string& path : sources) {
    // A device node passes false even when it is a whole disk, so it is listed only if it is
    // itself an NTFS volume. A path named twice takes two letters.
    AddSource(table, path, IsRegularFile(path), wrap);
  }
}

}  // namespace

SourceCheck CheckSourceAccess(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    // ENOTDIR means that a folder in the path is really a file, so nothing can exist by that name.
    if (error == ENOENT || error == ENOTDIR) {
      return {SourceAccess::Missing, "no such file or device"};
    }
    if (error == EACCES) {
      return {SourceAccess::PermissionDenied, "permission denied"};
    }
    return {SourceAccess::Unreadable, std::strerror(error)};
  }
  if (S_ISDIR(st.st_mode)) {
    return {SourceAccess::NotAVolume, "is a folder, not a device or an image file"};
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    return {SourceAccess::NotAVolume,
            "not a volume (only a block device or an image file can be read)"};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      return {SourceAccess::PermissionDenied, "permission denied"};
    }
    return {SourceAccess::Unreadable, std::strerror(error)};
  }
  ::close(fd);
  return {};
}

bool IsWholeDisk(const std::string& path, const SystemPaths& paths) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    return true;
  }
  if (!S_ISBLK(st.st_mode)) {
    return false;
  }
  // st_rdev is the device the node stands for; st_dev would be the file system holding the node. A
  // node numbered 8:1 leads to dev/block/8:1.
  const std::string device = paths.SysRoot + "/dev/block/" + std::to_string(major(st.st_rdev)) +
                             ":" + std::to_string(minor(st.st_rdev));
  std::error_code ec;
  // The entry itself must exist first. Otherwise a device unknown to sysfs would pass as a whole
  // disk, merely for lacking a partition file.
  return std::filesystem::exists(device, ec) && !std::filesystem::exists(device + "/partition", ec);
}

std::vector<std::string> WholeDisks(const SystemPaths& paths) {
  std::vector<std::string> disks;
  std::error_code ec;
  for (const std::string& name : BlockDeviceNames(paths)) {
    const std::filesystem::path sys = std::filesystem::path(paths.SysRoot) / "class/block" / name;
    if (std::filesystem::exists(sys / "partition", ec)) {
      continue;
    }
    std::ifstream size_file(sys / "size");
    std::uint64_t sectors = 0;
    // Only a size that was read and is 0 drops the device; one whose size cannot be read stays in
    // the list.
    if (size_file >> sectors && sectors == 0) {
      continue;
    }
    const std::string node = paths.DevRoot + "/" + name;
    if (PathExists(node)) {
      disks.push_back(node);
    }
  }
  return disks;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::uint32_t> BackupBootSectorSize(std::span<const std::uint8_t> tail,
                                                  std::uint64_t source_bytes) {
  constexpr std::uint32_t kSmallestSector = 512;
  if (tail.size() != kBackupTailBytes || source_bytes < kBackupTailBytes) {
    return std::nullopt;
  }
  // Tries 512, 1024, 2048 and 4096, each time taking the sector flush with the end of tail; for
  // 512 it starts at byte 3584.
  for (std::uint32_t size = kSmallestSector; size <= kBackupTailBytes; size *= 2) {
    const std::span<const std::uint8_t> sector = tail.subspan(tail.size() - size);
    const BootSector boot = ReadBootSector(sector);
    // The total-sector field leaves out the backup sector itself, hence the minus one. A source of
    // 1048576 bytes with 512-byte sectors has 2048 of them, so the field must read 2047.
    if (HasNtfsBootMarks(sector, BootMarks::OemId) && boot.BytesPerSector == size &&
        source_bytes % size == 0 && boot.TotalSectors == source_bytes / size - 1) {
      return size;
    }
  }
  return std::nullopt;
}

bool HasNtfsBackupBootSector(const VolumeSource& source) {
  const std::optional<std::uint64_t> size = source.Size();
  // Keeps the subtraction below from wrapping around on a small source.
  if (!size || *size < kBackupTailBytes) {
    return false;
  }
  std::vector<std::uint8_t> tail(kBackupTailBytes, 0);
  return source.ReadAt(*size - kBackupTailBytes, tail) &&
         BackupBootSectorSize(tail, *size).has_value();
}

bool HasNtfsOemId(const VolumeSource& source) {
  std::vector<std::uint8_t> sector(kFirstSectorRead, 0);
  // ReadAt succeeds only when the buffer is filled, so a file source shorter than 4096 bytes is
  // not recognised.
  if (!source.ReadAt(0, sector)) {
    return false;
  }
  return HasNtfsBootMarks(sector, BootMarks::OemId);
}

DriveTable DiscoverDrives(const SystemPaths& paths, const std::vector<std::string>& sources,
                          const SourceWrap& wrap) {
  DriveTable table;
  // Block devices: the kernel lists the partitions of a disk as devices of
  // their own, so a disk's partition table is not read here.
  for (const std::string& name : BlockDeviceNames(paths)) {
    AddSource(table, paths.DevRoot + "/" + name, false, wrap);
  }
  AddSources(table, sources, wrap);
  return table;
}

DriveTable DriveTableOfSources(const std::vector<std::string>& sources, const SourceWrap& wrap) {
  DriveTable table;
  AddSources(table, sources, wrap);
  return table;
}

bool RootExists(const DriveTable& table, std::string_view drive) {
  const VolumeSource* source = table.Find(drive);
  // For a file source, Exists looks only at the path and its kind, so the contents are not tested
  // for NTFS again.
  return source != nullptr && source->Exists();
}

}  // namespace kelvara::platform
