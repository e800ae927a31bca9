/*
 * Picks a reader by the first bytes at the volume's start, then settles which bytes its answer
 * leaves undecided. A known result gets its unknown spans, the partitions lying over the volume
 * judge theirs, and the ranges are sealed last. PartitionAllocation in volume_overlaps.cpp calls
 * back in here to read such a partition as a volume of its own.
 */
#include "engine/today/today_allocation.h"

#include "engine/other_fs/exfat_allocation.h"
#include "engine/other_fs/fat32_allocation.h"
#include "engine/other_fs/other_file_systems.h"
#include "engine/today/ntfs_allocation.h"
#include "engine/today/volume_overlaps.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {

TodayAllocation ReadTodayAllocation(const Volume& session, WorkObserver& observer) {
  const std::optional<DiskPlace> place = LostVolumePlace(session, kFileSystemIdBytes);
  std::vector<std::uint8_t> head(kFileSystemIdBytes);
  // The disk's own first bytes win; without a place, or when the disk read left Head empty, the
  // session's reader supplies them.
  if (place && !place->Head.empty()) {
    head = place->Head;
  } else if (!ReadVolumeBytes(session, 0, head)) {
    TodayAllocation unknown;
    unknown.UnknownReason = "the volume's first sectors could not be read";
    return unknown;
  }
  const std::string other = OtherFileSystemName(head);
  TodayAllocation today;
  if (other == "exFAT") {
    today = ReadExfatAllocation(session, head, observer);
  } else if (other == "FAT32") {
    today = ReadFat32Allocation(session, head, observer);
  } else if (other.empty() && HasNtfsOemId(head)) {
    today = ReadNtfsAllocation(session, head, observer);
  } else {
    today.UnknownReason =
        other.empty() ? "no file system in use today was found at the volume's start, so what else "
                        "may have written over it cannot be told"
                      : "the volume holds " + other + " today, whose allocation is not read";
    return today;
  }
  if (today.Known) {
    const std::int64_t volume_bytes = VolumeByteCount(session.Geometry).value_or(0);
    // The spans must exist before partitions can judge them, and sealing waits until
    // JudgeByPartitionsOfToday has added its ranges.
    today.Unknown = UnknownSpansOver(volume_bytes, today, place);
    if (place) {
      JudgeByPartitionsOfToday(session, observer, *place, volume_bytes, today);
    }
    today.InUse.Seal();
    today.OtherInUse.Seal();
  }
  return today;
}

}  // namespace kelvara::engine
