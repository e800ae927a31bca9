#include "engine/lost_volumes/lost_volume_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>

#include "engine/base/image_bytes.h"
#include "engine/ntfs/boot_sector.h"
#include "platform/drive_discovery.h"
#include "platform/partition_table.h"
#include "platform/waiting_source.h"

namespace kelvara::engine {

namespace {

// Every place is read as the aligned 4096-byte block that holds it: a whole
// number of sectors on disks of 512-byte and of 4096-byte sectors alike, and
// the block before a MiB boundary holds the backup of a volume of any sector
// size that ends there.
constexpr std::uint64_t kBlock = 4096;
constexpr std::uint64_t kMinSector = 512;
constexpr std::array<std::uint64_t, 4> kSectorSizes = {512, 1024, 2048, 4096};
// The disk is searched in windows of this many bytes: one batch of reads in
// flight (about 130 reads), then progress and a look at Stop.
constexpr std::uint64_t kWindow = std::uint64_t{64} << 20;
constexpr int kFullPercent = 100;

// The fields that make a boot sector the same volume's as another.
bool SameVolume(const BootSector& a, const BootSector& b) {
  return a.BytesPerSector == b.BytesPerSector &&
         a.SectorsPerClusterByte == b.SectorsPerClusterByte && a.TotalSectors == b.TotalSectors &&
         a.MftCluster == b.MftCluster && a.MftMirrorCluster == b.MftMirrorCluster &&
         a.VolumeSerial == b.VolumeSerial;
}

// An NTFS boot sector whose geometry can be.
bool IsNtfsBootSector(std::span<const std::uint8_t> sector) {
  if (sector.size() < kMinSector || !HasNtfsBootMarks(sector)) {
    return false;
  }
  return GeometryFault(ReadBootSector(sector)).empty();
}

enum class Role {
  Start,   // the first sector of a volume may lie at the place
  End,     // a volume may end at the place: its backup lies in the sector before
  Middle,  // a very old volume that begins at Volume may keep its backup here
};

struct Place {
  std::uint64_t At = 0;
  Role Kind = Role::Start;
  std::uint64_t Volume = 0;  // for Middle: where the volume would begin
};

// The block that is read for a place.
std::uint64_t BlockOf(const Place& place) {
  const std::uint64_t byte = place.Kind == Role::End ? place.At - kMinSector : place.At;
  return byte / kBlock * kBlock;
}

// An old disk geometry: the sectors of a cylinder and of its first track, and
// how many of its cylinders hold partition boundaries.
struct OldGeometry {
  std::uint64_t Cylinder = 0;  // bytes
  std::uint64_t Track = 0;     // bytes
  std::uint64_t Last = 0;      // bytes: the end of the cylinders searched
};

// 255 x 63 over the whole disk (partition tools kept it beyond what CHS
// reaches); every other old geometry over its first kChsCylinders cylinders.
std::vector<OldGeometry> OldGeometries(std::uint64_t disk_size) {
  std::vector<OldGeometry> geometries;
  for (const std::uint64_t track : kOldTrackSizes) {
    for (const std::uint64_t heads : kOldHeadCounts) {
      const std::uint64_t cylinder = heads * track * kOldDiskSector;
      const bool whole_disk = heads * track == kOldCylinderSectors;
      geometries.push_back(
          {cylinder, track * kOldDiskSector,
           whole_disk ? disk_size : std::min(disk_size, kChsCylinders * cylinder)});
    }
  }
  return geometries;
}

// The places in [first, last) whose block the search reads: MiB starts and
// ends, old cylinder starts (with and without their first track) and ends,
// the disk's end, and the middle places given.
std::vector<Place> PlacesIn(std::uint64_t first, std::uint64_t last, std::uint64_t disk_size,
                            const std::vector<OldGeometry>& geometries,
                            const std::vector<Place>& middles) {
  std::vector<Place> places;
  for (std::uint64_t mib = (first + kSearchAlignment - 1) / kSearchAlignment * kSearchAlignment;
       mib < last; mib += kSearchAlignment) {
    if (mib < disk_size) {
      places.push_back({mib, Role::Start});
    }
    if (mib > 0) {
      places.push_back({mib, Role::End});
    }
  }
  for (const OldGeometry& old : geometries) {
    const std::uint64_t stop = std::min(last, old.Last + 1);
    for (std::uint64_t cylinder = first / old.Cylinder * old.Cylinder; cylinder < stop;
         cylinder += old.Cylinder) {
      for (const Place place :
           {Place{cylinder, Role::Start}, Place{cylinder + old.Track, Role::Start},
            Place{cylinder, Role::End}}) {
        if (place.At >= first && place.At < stop && place.At > 0 && place.At < disk_size) {
          places.push_back(place);
        }
      }
    }
  }
  const std::uint64_t end = disk_size / kMinSector * kMinSector;
  if (end >= first && end < last && end > 0) {
    places.push_back({end, Role::End});
  }
  for (const Place& middle : middles) {
    if (middle.At >= first && middle.At < last && middle.At + kMinSector <= disk_size) {
      places.push_back(middle);
    }
  }
  return places;
}

// Where very old volumes may keep their backup: in the middle of each
// partition listed, and of the whole disk from its first track (of 32 or 63
// sectors) or MiB to its end or the end of an old geometry's last cylinder.
std::vector<Place> MiddlePlaces(std::uint64_t disk_size, const std::vector<OldGeometry>& geometries,
                                const std::vector<platform::PartitionSpan>& partitions) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // first byte, bytes
  for (const platform::PartitionSpan& partition : partitions) {
    spans.emplace_back(partition.Offset, partition.Length);
  }
  std::vector<std::uint64_t> ends = {disk_size / kMinSector * kMinSector};
  for (const OldGeometry& old : geometries) {
    ends.push_back(old.Last / old.Cylinder * old.Cylinder);
  }
  for (const std::uint64_t start :
       {kOldTrackSizes[1] * kOldDiskSector, kOldTrackSizes[0] * kOldDiskSector, kSearchAlignment}) {
    for (const std::uint64_t end : ends) {
      if (end > start) {
        spans.emplace_back(start, end - start);
      }
    }
  }
  std::vector<Place> places;
  for (const auto& [start, bytes] : spans) {
    if (start >= disk_size) {
      continue;
    }
    for (const std::uint64_t at : MiddleBackupPlaces(std::min(bytes, disk_size - start))) {
      places.push_back({start + at, Role::Middle, start});
    }
  }
  return places;
}

class Finder {
 public:
  explicit Finder(std::uint64_t disk_size) : disk_size_(disk_size) {}

