#pragma once
// Turns one catalogue entry back into a file: where its record lies in the MFT
// image, the output file under its own or a fallback name, and the copy of its
// data from the volume. The scanned volume is only read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"
#include "platform/output_file.h"
#include "recovery/run_check.h"

namespace kelvara::recovery {

// Runs are read and written in pieces of at most this many bytes, so memory
// stays flat and runs of 2 GiB and more copy like any other. A piece this
// size stays in the processor's cache between its read and its write; a
// larger one costs more than the system calls it saves.
constexpr std::int64_t kCopyPieceBytes = std::int64_t{1} << 20;
// A piece is read as reads of at most this many bytes, all in flight at once,
// so that a device with a queue serves them side by side.
constexpr std::int64_t kCopyReadBytes = std::int64_t{256} << 10;

// The room a copy reads into, kept from one file to the next by a command
// that restores many, so that a file costs no allocation and no clearing of
// room that its reads fill anyway.
class CopyBuffer {
 public:
  // At least bytes bytes, holding whatever was there before.
  [[nodiscard]] std::span<std::uint8_t> Room(std::size_t bytes);

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// The record offset of a catalogue entry; 0, which marks an entry that cannot
// be restored, when there is no entry or the record it names does not lie
// wholly inside the session's MFT image (such an entry is never decoded).
// A carved file's offset (below 0, engine::FileStates::AddCarved) is usable
// while the session's states hold its run.
[[nodiscard]] std::int64_t UsableRecordOffset(const engine::ScanSession& session,
                                              const engine::CatalogEntry* entry);

// Creates the file that is to stand in folder as name: a partial file (see
// platform::OutputFile) under a temporary name, which takes its final name
// only when it is closed whole: name, when that name is taken its first free
// variant "name (2).ext"; when name cannot be made at all and a fallback is
// given, fallback (or its free variant) instead. Nothing that exists is ever
// opened for writing or replaced. Names come from the scanned volume: a name
// that is empty, "." or "..", or holds "/" or a NUL cannot be created and
// goes to the fallback, so nothing lands outside folder. Nothing when the
// file cannot be created or neither name is a plain name.
[[nodiscard]] std::optional<platform::OutputFile> CreateRestoredFile(
    const platform::OutputFolder& folder, std::string_view name,
    std::optional<std::string_view> fallback);

// True when file was written under a free variant of the name it was asked
// for (or of its fallback) because that name was taken. Known once the file
// was closed (a partial file takes its name then).
[[nodiscard]] bool WasRenamed(const platform::OutputFile& file, std::string_view name,
                              std::optional<std::string_view> fallback);

enum class CopyOutcome {
  Copied,       // resident data written, or the runs copied (completely or until cancelled)
  EmptyData,    // non-resident data of size 0 that has runs; nothing written
  NoRuns,       // non-resident data without runs, or no data attribute; nothing written
  WriteFailed,  // the output file could not be written or closed; see WriteError
  Refused,      // the record asks for more than sound data can (see Damage); nothing written
};

// A stretch of a restored file whose bytes could not be read from the
// volume and were written as zeros: its offset in the file and its length.
struct UnreadableStretch {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

// The unreadable stretches a result keeps to tell the user of; a disk that
// fails everywhere would otherwise make a list as long as the file.
inline constexpr std::size_t kMostUnreadableStretches = 16;

struct CopyResult {
  CopyOutcome Outcome = CopyOutcome::NoRuns;
  // Runs of which at least one piece could not be read from the volume; their
  // bytes were written as zeros so later runs keep their place in the file.
  std::int32_t UnreadableRuns = 0;
  // Where those bytes lie in the file, in file order, neighbouring stretches
  // joined: the first kMostUnreadableStretches of UnreadableStretches, which
  // together hold UnreadableBytes bytes. A stretch of a compressed file is
  // its whole compression unit; of data the volume does not have, the piece.
  std::vector<UnreadableStretch> Unreadable;
  std::int64_t UnreadableStretches = 0;
  std::int64_t UnreadableBytes = 0;
  // Clusters of the file whose extension record was not in the MFT image;
  // their bytes were written as zeros.
  std::int64_t MissingClusters = 0;
  // Compression units that could not be decompressed; written as zeros.
  std::int32_t DamagedUnits = 0;
  // The system's reason when Outcome is WriteFailed.
  std::string WriteError;
  // What CheckDataRuns found wrong with the record's runs and size (its Runs
  // are not kept). A negative size writes nothing (EmptyData).
  CheckedData Damage;
  // The copy ended at a Stop before the file's end: the file holds only its
  // first part and is not the file restored. Finish then discards it (a
  // partial file never takes its name) and leaves in CutFile which file it
  // was (read before it was closed).
  bool Stopped = false;
  std::optional<platform::FileIdentity> CutFile;

