#include "engine/scan/boot_sector.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/base/image_bytes.h"
#include "engine/other_fs/other_file_systems.h"
#include "engine/scan/record_geometry.h"
#include "engine/volume/volume_reader.h"
#include "platform/drive_discovery.h"
#include "platform/volume_source.h"

namespace kelvara::engine {

std::optional<std::vector<std::uint8_t>> FindBackupBootSector(ScanSession& session,
                                                              std::uint64_t source_bytes) {
  const std::uint64_t tail_bytes = platform::kBackupTailBytes;
  if (source_bytes < 2 * tail_bytes ||
      source_bytes % static_cast<std::uint64_t>(kProbeReadStep) != 0) {
    return std::nullopt;
  }
  // The reads go through the volume reader, whose bound test needs a sector
  // count: the source's, in the smallest sector size.
  VolumeGeometry& g = session.Geometry;
  g.BytesPerSector = kProbeReadStep;
  g.SectorCount = static_cast<std::int64_t>(source_bytes / kProbeReadStep);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_bytes), 0);
  const SectorNumber first(static_cast<std::int64_t>((source_bytes - tail_bytes) / kProbeReadStep));
  const bool read = ReadSectors(session, first, tail.data(), static_cast<std::int32_t>(tail_bytes));
  g.BytesPerSector = 0;
  g.SectorCount = 0;
  if (!read) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> sector_bytes =
      platform::BackupBootSectorSize(tail, source_bytes);
  if (!sector_bytes) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> sector =
      std::span<const std::uint8_t>(tail).subspan(tail.size() - *sector_bytes);
  if (!GeometryFault(ReadBootSector(sector)).empty()) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(sector.begin(), sector.begin() + kProbeReadStep);
}

namespace {

// The middle backup boot sector of a source of source_bytes whose first and
// last sectors hold none (see MiddleBackupPlaces).
std::optional<std::vector<std::uint8_t>> FindMiddleBackupBootSector(ScanSession& session,
                                                                    std::uint64_t source_bytes) {
  VolumeGeometry& g = session.Geometry;
  std::optional<std::vector<std::uint8_t>> found;
  for (const std::uint64_t at : MiddleBackupPlaces(source_bytes)) {
    g.BytesPerSector = kProbeReadStep;
    g.SectorCount = static_cast<std::int64_t>(source_bytes / kProbeReadStep);
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(kProbeReadStep), 0);
    // A sector of 4096 bytes must be read whole on a device of such sectors.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(platform::kBackupTailBytes), 0);
    const std::uint64_t block_at = at / block.size() * block.size();
    bool read =
        block_at + block.size() <= source_bytes &&
        ReadSectors(session, SectorNumber(static_cast<std::int64_t>(block_at / kProbeReadStep)),
                    block.data(), static_cast<std::int32_t>(block.size()));
    if (read) {
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at - block_at), sector.size(),
                  sector.begin());
    } else {
      read = ReadSectors(session, SectorNumber(static_cast<std::int64_t>(at / kProbeReadStep)),
                         sector.data(), kProbeReadStep);
    }
    if (read && IsMiddleBackupBootSector(sector, at)) {
      found = std::move(sector);
      break;
    }
  }
  g.BytesPerSector = 0;
  g.SectorCount = 0;
  return found;
}

// The cluster size a backup boot sector that passed GeometryFault states.
std::int64_t BackupClusterBytes(std::span<const std::uint8_t> sector) {
  const BootSector boot = ReadBootSector(sector);
  return std::int64_t{DecodeSectorsPerCluster(boot.SectorsPerClusterByte).value_or(0)} *
         boot.BytesPerSector;
}

}  // namespace