  // Looks at one place of a block read from the disk.
  void Look(const Place& place, std::uint64_t block, std::span<const std::uint8_t> bytes) {
    if (place.Kind == Role::Middle) {
      const std::uint64_t at = place.At - block;
      if (at + kMinSector <= bytes.size() &&
          IsMiddleBackupBootSector(bytes.subspan(at, kMinSector), place.At - place.Volume)) {
        Add(place.Volume, bytes.subspan(at, kMinSector), false, place.At - place.Volume, true);
      }
      return;
    }
    if (place.Kind == Role::Start) {
      const std::uint64_t at = place.At - block;
      if (at + kMinSector <= bytes.size()) {
        Primary(place.At, bytes.subspan(at, kMinSector));
      }
      return;
    }
    for (const std::uint64_t sector : kSectorSizes) {
      if (place.At < block + sector || place.At - sector - block + kMinSector > bytes.size()) {
        continue;
      }
      const std::span<const std::uint8_t> found =
          bytes.subspan(place.At - sector - block, kMinSector);
      if (IsNtfsBootSector(found) && ReadBootSector(found).BytesPerSector == sector) {
        Backup(place.At - sector, found);
      }
    }
  }

  std::vector<LostVolume> Volumes() const {
    std::vector<LostVolume> volumes;
    for (const auto& [offset, volume] : found_) {
      volumes.push_back(volume);
    }
    return volumes;
  }

 private:
  void Primary(std::uint64_t offset, std::span<const std::uint8_t> sector) {
    if (!IsNtfsBootSector(sector)) {
      return;
    }
    const BootSector f = ReadBootSector(sector);
    const std::uint64_t cluster =
        static_cast<std::uint64_t>(*DecodeSectorsPerCluster(f.SectorsPerClusterByte)) *
        f.BytesPerSector;
    // Nothing to read when the MFT would lie beyond the disk.
    if (f.MftCluster > (disk_size_ - offset) / cluster) {
      return;
    }
    Add(offset, sector, true);
  }

  void Backup(std::uint64_t at, std::span<const std::uint8_t> sector) {
    const BootSector f = ReadBootSector(sector);
    if (f.TotalSectors > at / f.BytesPerSector) {
      return;  // the volume would begin before the disk
    }
    Add(at - f.TotalSectors * f.BytesPerSector, sector, false, f.TotalSectors * f.BytesPerSector,
        false);
  }

