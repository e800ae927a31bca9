#include "engine/scan/boot_sector.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/base/image_bytes.h"
#include "engine/other_fs/other_file_systems.h"
#include "engine/scan/record_geometry.h"
#include "engine/volume/volume_reader.h"
#include "platform/drive_discovery.h"
#include "platform/size_text.h"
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

// Clears what a probe fills, so that nothing of an earlier probe remains.
void ResetProbe(ScanSession& session) {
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
}

// Sector 0 as the probe read it.
struct FirstSector {
  std::vector<std::uint8_t> Bytes;
  bool Read = false;
  int ReadError = 0;  // the first reason a read failed
  // The device's sector size, as far as reads tell it (the smallest size when
  // sector 0 could not be read).
  std::int64_t ReadBytes = kProbeReadStep;
};

// Reads sector 0 with the first read size the device takes (with SectorCount
// 0 only sector 0 passes), leaving that size in the geometry. What else the
// volume holds is asked only of a sector without the NTFS OEM id: the other
// file systems' signatures lie in the first 2 KiB, read then as well.
FirstSector ReadFirstSector(ScanSession& session) {
  VolumeGeometry& g = session.Geometry;
  FirstSector first;
  first.Bytes.assign(static_cast<std::size_t>(kProbeReadStep) * kProbeReadSizes, 0);
  for (int k = 1; k <= kProbeReadSizes && !first.Read; ++k) {
    g.BytesPerSector = kProbeReadStep * k;
    first.Read = ReadSectors(session, SectorNumber(0), first.Bytes.data(), kProbeReadStep * k);
    // A size the device refuses says less than a failure of the device
    // itself: the first real reason is kept.
    if (!first.Read && first.ReadError == 0) {
      first.ReadError = platform::LastReadError();
    }
  }
  if (!first.Read) {
    return first;
  }
  first.ReadBytes = g.BytesPerSector;
  if (!HasNtfsOemId(first.Bytes) &&
      g.BytesPerSector < static_cast<std::int64_t>(kFileSystemIdBytes)) {
    std::vector<std::uint8_t> head(first.Bytes.size(), 0);
    if (ReadSectors(session, SectorNumber(0), head.data(),
                    static_cast<std::int32_t>(head.size()))) {
      first.Bytes = std::move(head);
    }
  }
  return first;
}

// Why sector 0 gives no geometry, or "" when it does: a field that cannot
// be, a FAT boot sector whose fields pass as an NTFS geometry, or a read
// that failed.
std::string FirstSectorFault(const FirstSector& first, const std::string& file_system_now) {
  const std::span<const std::uint8_t> bytes(first.Bytes);
  std::string fault = GeometryFault(ReadBootSector(bytes));
  if (!file_system_now.empty() && fault.empty() && !HasNtfsOemId(bytes)) {
    fault = "it is a " + file_system_now + " boot sector";
  }
  if (!first.Read) {
    fault = "it cannot be read: " + platform::ReadErrorText(first.ReadError);
  }
  return fault;
}

// The source's size in bytes, where the platform knows it (kept as a plain
// number and a flag: GCC's optimiser cannot follow an optional through the
// branches of the probe and warns of a use before it is set).
struct SourceSize {
  std::uint64_t Bytes = 0;
  bool Known = false;
};

SourceSize SelectedSourceSize(const ScanSession& session) {
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  SourceSize size;
  if (source != nullptr) {
    if (const std::optional<std::uint64_t> bytes = source->Size()) {
      size.Bytes = *bytes;
      size.Known = true;
    }
  }
  return size;
}

// Which sector the geometry comes from, once sector 0 is read.
enum class BootSectorChoice {
  Chosen,       // the chosen sector (sector 0 or a backup) is read for it
  FromRecords,  // the old MFT records gave it: the probe is done
  Refused,      // none: session.GeometryRefusal says why
};

// "512 B", "4 KiB": the cluster size a backup boot sector states, for a note.
std::string BackupClusterText(std::span<const std::uint8_t> backup) {
  return platform::BinarySizeText(static_cast<std::uint64_t>(BackupClusterBytes(backup)),
                                  platform::BinarySizeForm::Whole) +
         " clusters";
}