  // Some bytes of the file could not be recovered and are zeros.
  [[nodiscard]] bool Incomplete() const {
    return UnreadableRuns > 0 || MissingClusters > 0 || DamagedUnits > 0;
  }
};

// "unreadable: 4 KiB at offset 8192, 8 KiB at offset 65536": where the
// result's file could not be read, as the user is told it; "" when it could.
[[nodiscard]] std::string UnreadableText(const CopyResult& result);

// Where a copy's bytes go: the output file of a restore, or memory for a
// look at the file's contents.
class CopySink {
 public:
  CopySink() = default;
  CopySink(const CopySink&) = delete;
  CopySink& operator=(const CopySink&) = delete;
  virtual ~CopySink() = default;
  // Takes every byte; false, with the reason in Error(), when it cannot.
  [[nodiscard]] virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  // Takes bytes zeros (bytes > 0): a hole, or bytes that are zeros whatever
  // the volume holds. A file leaves them a hole that takes no room on the
  // disk; the default writes them. False, with Error(), when it cannot.
  [[nodiscard]] virtual bool Skip(std::int64_t bytes);
  // Ends the copy; false (with Error()) when the bytes could not be kept.
  [[nodiscard]] virtual bool Close() = 0;
  // Ends a copy that is not whole (stopped, or a write failed): a partial
  // file is removed, never named.
  virtual void Discard() { (void)Close(); }
  [[nodiscard]] virtual std::string Error() const = 0;
  // Which file the bytes went to, where they went to a file (a stopped
  // copy's cut file is taken back by it); nothing for memory.
  [[nodiscard]] virtual std::optional<platform::FileIdentity> Identity() const {
    return std::nullopt;
  }
};

// Closes file and gives result, made WriteFailed when the close fails (the
// reason of an earlier failed write is kept); closing gives a partial file
// its final name. A Stopped or WriteFailed result discards the file instead
// (a Stopped one gets CutFile), so that no file that is not whole stands
// under its name.
[[nodiscard]] CopyResult Finish(platform::OutputFile& file, CopyResult result);
[[nodiscard]] CopyResult Finish(CopySink& sink, CopyResult result);

// Percent of the file's size covered by the runs handled so far; may pass 100
// when the runs cover more than the size.
using CopyProgress = std::function<void(std::int64_t percent)>;

// Decodes the record at offset and writes the file's data to file, which is
// closed on every return:
//   - resident data: the resident bytes in one write;
//   - no runs: nothing written (NoRuns); size 0: nothing read (EmptyData);
//   - otherwise the runs and size as CheckDataRuns leaves them, each run in
//     order, cut to the size: before each run and between the pieces of a
//     long run the observer processes pending messages and the copy stops
//     (Copied and Stopped) when results_busy is then clear. A run's length is its cluster
//     count times the cluster size. A hole is left a hole of the output file
//     (CopySink::Skip: zeros that take no room), and so is a run off the
//     volume; a piece that cannot be read whole is zeros where it failed.
//     Bytes from the initialized size on are zeros, whatever the disk holds,
//     and are not read (a hole as well).
//     Compressed data is copied one compression unit at a time: a unit with
//     all its clusters stored as they are, a compressed unit (LZNT1), or a
//     unit that is all hole; a unit that cannot be decompressed is zeros.
//     A unit of more bytes than 16 clusters of the largest cluster size, or
//     a unit field NTFS does not make (kUnusableCompressionUnit), refuses
//     the file: nothing written (Refused, Damage.BadCompressionUnit).
//     Progress, when given, is 0 before the first run, the share reached
//     after each run and after each piece of a long run, and 100 at the end
//     (not after a Stop).
// stream names a named $DATA stream to copy instead of the file's own data.
// A write or close that fails ends the copy with WriteFailed. buffer, when
// given, is the room the runs are read into (one of the copy's own otherwise).
[[nodiscard]] CopyResult CopyFileData(engine::ScanSession& session, std::int64_t offset,
                                      platform::OutputFile& file, engine::ScanObserver& observer,
                                      const bool& results_busy, const CopyProgress& progress = {},
                                      std::string_view stream = {}, CopyBuffer* buffer = nullptr);

// CopyFileData in two halves, so that the copy of plain runs (most of a
// restore's time) can be made on another thread than the decoding.

// The plain runs of a file's data, held against the volume, and the size
// from which the file's bytes are zeros.
struct RunsToCopy {
  CheckedData Data;
  std::int64_t InitializedSize = 0;
};

// What PrepareCopy leaves: the result so far and, when the file's data are
// plain runs, the runs still to copy (file then stays open for them).
struct PreparedCopy {
  CopyResult Result;
  std::optional<RunsToCopy> Runs;
};

// CopyFileData as far as the copy of plain runs: a record whose data are
// resident, absent, empty or compressed is written (or not) and file closed,
// exactly as CopyFileData does; plain runs are handed back in Runs, copied
// by neither.
[[nodiscard]] PreparedCopy PrepareCopy(engine::ScanSession& session, std::int64_t offset,
                                       platform::OutputFile& file, engine::ScanObserver& observer,
                                       const bool& results_busy, const CopyProgress& progress = {},
                                       std::string_view stream = {});
// The same into any sink, which is closed where file would be.
[[nodiscard]] PreparedCopy PrepareCopy(engine::ScanSession& session, std::int64_t offset,
                                       CopySink& sink, engine::ScanObserver& observer,
                                       const bool& results_busy, const CopyProgress& progress = {},
                                       std::string_view stream = {});

// Asked by CopyRuns before each run and between the pieces of a long one.
class CopyPace {
 public:
  CopyPace() = default;
  CopyPace(const CopyPace&) = delete;
  CopyPace& operator=(const CopyPace&) = delete;
  virtual ~CopyPace() = default;
  // Whether the copy goes on; false stops it there and marks the result Stopped.
  [[nodiscard]] virtual bool GoOn() = 0;
  // As CopyProgress.
  virtual void Progress(std::int64_t percent) { (void)percent; }
};

// The pace of a copy on the command's own thread: the observer processes
// pending messages, and the copy goes on while results_busy is set.
class MessagePace final : public CopyPace {
 public:
  MessagePace(engine::ScanObserver& observer, const bool& results_busy, CopyProgress progress);
  [[nodiscard]] bool GoOn() override;
  void Progress(std::int64_t percent) override;

 private:
  engine::ScanObserver& observer_;
  const bool& results_busy_;
  CopyProgress progress_;
};

// Copies runs into file as CopyFileData copies plain runs, reading room full
// from the volume, and asking pace where CopyFileData processes messages.
// Uses only what the session holds for reading, so any thread can make the
// copy while the session's own thread goes on. Adds the runs that could not
// be read to result. A failed write sets result's outcome to WriteFailed,
// with the reason, and gives false. file is left open.
bool CopyRuns(const engine::ScanSession& session, const RunsToCopy& runs,
              platform::OutputFile& file, CopyPace& pace, CopyBuffer& room, CopyResult& result);
// The same into any sink, which is left open.
bool CopyRuns(const engine::ScanSession& session, const RunsToCopy& runs, CopySink& sink,
              CopyPace& pace, CopyBuffer& room, CopyResult& result);

}  // namespace kelvara::recovery
