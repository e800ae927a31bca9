#pragma once
// A volume's allocation as a reader of its file system finds it: the byte
// ranges in use, or why they cannot be told (the value every reader fills:
// NTFS's in engine/today, exFAT's and FAT32's in engine/other_fs), and the
// reads those readers share: bytes at any offset of the volume, bytes of a
// non-resident attribute through its runs, a cluster bitmap chunk by chunk.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/allocation_ranges.h"
#include "engine/base/work_observer.h"
#include "engine/ntfs/data_runs.h"
#include "engine/volume/volume.h"

namespace kelvara::engine {

// Today's MFT when the volume holds NTFS today: where its records lie and
// which are in use, so that a found record that is one of today's own files
// can be told from an old one.
struct TodayMft {
  std::vector<DataRun> Runs;  // $MFT's $DATA runs, in today's clusters
  std::int64_t ClusterBytes = 0;
  std::int64_t RecordBytes = 0;
  std::vector<std::uint8_t> InUse;  // $MFT's $BITMAP: bit n for record n
  [[nodiscard]] bool RecordInUse(std::int64_t number) const;
};

// Bytes of the old volume that today's allocation does not speak for: what
// lies there today cannot be told (another partition of today's table lies
// over them, or they lie past the end of the file system found at the
// volume's start). From the volume's first byte.
struct UnknownSpan {
  std::int64_t Start = 0;
  std::int64_t End = 0;  // one past the last byte
  // "partition 2 of today's table (sectors 32768..98303) lies over this volume"
  std::string Reason;
  // The number of the partition of today's table that lies there; 0 for none.
  int Partition = 0;
  bool operator==(const UnknownSpan&) const = default;
};

struct TodayAllocation {
  bool Known = false;
  std::string UnknownReason;  // set when Known is false
  std::string FileSystem;     // "NTFS", "exFAT", "FAT32", "" for none found
  AllocationRanges InUse;     // byte ranges from the volume's first byte, sealed
  // The part of InUse that other partitions of today's table lying over the
  // volume have in use (their file systems' ranges, moved to the volume's
  // positions), sealed: what can overwrite even a file of the file system at
  // the volume's start.
  AllocationRanges OtherInUse;
  TodayMft Mft;  // filled for NTFS only
  // How far today's file system reaches from the volume's first byte, as its
  // boot sector states it; 0 when not known.
  std::int64_t Bytes = 0;
  // Where the allocation is known, bytes outside these spans are judged by InUse.
  std::vector<UnknownSpan> Unknown;
  // What the reading found out for the log, in order (fixed English lines):
  // the partitions of today's table judged by their own allocation.
  std::vector<std::string> LogLines;
};

// An allocation of file_system that could not be read, with the reason.
[[nodiscard]] TodayAllocation UnknownAllocation(std::string_view file_system, std::string reason);

// A piece of work was interrupted (the scan was stopped while it ran).
inline constexpr std::string_view kAllocationStopped = "the scan was stopped";

// Bitmaps and FATs are read this many bytes at a time, so a large volume's
// allocation never needs one buffer as large as its bitmap.
inline constexpr std::int64_t kAllocationChunkBytes = std::int64_t{1} << 20;

// Reads bytes.size() bytes at byte `at` of the volume (through the session's
// reader, which adds the volume's start and refuses reads past its end),
// whatever the alignment of at to the session's sectors. False when any
// sector of it could not be read or lies outside the volume.
[[nodiscard]] bool ReadVolumeBytes(const Volume& session, std::int64_t at,
                                   std::span<std::uint8_t> bytes);

// The bytes the runs span in clusters of cluster_bytes; 0 when the count
// does not fit 64 bits or a run is negative.
[[nodiscard]] std::int64_t RunBytes(const std::vector<DataRun>& runs, std::int64_t cluster_bytes);

// Reads bytes.size() bytes at byte `offset` of a non-resident attribute whose
// runs are given in clusters of cluster_bytes. False when a piece lies in no
// run, in a sparse run, or cannot be read.
[[nodiscard]] bool ReadRunBytes(const Volume& session, const std::vector<DataRun>& runs,
                                std::int64_t cluster_bytes, std::int64_t offset,
                                std::span<std::uint8_t> bytes);

// How a cluster bitmap was read by AddClusterBitmap.
enum class BitmapRead { Read, Stopped, Unreadable };

// Reads a cluster bitmap of bit_count bits, kAllocationChunkBytes at a time
// through read(byte offset in the bitmap, chunk), and adds to ranges a range
// of unit_bytes at origin + i x unit_bytes for every set bit i. The observer
// processes messages between chunks; a cleared session.ScanRunning stops it.
[[nodiscard]] BitmapRead AddClusterBitmap(
    const Volume& session, WorkObserver& observer, std::int64_t bit_count, std::int64_t origin,
    std::int64_t unit_bytes, const std::function<bool(std::int64_t, std::span<std::uint8_t>)>& read,
    AllocationRanges& ranges);

}  // namespace kelvara::engine
