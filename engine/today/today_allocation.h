#pragma once
// What the volume holds today where the old volume lay: the byte ranges that
// the file system found at the volume's start has allocated (its clusters in
// use and its own structures), read from that file system's allocation: the
// cluster bitmap of NTFS and exFAT, the FAT of FAT32. The readers of each file
// system's structures: engine/today/ntfs_allocation.*,
// engine/other_fs/exfat_allocation.* and fat32_allocation.*; the value they
// fill: engine/volume/allocation.h. Every read is checked; where the allocation cannot be
// read, Known stays false and UnknownReason says why: no file is then called
// intact on a guess.

#include "engine/base/work_observer.h"
#include "engine/volume/allocation.h"
#include "engine/volume/volume.h"

namespace kelvara::engine {

// Reads the allocation of the file system at the volume's start: NTFS, exFAT
// or FAT32; any other content gives Known false with the reason. The observer
// processes messages between chunks; a cleared session.ScanRunning stops the
// read (Known false). Nothing is logged: what the caller may log is in LogLines.
[[nodiscard]] TodayAllocation ReadTodayAllocation(const Volume& session, WorkObserver& observer);

}  // namespace kelvara::engine
