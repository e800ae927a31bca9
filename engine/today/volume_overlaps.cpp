/*
 * Finds the parts of an old volume that the file system at its start cannot answer for, and
 * narrows them by reading the partitions that lie there. LostVolumePlace supplies the disk
 * position and table, UnknownSpansOver turns them into spans tagged with a partition number, and
 * JudgeByPartitionsOfToday uses that number to find the partition again and replace the span with
 * what its file system says. Positions are converted throughout from disk bytes to bytes counted
 * from the volume's first byte. Reading a partition goes through ReadTodayAllocation again, on a
 * temporary session.
 */
#include "engine/today/volume_overlaps.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/lost_volumes/lost_volume_search.h"

namespace kelvara::engine {
namespace {

// Disk offsets arrive unsigned; anything above this limit would turn negative when cast to the
// signed positions used here.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// Gives the inclusive sector range: with 512-byte sectors, offset 16777216 and length 33554432
// give 32768..98303. A sector size of zero or less counts as 1, which avoids a division by zero.
std::string OverlapReason(const platform::PartitionSpan& partition, std::int64_t sector_bytes) {
  const std::uint64_t unit = static_cast<std::uint64_t>(std::max<std::int64_t>(sector_bytes, 1));
  const std::uint64_t first = partition.Offset / unit;
  const std::uint64_t last = (partition.Offset + partition.Length) / unit - 1;
  return "partition " + std::to_string(partition.Number) + " of today's table (sectors " +
         std::to_string(first) + ".." + std::to_string(last) + ") lies over this volume";
}

}  // namespace

std::vector<UnknownSpan> UnknownSpansOver(std::int64_t volume_bytes, const TodayAllocation& today,
                                          const std::optional<DiskPlace>& place) {
  std::vector<UnknownSpan> spans;
  if (volume_bytes <= 0) {
    return spans;
  }
  const std::string tail_reason = "today's " + today.FileSystem + " ends at " +
                                  ByteSizeText(static_cast<std::uint64_t>(today.Bytes)) +
                                  "; the old volume is " +
                                  ByteSizeText(static_cast<std::uint64_t>(volume_bytes));
  // Bytes is 0 when the file system's reach is not known, and then no tail is claimed.
  const bool short_today = today.Bytes > 0 && today.Bytes < volume_bytes;
  const bool table_known = place && !place->Partitions.empty();
  // With no table to consult, the whole tail is unknown. With one, the loop below adds only the
  // parts of the tail that a partition covers.
  if (short_today && !table_known) {
    spans.push_back({today.Bytes, volume_bytes, tail_reason});
  }
  if (place) {
    for (const platform::PartitionSpan& partition : place->Partitions) {
      // The offset is tested first so that the subtraction cannot wrap; once both tests pass,
      // offset plus length fits a signed 64-bit value.
      if (partition.Length == 0 || partition.Offset > static_cast<std::uint64_t>(kLargest) ||
          partition.Length > static_cast<std::uint64_t>(kLargest) - partition.Offset) {
        continue;  // empty, or no partition of a disk this program can read
      }
      // The partition's bytes from the volume's first byte.
      const std::int64_t start = static_cast<std::int64_t>(partition.Offset) - place->Offset;
      const std::int64_t end = start + static_cast<std::int64_t>(partition.Length);
      // For an old volume of 100 GiB, a file system of 40 GiB and a partition of 60 GiB, the span
      // is 40..60 GiB; 60..100 GiB gets none from this partition.
      if (start == 0) {
        // The file system read at the volume's start is this partition's:
        // only what lies past its end is unknown.
        if (short_today && end > today.Bytes) {
          spans.push_back({today.Bytes, std::min(end, volume_bytes), tail_reason});
        }
        continue;
      }
      // Ends are exclusive, so a partition that merely touches the volume at either edge adds
      // nothing. One that begins before the volume has a negative start, cut to 0. The number
      // stored with the span is what JudgeByPartitionsOfToday looks up; tail spans keep 0.
      if (end > 0 && start < volume_bytes) {
        spans.push_back({std::max<std::int64_t>(start, 0), std::min(end, volume_bytes),
                         OverlapReason(partition, place->SectorBytes), partition.Number});
      }
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const UnknownSpan& a, const UnknownSpan& b) { return a.Start < b.Start; });
  return spans;
}

namespace {

// The allocation of the file system in a partition of the disk, read as the
// volume's is: through a session of its own on the partition's bytes.
TodayAllocation PartitionAllocation(const Volume& session, WorkObserver& observer,
                                    const DiskPlace& place,
                                    const platform::PartitionSpan& partition) {
  const std::int64_t sector_bytes = session.Geometry.BytesPerSector;
  if (sector_bytes <= 0) {
    return UnknownAllocation("", "the disk's sector size is not known");
  }
  // The table lives only for this call and inside merely points to it, so inside must not outlive
  // this function.
  platform::DriveTable drives;
  drives.Add(platform::MakeFileSource(
      platform::SourceLocation{place.Path, partition.Offset, partition.Length, partition.Number}));
  Volume inside;
  inside.Drives = &drives;
  inside.SelectedDrive = drives.Entries().front().Drive;
  inside.Geometry.BytesPerSector = sector_bytes;
  inside.Geometry.SectorCount = static_cast<std::int64_t>(partition.Length) / sector_bytes;
  // A new Volume has ScanRunning false, which AddClusterBitmap would take for a Stop before its
  // first chunk.
  inside.ScanRunning = session.ScanRunning;
  // Passes the scan's pump on, and a Stop of the scan on to the read.
  class FollowStop final : public WorkObserver {
   public:
    FollowStop(WorkObserver& outer, const Volume& scan, Volume& read)
        : outer_(outer), scan_(scan), read_(read) {}
    // The flag is copied after the pump has run, so a Stop handled during it is seen by the test
    // that follows in the read, such as the one in AddClusterBitmap.
    void ProcessMessages() override {
      outer_.ProcessMessages();
      read_.ScanRunning = scan_.ScanRunning;
    }

   private:
    WorkObserver& outer_;
    const Volume& scan_;
    Volume& read_;
  };
  FollowStop follow(observer, session, inside);
  return ReadTodayAllocation(inside, follow);
}

}  // namespace

// Builds a new list instead of editing today.Unknown in place, since one span may be replaced by
// none or by several. Bytes of a judged partition that end up neither in InUse nor in a remaining
// span count as free.
void JudgeByPartitionsOfToday(const Volume& session, WorkObserver& observer, const DiskPlace& place,
                              std::int64_t volume_bytes, TodayAllocation& today) {
  std::vector<UnknownSpan> judged;
  for (UnknownSpan& span : today.Unknown) {
    const auto partition =
        std::find_if(place.Partitions.begin(), place.Partitions.end(),
                     [&](const platform::PartitionSpan& p) { return p.Number == span.Partition; });
    // Tail spans carry partition 0 and have no file system to ask, so they pass through unchanged.
    if (span.Partition == 0 || partition == place.Partitions.end()) {
      judged.push_back(std::move(span));
      continue;
    }
    const TodayAllocation inside = PartitionAllocation(session, observer, place, *partition);
    if (!inside.Known) {
      // The reason is extended before the span is moved into the new list.
      span.Reason += ", and its allocation cannot be read: " + inside.UnknownReason;
      judged.push_back(std::move(span));
      continue;
    }
    today.LogLines.insert(today.LogLines.end(), inside.LogLines.begin(), inside.LogLines.end());
    today.LogLines.push_back(
        "Partition " + std::to_string(partition->Number) +
        " of today's table lies over part of the volume: its bytes there are judged by "
        "that partition's " +
        inside.FileSystem + " allocation");
    // The partition's byte 0 from the volume's first byte.
    const std::int64_t shift = static_cast<std::int64_t>(partition->Offset) - place.Offset;
    // The ranges go into both sets, which keeps OtherInUse a part of InUse.
    today.InUse.AddShifted(inside.InUse, shift, volume_bytes);
    today.OtherInUse.AddShifted(inside.InUse, shift, volume_bytes);
    for (const UnknownSpan& unknown : inside.Unknown) {
      const MovedRange moved = MoveWithin(unknown.Start, unknown.End, shift, volume_bytes);
      // A span with nothing left after the move is dropped.
      if (moved.Start < moved.End) {
        judged.push_back({moved.Start, moved.End,
                          "in partition " + std::to_string(partition->Number) +
                              " of today's table, " + unknown.Reason,
                          partition->Number});
      }
    }
  }
  // Spans taken from inside one partition may start after those of the next, so the order by start
  // has to be restored.
  std::sort(judged.begin(), judged.end(),
            [](const UnknownSpan& a, const UnknownSpan& b) { return a.Start < b.Start; });
  today.Unknown = std::move(judged);
}

std::optional<DiskPlace> LostVolumePlace(const Volume& session, std::size_t head_bytes) {
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  const platform::SourceLocation* location = source != nullptr ? source->Location() : nullptr;
  // The last test keeps the sum for place.Offset below from overflowing; a negative StartByte is
  // turned away before it is used there.
  if (location == nullptr || !location->FoundBySearch || session.Geometry.StartByte.Value() < 0 ||
      location->Offset >
          static_cast<std::uint64_t>(kLargest - session.Geometry.StartByte.Value())) {
    return std::nullopt;
  }
  DiskPlace place;
  place.Path = location->Path;
  place.Offset = static_cast<std::int64_t>(location->Offset) + session.Geometry.StartByte.Value();
  place.SectorBytes = session.Geometry.BytesPerSector;
  // Opened at offset 0 of the same path, so that place.Offset counts from the disk's first byte
  // and not from the found volume's.
  const auto disk = platform::MakeFileSource(platform::SourceLocation{location->Path, 0, 0, 0});
  place.Partitions = platform::ReadPartitionTable(*disk);
  // Whole sectors of the disk, then cut to what was asked.
  const auto sector = static_cast<std::size_t>(std::max<std::int64_t>(place.SectorBytes, 1));
  // Rounds up: 512 bytes asked of a disk with 4096-byte sectors read 4096 and keep the first 512.
  // A failed read leaves Head empty, but the place with its partitions is still returned.
  std::vector<std::uint8_t> head((head_bytes + sector - 1) / sector * sector);
  if (disk->ReadAt(static_cast<std::uint64_t>(place.Offset), head)) {
    head.resize(head_bytes);
    place.Head = std::move(head);
  }
  return place;
}

}  // namespace kelvara::engine
