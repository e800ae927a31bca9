#pragma once
// Turns one catalogue entry back into a file: where its record lies in the MFT
// image, the output file under its own or a fallback name, and the copy of its
// data from the volume. The scanned volume is only read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scan_observer.h"
#include "engine/scan_session.h"
#include "platform/output_file.h"

namespace kelvara::recovery {

// Runs are read and written in pieces of at most this many bytes, so memory
// stays flat and runs of 2 GiB and more copy like any other.
constexpr std::int64_t kCopyPieceBytes = std::int64_t{4} << 20;

// The record offset at the start of a catalogue value "offset#size#date time":
// the leading decimal digits of the text before the
// first "#", as a signed 64-bit number. 0, which marks an entry that cannot be
// restored, when the value is empty, holds no "#", has no leading digits or a
// number beyond the 64-bit range.
[[nodiscard]] std::int64_t EntryRecordOffset(std::string_view value);

// EntryRecordOffset, and 0 as well when the record it names does not lie
// wholly inside the session's MFT image (such an entry is never decoded).
[[nodiscard]] std::int64_t UsableRecordOffset(const engine::ScanSession& session,
                                              std::string_view value);

// Creates name in folder for writing (an existing file of that name is
// replaced); when that fails and a fallback is given, fallback instead.
// Names come from the scanned volume: a name that is empty, "." or "..", or
// holds "/" or a NUL cannot be created and goes to the fallback, so nothing
// lands outside folder. Nothing when neither name can be created.
[[nodiscard]] std::optional<platform::OutputFile> CreateRestoredFile(
    const platform::OutputFolder& folder, std::string_view name,
    std::optional<std::string_view> fallback);

enum class CopyOutcome {
  Copied,       // resident data written, or the runs copied (completely or until cancelled)
  EmptyData,    // non-resident data of size 0 that has runs; nothing written
  NoRuns,       // non-resident data without runs, or no data attribute; nothing written
  WriteFailed,  // the output file could not be written or closed; see WriteError
};

struct CopyResult {
  CopyOutcome Outcome = CopyOutcome::NoRuns;
  // Runs of which at least one piece could not be read from the volume; their
  // bytes were written as zeros so later runs keep their place in the file.
  std::int32_t UnreadableRuns = 0;
  // The system's reason when Outcome is WriteFailed.
  std::string WriteError;
};

// Percent of the file's size covered by the runs handled so far; may pass 100
// when the runs cover more than the size.
using CopyProgress = std::function<void(std::int64_t percent)>;

// Decodes the record at offset and writes the file's data to file, which is
// closed on every return:
//   - resident data: the resident bytes in one write;
//   - no runs: nothing written (NoRuns); size 0: nothing read (EmptyData);
//   - otherwise each run in order, cut to DataSize: before each run the
//     observer processes pending messages and the copy stops (Copied) when
//     results_busy is then clear. A run's length is its cluster count times
//     the cluster size; a run of no positive length adds nothing. A piece that
//     cannot be read is written as zeros. Progress, when given, is 0 before the
//     first run, the share reached after each run, and 100 at the end.
// A write or close that fails ends the copy with WriteFailed.
[[nodiscard]] CopyResult CopyFileData(engine::ScanSession& session, std::int64_t offset,
                                      platform::OutputFile& file, engine::ScanObserver& observer,
                                      const bool& results_busy, const CopyProgress& progress = {});

}  // namespace kelvara::recovery