// Sector 0 cannot be read, or holds another file system or no boot sector:
// the backup boot sector in the last sector (or, on very old volumes, the
// middle one) may still describe the old volume, and last the old MFT
// records themselves may tell the geometry.
BootSectorChoice FallBackFromSectorZero(ScanSession& session, const FirstSector& first,
                                        const std::string& fault, SourceSize size,
                                        std::vector<std::uint8_t>& chosen) {
  std::optional<std::vector<std::uint8_t>> backup =
      size.Known ? FindBackupBootSector(session, size.Bytes) : std::nullopt;
  bool middle = false;
  if (!backup && size.Known) {
    backup = FindMiddleBackupBootSector(session, size.Bytes);
    middle = backup.has_value();
  }
  const bool read = first.Read;
  const std::string& now_holds = session.FileSystemNow;
  const std::string unread = read ? "" : platform::ReadErrorText(first.ReadError);
  if (!backup) {
    const std::string neither =
        !read ? "the volume's first sector cannot be read (" + unread +
                    "), and its last sector holds no readable NTFS backup boot sector"
        : now_holds.empty()
            ? fault + ", and the volume's last sector holds no NTFS backup boot sector"
            : "the volume now holds " + now_holds +
                  ", and its last sector holds no NTFS backup boot sector of the old volume";
    if (size.Known && GeometryFromRecords(session, size.Bytes, first.ReadBytes)) {
      return BootSectorChoice::FromRecords;
    }
    const std::string records = session.GeometryRefusal;
    session.Geometry = VolumeGeometry{};
    session.Geometry.BytesPerSector = ReadBootSector(first.Bytes).BytesPerSector;
    session.GeometryRefusal =
        records.empty() ? neither
        : read && now_holds.empty()
            ? "no NTFS volume: neither its first sector nor its last holds an NTFS boot "
              "sector, and " +
                  records
            : neither + ", and " + records;
    return BootSectorChoice::Refused;
  }
  const std::string now =
      !read               ? "The volume's first sector cannot be read (" + unread + ")"
      : now_holds.empty() ? "The volume's first sector holds no NTFS boot sector (" + fault + ")"
                          : "The volume now holds " + now_holds;
  chosen = *backup;
  session.Origin = GeometryOrigin::BackupBootSector;
  session.GeometryNote =
      now + "; read with the NTFS volume found in its backup boot sector" +
      (middle ? " (in the volume's middle sector, as very old volumes keep it)" : "") + ": " +
      BackupClusterText(chosen);
  return BootSectorChoice::Chosen;
}

// The sector to read the geometry from: sector 0 when it can be one; for an
// NTFS boot sector whose fields cannot be, its backup in the last sector
// where that is whole (else sector 0 is refused as it is); otherwise what
// FallBackFromSectorZero finds.
BootSectorChoice ChooseBootSector(ScanSession& session, const FirstSector& first,
                                  const std::string& fault, SourceSize size,
                                  std::vector<std::uint8_t>& chosen) {
  chosen.assign(first.Bytes.begin(), first.Bytes.begin() + kProbeReadStep);
  if (fault.empty()) {
    return BootSectorChoice::Chosen;
  }
  const bool damaged_ntfs = first.Read && HasNtfsOemId(first.Bytes);
  if (!damaged_ntfs) {
    return FallBackFromSectorZero(session, first, fault, size, chosen);
  }
  if (size.Known) {
    if (std::optional<std::vector<std::uint8_t>> backup =
            FindBackupBootSector(session, size.Bytes)) {
      chosen = std::move(*backup);
      session.Origin = GeometryOrigin::BackupBootSector;
      session.GeometryNote = "The volume's boot sector is damaged (" + fault +
                             "); read with its backup boot sector in the volume's last sector: " +
                             BackupClusterText(chosen);
    }
  }
  return BootSectorChoice::Chosen;
}

// Fills the geometry from the chosen boot sector once its fields are known
// to be ones that can be (nothing is read, and no number trusted, before),
// bounded by the source's end; false with GeometryRefusal saying why.
bool ApplyBootSector(ScanSession& session, std::span<const std::uint8_t> sector, SourceSize size) {
  VolumeGeometry& g = session.Geometry;
  const BootSector boot = ReadBootSector(sector);
  g.BytesPerSector = boot.BytesPerSector;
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
  if (!size.Known) {
    return true;
  }
  const auto held =
      static_cast<std::int64_t>(size.Bytes / static_cast<std::uint64_t>(g.BytesPerSector));
  if (held >= g.SectorCount) {
    return true;
  }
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
  return true;
}

}  // namespace

bool ProbeBootSector(ScanSession& session) {
  ResetProbe(session);
  const FirstSector first = ReadFirstSector(session);
  if (!first.Read) {
    session.BootSectorUnread = true;
    session.BootSectorReadError = first.ReadError;
    // A source the system does not let be read has no backup to offer.
    if (platform::IsPermissionError(first.ReadError)) {
      return false;
    }
  }
  session.FileSystemNow = OtherFileSystemName(first.Bytes);
  const std::string fault = FirstSectorFault(first, session.FileSystemNow);
  const SourceSize size = SelectedSourceSize(session);
  std::vector<std::uint8_t> chosen;
  switch (ChooseBootSector(session, first, fault, size, chosen)) {
    case BootSectorChoice::FromRecords:
      return true;
    case BootSectorChoice::Refused:
      return false;
    case BootSectorChoice::Chosen:
      break;
  }
  return ApplyBootSector(session, chosen, size);
}

}  // namespace kelvara::engine