  // backup_at: for a backup, its byte from the volume's first.
  void Add(std::uint64_t offset, std::span<const std::uint8_t> sector, bool primary,
           std::uint64_t backup_at = 0, bool middle = false) {
    const BootSector f = ReadBootSector(sector);
    auto it = found_.find(offset);
    if (it != found_.end()) {
      LostVolume& known = it->second;
      if (SameVolume(ReadBootSector(known.BootSector), f)) {
        (primary ? known.PrimaryFound : known.BackupFound) = true;
        if (primary) {
          known.BootSector.assign(sector.begin(), sector.end());
        } else if (!known.BackupFound || !middle) {
          known.BackupAt = backup_at;
          known.BackupInMiddle = middle;
        }
        return;
      }
      // Two volumes cannot start at one byte: the boot sector found there wins
      // over a backup that disagrees with it.
      if (!primary || known.PrimaryFound) {
        return;
      }
    }
    LostVolume volume;
    volume.Offset = offset;
    volume.BytesPerSector = f.BytesPerSector;
    const std::uint64_t stated = (f.TotalSectors + 1) * f.BytesPerSector;
    volume.Length = std::min(stated, disk_size_ - offset);
    volume.PrimaryFound = primary;
    volume.BackupFound = !primary;
    volume.BackupAt = primary ? 0 : backup_at;
    volume.BackupInMiddle = !primary && middle;
    volume.BootSector.assign(sector.begin(), sector.end());
    found_[offset] = std::move(volume);
  }

  std::uint64_t disk_size_;
  std::map<std::uint64_t, LostVolume> found_;
};

// A volume whose first sector was overwritten: that sector reads as the
// backup boot sector from the volume's end; every other byte as the disk holds it.
class BackupBootSource final : public platform::VolumeSource {
 public:
  BackupBootSource(std::shared_ptr<platform::VolumeSource> volume, std::vector<std::uint8_t> boot)
      : volume_(std::move(volume)), boot_(std::move(boot)) {}

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    const bool read = volume_->ReadAt(byte_offset, buffer);
    Overlay(byte_offset, buffer);
    return read;
  }
  void ReadMany(std::span<platform::ReadPiece> pieces) const override {
    volume_->ReadMany(pieces);
    for (platform::ReadPiece& piece : pieces) {
      Overlay(piece.ByteOffset, piece.Buffer);
    }
  }
  std::optional<std::uint64_t> Size() const override { return volume_->Size(); }
  // The first sector holds the boot sector's copy whatever the disk holds there.
  std::optional<std::uint64_t> NextData(std::uint64_t byte_offset) const override {
    return byte_offset < boot_.size() ? std::optional<std::uint64_t>(byte_offset)
                                      : volume_->NextData(byte_offset);
  }
  std::uint64_t NextHole(std::uint64_t byte_offset) const override {
    return byte_offset < boot_.size()
               ? std::max<std::uint64_t>(boot_.size(), volume_->NextHole(byte_offset))
               : volume_->NextHole(byte_offset);
  }
  void BeginReads() const override { volume_->BeginReads(); }
  void EndReads() const override { volume_->EndReads(); }
  void WillRead(std::uint64_t byte_offset, std::uint64_t length) const override {
    volume_->WillRead(byte_offset, length);
  }
  bool Exists() const override { return volume_->Exists(); }
  std::string DisplayPath() const override { return volume_->DisplayPath(); }
  const platform::SourceLocation* Location() const override { return volume_->Location(); }