bool ProbeBootSector(ScanSession& session) {
  VolumeGeometry& g = session.Geometry;
  session.GeometryRefusal.clear();
  session.GeometryNote.clear();
  session.GeometryDecision.clear();
  session.FileSystemNow.clear();
  session.BootSectorUnread = false;
  session.BootSectorReadError = 0;
  session.Origin = GeometryOrigin::BootSector;
  g.SectorPerCluster = 0;
  g.BytesPerCluster = 0;
  g.SectorCount = 0;
  g.ClusterCount = 0;
  g.MFTStart = ClusterNumber(0);
  g.BytesPerRecord = kDefaultBytesPerRecord;
  g.StartByte = ByteOffset(0);

  // Find a read size the device takes; with SectorCount 0 only sector 0 passes.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kProbeReadStep) * kProbeReadSizes);
  bool read = false;
  int read_error = 0;
  for (int k = 1; k <= kProbeReadSizes && !read; ++k) {
    g.BytesPerSector = kProbeReadStep * k;
    read = ReadSectors(session, SectorNumber(0), buffer.data(), kProbeReadStep * k);
    // A size the device refuses says less than a failure of the device
    // itself: the first real reason is kept.
    if (!read && read_error == 0) {
      read_error = platform::LastReadError();
    }
  }
  if (!read) {
    session.BootSectorUnread = true;
    session.BootSectorReadError = read_error;
    // A source the system does not let be read has no backup to offer.
    if (platform::IsPermissionError(read_error)) {
      return false;
    }
  }
  // The device's sector size, as far as reads tell it (the smallest size when
  // sector 0 could not be read).
  const std::int64_t read_bytes = read ? g.BytesPerSector : kProbeReadStep;
  // What else the volume holds is asked only of a sector without the NTFS
  // OEM id; the other file systems' signatures lie in the first 2 KiB.
  if (read && !HasNtfsOemId(buffer) &&
      g.BytesPerSector < static_cast<std::int64_t>(kFileSystemIdBytes)) {
    std::vector<std::uint8_t> head(buffer.size(), 0);
    if (ReadSectors(session, SectorNumber(0), head.data(),
                    static_cast<std::int32_t>(head.size()))) {
      buffer = std::move(head);
    }
  }
  const std::span<const std::uint8_t> first(buffer);
  session.FileSystemNow = OtherFileSystemName(first);

  std::vector<std::uint8_t> chosen(buffer.begin(), buffer.begin() + kProbeReadStep);
  std::string fault = GeometryFault(ReadBootSector(first));
  if (!session.FileSystemNow.empty() && fault.empty() && !HasNtfsOemId(first)) {
    // A FAT boot sector's fields can pass as an NTFS geometry; they are not one.
    fault = "it is a " + session.FileSystemNow + " boot sector";
  }
  if (!read) {
    fault = "it cannot be read: " + platform::ReadErrorText(read_error);
  }

  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  // The source's size in bytes, where the platform knows it (kept as a plain
  // number and a flag: GCC's optimiser cannot follow an optional through the
  // branches below and warns of a use before it is set).
  std::uint64_t source_bytes = 0;
  bool source_size_known = false;
  if (source != nullptr) {
    if (const std::optional<std::uint64_t> size = source->Size()) {
      source_bytes = *size;
      source_size_known = true;
    }
  }
  // An NTFS boot sector whose fields cannot be: its backup may be whole.
  const bool damaged_ntfs = !fault.empty() && read && HasNtfsOemId(first);
  std::optional<std::vector<std::uint8_t>> damaged_backup;
  if (damaged_ntfs && source_size_known) {
    damaged_backup = FindBackupBootSector(session, source_bytes);
  }
  if (damaged_backup) {
    chosen = *damaged_backup;
    session.Origin = GeometryOrigin::BackupBootSector;
    session.GeometryNote = "The volume's boot sector is damaged (" + fault +
                           "); read with its backup boot sector in the volume's last sector: " +
                           ClusterSizeText(BackupClusterBytes(chosen)) + " clusters";
  } else if (!fault.empty() && !damaged_ntfs) {
    // The first sector cannot be read, or holds another file system or no
    // boot sector: the backup boot sector in the last one may still describe
    // the old volume. (An NTFS boot sector with a damaged field and no backup
    // is refused as it is.)
    std::optional<std::vector<std::uint8_t>> backup =
        source_size_known ? FindBackupBootSector(session, source_bytes) : std::nullopt;
    bool middle = false;
    if (!backup && source_size_known) {
      backup = FindMiddleBackupBootSector(session, source_bytes);
      middle = backup.has_value();
    }
    const std::string now =
        !read ? "The volume's first sector cannot be read (" + platform::ReadErrorText(read_error) +
                    ")"
        : session.FileSystemNow.empty()
            ? "The volume's first sector holds no NTFS boot sector (" + fault + ")"
            : "The volume now holds " + session.FileSystemNow;
    if (!backup) {
      const std::string neither =
          !read
              ? "the volume's first sector cannot be read (" + platform::ReadErrorText(read_error) +
                    "), and its last sector holds no readable NTFS backup boot sector"
          : session.FileSystemNow.empty()
              ? fault + ", and the volume's last sector holds no NTFS backup boot sector"
              : "the volume now holds " + session.FileSystemNow +
                    ", and its last sector holds no NTFS backup boot sector of the old volume";
      // Last, the old MFT records themselves may tell the geometry.
      if (source_size_known && GeometryFromRecords(session, source_bytes, read_bytes)) {
        return true;
      }
      const std::string records = session.GeometryRefusal;
      g = VolumeGeometry{};
      g.BytesPerSector = ReadBootSector(first).BytesPerSector;
      session.GeometryRefusal =
          records.empty() ? neither
          : read && session.FileSystemNow.empty()
              ? "no NTFS volume: neither its first sector nor its last holds an NTFS boot "
                "sector, and " +
                    records
              : neither + ", and " + records;
      return false;
    }
    chosen = *backup;
    session.Origin = GeometryOrigin::BackupBootSector;
    session.GeometryNote =
        now + "; read with the NTFS volume found in its backup boot sector" +
        (middle ? " (in the volume's middle sector, as very old volumes keep it)" : "") + ": " +
        ClusterSizeText(BackupClusterBytes(chosen)) + " clusters";
  }
  const BootSector boot = ReadBootSector(chosen);
  g.BytesPerSector = boot.BytesPerSector;
  // Nothing is read, and no number trusted, before the geometry is known to be
  // one that can be.
  session.GeometryRefusal = GeometryFault(boot);
  if (!session.GeometryRefusal.empty()) {
    return false;
  }
  g.SectorPerCluster = *DecodeSectorsPerCluster(boot.SectorsPerClusterByte);
  g.BytesPerCluster = g.SectorPerCluster * g.BytesPerSector;
  g.SectorCount = static_cast<std::int64_t>(boot.TotalSectors);
  g.ClusterCount = g.SectorCount / g.SectorPerCluster;
  g.MFTStart = ClusterNumber(static_cast<std::int64_t>(boot.MftCluster));
  g.BytesPerRecord = *DecodeRecordSizeByte(boot.ClustersPerRecordByte, g.BytesPerCluster);

  // A boot sector may state more sectors than the image or device holds (a
  // partial copy, a damaged field): every read past the real end would fail.
  if (source_size_known) {
    const auto held =
        static_cast<std::int64_t>(source_bytes / static_cast<std::uint64_t>(g.BytesPerSector));
    if (held < g.SectorCount) {
      session.GeometryNote = "The boot sector states " + std::to_string(g.SectorCount) +
                             " sectors, but the source holds only " + std::to_string(held) +
                             ": the scan reads those " + std::to_string(held);
      g.SectorCount = held;
      g.ClusterCount = g.SectorCount / g.SectorPerCluster;
      if (g.MFTStart.Value() >= g.ClusterCount) {
        session.GeometryRefusal =
            "the boot sector's MFT cluster " + std::to_string(g.MFTStart.Value()) +
            " lies past the end of the source (" + std::to_string(g.ClusterCount) + " clusters)";
        return false;
      }
    }
  }
  return true;
}

}  // namespace kelvara::engine
