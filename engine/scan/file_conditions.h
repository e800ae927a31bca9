#pragma once
// The step after file discovery that tells, for each found file, whether its
// clusters are still its own: the share of its bytes that lie in byte ranges
// the file system in use today has allocated (engine/today/today_allocation.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/allocation_ranges.h"
#include "engine/records/mft_file.h"
#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"
#include "engine/today/file_state.h"
#include "engine/today/today_allocation.h"

namespace kelvara::engine {

// The condition of a decoded file (as DecodeFileRecord fills it)
// whose runs count clusters of cluster_bytes: the bytes of its data (up to
// DataSize; sparse runs and ranges whose extension record is missing hold
// none) that lie in in_use, against all of them. Resident data, and data that
// holds no cluster, is intact; a record that could not be walked is unknown.
[[nodiscard]] FileCondition ConditionOf(const TMFTFile& file, std::int64_t cluster_bytes,
                                        const AllocationRanges& in_use);

// The first (by start) of the spans whose allocation is unknown that holds a
// byte of the file's data, or nullptr when none does (resident data, a record
// that could not be walked, data wholly outside them). A file with any byte
// there reads unknown: nothing said of the rest would tell whether it is whole.
[[nodiscard]] const UnknownSpan* UnknownSpanOf(const TMFTFile& file, std::int64_t cluster_bytes,
                                               const std::vector<UnknownSpan>& unknown);

// True when the record of record_bytes at offset of image is record `number`
// of today's MFT as it stands there now: a file of today's volume, whose
// clusters are its own. Reads that record from the volume.
[[nodiscard]] bool IsTodaysRecord(const ScanSession& session, const TodayMft& mft,
                                  std::int64_t offset);

// Why files read as unknown when the scan was stopped before or while
// their states were decided.
inline constexpr std::string_view kStatesNotDecided =
    "the scan was stopped before every file's state was decided";

// Why files read as unknown whose record gives a size beyond its allocated
// size or the volume (TMFTFile::SizeDamaged): their size is listed bounded.
inline constexpr std::string_view kSizeDamaged =
    "a damaged record gives a size beyond what the volume holds; it is listed bounded";

// Reads today's allocation and sets session.States for every file of the
// catalogue, or leaves them unknown with States.UnknownReason. The observer
// processes messages between files; Stop (ScanRunning cleared) and Skip end
// the step, the files not reached staying unknown.
void DecideFileStates(ScanSession& session, ScanObserver& observer);

// Reads today's allocation (engine/today/today_allocation.h) and logs what
// the reading found out (TodayAllocation::LogLines).
[[nodiscard]] TodayAllocation ReadAndLogTodayAllocation(const Volume& volume,
                                                        ScanObserver& observer);

// "1 520 intact, 477 damaged, 12 unknown": counts over the catalogue's files
// (the rows the window's file list shows).
struct FileStateCounts {
  std::int64_t Intact = 0;
  std::int64_t Damaged = 0;
  std::int64_t Unknown = 0;
  std::int64_t Carved = 0;  // found by their contents, with no record
};
[[nodiscard]] FileStateCounts CountFileStates(const ScanSession& session);

// How many of the catalogue's files are deleted, live, new (written after
// the format) and of unknown life (engine/today/file_state.h).
struct FileLifeCounts {
  std::int64_t Deleted = 0;
  std::int64_t Live = 0;
  std::int64_t New = 0;
  std::int64_t Unknown = 0;
};
[[nodiscard]] FileLifeCounts CountFileLives(const ScanSession& session);

// The line the scan's log and kelvara-cli give: "Files intact: 12, damaged
// (partly or wholly overwritten): 3, unknown: 0", and why files are unknown.
[[nodiscard]] std::string FileStatesLine(const ScanSession& session);

}  // namespace kelvara::engine
