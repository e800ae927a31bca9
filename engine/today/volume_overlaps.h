#pragma once
// The bytes of the old volume that the file system at its start does not
// speak for today. A re-created partition table may put a partition over part
// of an old volume found by searching the disk: that partition may have been
// formatted and written. Its file system is read as a volume of its own, and
// the old volume's bytes there are judged by its allocation; where that cannot
// be read, they are unknown. And a file system made smaller than the old volume says
// nothing of what lies past its end: those bytes are unknown too, except where
// today's table of the disk is known and lists no partition there (nothing
// that the table lists uses them, so they count as free as before).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/work_observer.h"
#include "engine/today/today_allocation.h"
#include "engine/volume/volume.h"
#include "platform/partition_table.h"

namespace kelvara::engine {

// Where the old volume lies on its disk, and the partitions of the disk's
// table today.
struct DiskPlace {
  std::int64_t Offset = 0;  // the volume's first byte inside the disk
  // The unit of the sector numbers the reasons give.
  std::int64_t SectorBytes = 512;
  // Today's table; empty when the disk's first sector holds none.
  std::vector<platform::PartitionSpan> Partitions;
  // The volume's first bytes as the disk holds them today. The volume's source
  // reads its first sector from the backup boot sector where that sector was
  // overwritten, but what overwrote it is today's file system there. Empty
  // when they could not be read.
  std::vector<std::uint8_t> Head;
  // The disk's device node or image file.
  std::string Path;
};

// The spans of a volume of volume_bytes that today's allocation (read at the
// volume's start: its FileSystem and Bytes) does not decide, with the reason
// of each, by start. place: where the volume lies, for a volume found by
// searching a disk; nothing for any other source (whose own extent is all
// that is known of it). A partition that starts where the volume starts holds
// the file system read there and is judged by it.
[[nodiscard]] std::vector<UnknownSpan> UnknownSpansOver(std::int64_t volume_bytes,
                                                        const TodayAllocation& today,
                                                        const std::optional<DiskPlace>& place);

// Judges the spans of today.Unknown that a partition of place lies over (all
// but the one where the volume starts) by that partition's file system, read
// as a volume of its own: where its allocation is known, its ranges in use
// and its own unknown spans, moved to the volume's byte positions, take the
// span's place (in InUse and OtherInUse); where not, the span stays, its
// reason telling why; each partition judged adds its line to today.LogLines.
// today.InUse and OtherInUse must be sealed afterwards.
void JudgeByPartitionsOfToday(const Volume& session, WorkObserver& observer, const DiskPlace& place,
                              std::int64_t volume_bytes, TodayAllocation& today);

// Where the selected volume lies on its disk, with the disk's table and the
// volume's first head_bytes read anew, when it is a volume found by searching
// the disk; nothing for any other source.
[[nodiscard]] std::optional<DiskPlace> LostVolumePlace(const Volume& session,
                                                       std::size_t head_bytes);

}  // namespace kelvara::engine