 private:
  void Overlay(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const {
    if (byte_offset >= boot_.size() || buffer.empty()) {
      return;
    }
    const std::size_t count =
        std::min<std::size_t>(buffer.size(), boot_.size() - static_cast<std::size_t>(byte_offset));
    std::copy_n(boot_.begin() + static_cast<std::ptrdiff_t>(byte_offset), count, buffer.begin());
  }

  std::shared_ptr<platform::VolumeSource> volume_;
  std::vector<std::uint8_t> boot_;
};

// The backup sector's bytes as the volume's first sector: the part that was
// read, padded with zeros to a whole sector.
std::vector<std::uint8_t> BootSectorBytes(const LostVolume& volume,
                                          const platform::VolumeSource& disk) {
  std::vector<std::uint8_t> sector(volume.BytesPerSector, 0);
  if (disk.ReadAt(volume.Offset + volume.BackupAt, sector)) {
    return sector;
  }
  std::copy(volume.BootSector.begin(), volume.BootSector.end(), sector.begin());
  return sector;
}

std::string Note(const LostVolume& volume, const std::vector<platform::PartitionSpan>& partitions) {
  std::string note = "old NTFS volume at byte " + std::to_string(volume.Offset);
  if (volume.Offset >= kSearchAlignment) {
    note += " (" + ByteSizeText(volume.Offset) + ")";
  }
  note += ", " + ByteSizeText(volume.Length) + ", ";
  const auto same_start =
      std::find_if(partitions.begin(), partitions.end(),
                   [&](const platform::PartitionSpan& p) { return p.Offset == volume.Offset; });
  if (same_start != partitions.end()) {
    note += "where partition " + std::to_string(same_start->Number) + " now begins";
  } else if (partitions.empty()) {
    note += "in no partition table";
  } else {
    note += "no longer in the partition table";
  }
  if (!volume.PrimaryFound) {
    note += volume.BackupInMiddle ? "; its boot sector was overwritten and is read from the backup "
                                    "in its middle sector (a very old volume)"
                                  : "; its boot sector was overwritten and is read from the backup "
                                    "at its end";
  }
  return note;
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::array<char, 32> text{};
  if (bytes >= kGiB) {
    std::snprintf(text.data(), text.size(), "%.1f GiB",
                  static_cast<double>(bytes) / static_cast<double>(kGiB));
  } else if (bytes >= kMiB) {
    std::snprintf(text.data(), text.size(), "%.1f MiB",
                  static_cast<double>(bytes) / static_cast<double>(kMiB));
  } else {
    return std::to_string(bytes) + " bytes";
  }
  std::string shown(text.data());
  if (shown.find(".0 ") != std::string::npos) {
    shown.erase(shown.find(".0 "), 2);
  }
  return shown;
}

DiskSearchResult SearchDiskForVolumes(const platform::VolumeSource& disk,
                                      DiskSearchObserver& observer,
                                      const std::vector<platform::PartitionSpan>& partitions) {
  DiskSearchResult result;
  const std::optional<std::uint64_t> size = disk.Size();
  if (!size || *size < kMinSector) {
    return result;
  }
  const platform::HeldReads held(&disk);
  Finder finder(*size);
  const std::vector<OldGeometry> geometries = OldGeometries(*size);
  const std::vector<Place> middles = MiddlePlaces(*size, geometries, partitions);
  std::vector<std::uint8_t> buffer;
  std::vector<platform::ReadPiece> pieces;
  int shown = -1;
  for (std::uint64_t first = 0; first <= *size; first += kWindow) {
    observer.ProcessMessages();
    if (observer.StopRequested()) {
      result.Stopped = true;
      break;
    }
    // The disk's end is a place of its own, so the last window reaches past it.
    const std::uint64_t last = std::min(*size + 1, first + kWindow);
    const int percent =
        static_cast<int>(std::min(last, *size) * kFullPercent / std::max<std::uint64_t>(*size, 1));
    // A window of a sparse image whose blocks (which may begin a block before
    // it and end a block after it) lie wholly in a hole reads as zeros, which
    // hold no boot sector: it is passed over without a read.
    const std::optional<std::uint64_t> data = disk.NextData(first >= kBlock ? first - kBlock : 0);
    if (!data || *data >= last + kBlock) {
      if (percent != shown) {
        shown = percent;
        observer.Percent(percent);
      }
      continue;
    }
    std::vector<Place> places = PlacesIn(first, last, *size, geometries, middles);
    std::map<std::uint64_t, std::vector<Place>> blocks;
    for (const Place& place : places) {
      blocks[BlockOf(place)].push_back(place);
    }
    buffer.assign(blocks.size() * kBlock, 0);
    pieces.clear();
    std::size_t slot = 0;
    for (const auto& [block, unused] : blocks) {
      const std::uint64_t length = std::min(kBlock, (*size - block) / kMinSector * kMinSector);
      pieces.push_back({block, std::span<std::uint8_t>(buffer).subspan(slot * kBlock, length)});
      ++slot;
    }
    disk.ReadMany(pieces);
    slot = 0;
    for (const auto& [block, at_block] : blocks) {
      const platform::ReadPiece& piece = pieces[slot++];
      if (!piece.Read) {
        continue;
      }
      for (const Place& place : at_block) {
        finder.Look(place, block, piece.Buffer);
      }
    }
    if (percent != shown) {
      shown = percent;
      observer.Percent(percent);
    }
  }
  result.Volumes = finder.Volumes();
  return result;
}

std::vector<std::string> DisksToSearch(const std::vector<std::string>& paths) {
  std::vector<std::string> disks;
  const auto known = [&disks](const std::string& path) {
    std::error_code ec;
    return std::any_of(disks.begin(), disks.end(), [&](const std::string& disk) {
      return disk == path || std::filesystem::equivalent(disk, path, ec);
    });
  };
  for (const std::string& path : paths) {
    if (!platform::IsWholeDisk(path) || known(path)) {
      continue;
    }
    const auto whole = platform::MakeFileSource(platform::SourceLocation{path, 0, 0, 0});
    if (!platform::HasNtfsOemId(*whole)) {
      disks.push_back(path);
    }
  }
  return disks;
}

std::string NotSearchedText(SearchCut cut) {
  switch (cut) {
    case SearchCut::StoppedInside:
      return "searched only in part: the search was stopped before its end";
    case SearchCut::NoLetterLeftInside:
      return "not every volume found is listed: every drive letter from C: to Z: is taken";
    case SearchCut::NoLetterLeft:
      return "not searched: every drive letter from C: to Z: is taken";
    case SearchCut::Stopped:
      break;
  }
  return "not searched: the search was stopped";
}

namespace {

// Tells the observer of the disks from first on that the search did not
// search them to their end: the first with first_cut, the others with rest.
void TellNotSearched(const std::vector<std::string>& disks, std::size_t first, SearchCut first_cut,
                     SearchCut rest, DiskSearchObserver& observer) {
  for (std::size_t i = first; i < disks.size(); ++i) {
    observer.DiskNotSearched(disks[i], i == first ? first_cut : rest);
  }
}

}  // namespace

bool AppendLostVolumes(platform::DriveTable& table, const std::vector<std::string>& disks,
                       DiskSearchObserver& observer) {
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string& path = disks[i];
    if (observer.StopRequested()) {
      TellNotSearched(disks, i, SearchCut::Stopped, SearchCut::Stopped, observer);
      return false;
    }
    if (const platform::SourceCheck check = platform::CheckSourceAccess(path);
        check.Access != platform::SourceAccess::Readable) {
      observer.DiskSkipped(path, check.Reason);
      continue;
    }
    observer.DiskStarted(path);
    // A read of the disk that hangs (a failing disk retrying, a network or
    // FUSE file system that stopped answering) is given up on at a Stop.
    const auto disk = std::make_shared<platform::WaitingSource>(
        platform::MakeFileSource(platform::SourceLocation{path, 0, 0, 0}), [&observer] {
          observer.ProcessMessages();
          return !observer.StopRequested();
        });
    const std::vector<platform::PartitionSpan> partitions = platform::ReadPartitionTable(*disk);
    std::set<std::uint64_t> listed;
    for (const platform::DriveEntry& entry : table.Entries()) {
      const platform::SourceLocation* location = entry.Source->Location();
      if (location != nullptr && location->Path == path) {
        listed.insert(location->Offset);
      }
    }
    const DiskSearchResult search = SearchDiskForVolumes(*disk, observer, partitions);
    for (const LostVolume& volume : search.Volumes) {
      if (listed.count(volume.Offset) > 0) {
        continue;
      }
      platform::SourceLocation location{path, volume.Offset, volume.Length, 0};
      location.FoundBySearch = true;
      std::shared_ptr<platform::VolumeSource> source = platform::MakeFileSource(location);
      if (!volume.PrimaryFound) {
        source =
            std::make_shared<BackupBootSource>(std::move(source), BootSectorBytes(volume, *disk));
      }
      if (!table.Add(std::move(source), Note(volume, partitions))) {
        if (search.Stopped) {
          TellNotSearched(disks, i, SearchCut::StoppedInside, SearchCut::Stopped, observer);
          return false;
        }
        TellNotSearched(disks, i, SearchCut::NoLetterLeftInside, SearchCut::NoLetterLeft, observer);
        return true;
      }
    }
    if (search.Stopped) {
      TellNotSearched(disks, i, SearchCut::StoppedInside, SearchCut::Stopped, observer);
      return false;
    }
  }
  return true;
}

}  // namespace kelvara::engine
