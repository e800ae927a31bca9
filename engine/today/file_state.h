#pragma once
// What the volume holds today where a found file's bytes lie. A quick format
// leaves the old files' clusters alone, but a volume used after it hands them
// to new files: a file whose clusters the file system in use today has
// allocated comes back with the new files' bytes. Each found file gets one
// condition, decided once per scan from today's allocation, and is looked up
// by its record's offset in the MFT image (CatalogEntry::RecordOffset).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::engine {

enum class FileState : std::uint8_t {
  Unknown,            // today's allocation could not be read (FileStates::UnknownReason says why)
  Intact,             // none of its clusters is in use today; a resident file: its record is whole
  PartlyOverwritten,  // some are: OverwrittenPercent of its bytes
  Overwritten,        // all are
  Carved,             // found by its contents, with no record (FileStates::AddCarved)
  CarvedEndUnknown,   // the same, cut at the bound of its kind: no end was found
};

struct FileCondition {
  FileState State = FileState::Unknown;
  // The share of the file's bytes in clusters in use today, 1 to 99 when
  // PartlyOverwritten (rounded so that neither 0 nor 100 is shown for it).
  std::uint8_t OverwrittenPercent = 0;
  bool operator==(const FileCondition&) const = default;
};

// True for a file found by its contents (FileState::Carved or CarvedEndUnknown).
[[nodiscard]] constexpr bool IsCarved(const FileCondition& condition) {
  return condition.State == FileState::Carved || condition.State == FileState::CarvedEndUnknown;
}

// True for a file whose bytes are, wholly or in part, no longer its own.
[[nodiscard]] constexpr bool IsDamaged(const FileCondition& condition) {
  return condition.State == FileState::PartlyOverwritten ||
         condition.State == FileState::Overwritten;
}

// "intact", "partly overwritten 37%", "overwritten", "unknown": the words of
// the CSV's State column and of kelvara-cli.
[[nodiscard]] std::string FileConditionText(const FileCondition& condition);

// Whether a found file is a file of the volume in use today. On a volume that
// was not formatted the MFT scanned is today's: a file is Live when its record
// is one of today's records in use, with every folder above it, and Deleted
// otherwise. On a volume formatted since, every old file is Deleted, and the
// records of today's file system are the files written after the format: New.
enum class FileLife : std::uint8_t {
  Unknown,  // not decided: no record, the scan stopped first, or today's MFT could not be read
            // for a record that says it is in use
  Deleted,
  Live,
  New,
};

// The words of the CSV's Deleted column: "yes" (deleted), "no" (live), "new"
// (written after the format), "unknown".
[[nodiscard]] std::string_view FileLifeText(FileLife life);
// The same read back; nothing for other text.
[[nodiscard]] std::optional<FileLife> FileLifeOfText(std::string_view text);

// The mark a list of files gives a file for its life: the exception, as the
// volume's kind makes it one. Deleted files of a volume that was not
// formatted, new files of one that was; on a formatted volume every old file
// is deleted, and a mark on each would tell nothing.
enum class LifeMark : std::uint8_t { None, Deleted, New };
[[nodiscard]] constexpr LifeMark LifeMarkOf(FileLife life, bool formatted) {
  if (life == FileLife::New) {
    return LifeMark::New;
  }
  return life == FileLife::Deleted && !formatted ? LifeMark::Deleted : LifeMark::None;
}

// A file found by its contents in clusters no recovered file claims: its
// bytes lie from Offset on the volume on, whole clusters in a row.
struct CarvedRun {
  std::int64_t Offset = 0;  // of its first byte on the volume (a cluster's start)
  std::int64_t Length = 0;  // bytes
  bool EndUnknown = false;  // cut at the bound of its kind: no end was found
  bool operator==(const CarvedRun&) const = default;
};

// The conditions of one scan's files, by record offset. A file whose condition
// was never set, or that has no record (offset 0), reads as Unknown.
class FileStates {
 public:
  // Forgets every condition; record_size is the MFT image's record size.
  void Reset(std::int64_t record_size);
  void Set(std::int64_t record_offset, FileCondition condition);
  [[nodiscard]] FileCondition Of(std::int64_t record_offset) const;
  // True once any condition was set.
  [[nodiscard]] bool Decided() const { return decided_; }

  // Carved files have no record: each is told apart by the offset AddCarved
  // gives it, below 0 (-1, -2, ...), which its catalogue entry holds as its
  // RecordOffset. Of gives such a file Carved, LifeOf Deleted (it lies where
  // no file of today's volume is).
  [[nodiscard]] std::int64_t AddCarved(const CarvedRun& run);
  // The carved file of such an offset; nullptr for any other.
  [[nodiscard]] const CarvedRun* CarvedAt(std::int64_t record_offset) const;

  // Each file's life, by record offset as above; Unknown when never set.
  void SetLife(std::int64_t record_offset, FileLife life);
  [[nodiscard]] FileLife LifeOf(std::int64_t record_offset) const;
  // True once any life was set.
  [[nodiscard]] bool LivesDecided() const { return !lives_.empty(); }
  // True when the volume was found formatted since its files were written:
  // old records that were in use when the format came are not today's.
  bool Formatted = false;

  // Why the files read as Unknown, for the user ("" when today's allocation
  // was read, or no decision was tried).
  std::string UnknownReason;

 private:
  std::int64_t record_size_ = 1024;
  bool decided_ = false;
  std::vector<FileCondition> conditions_;  // by record number (offset / record size)
  std::vector<FileLife> lives_;            // the same
  std::vector<CarvedRun> carved_;          // by -offset - 1
};

}  // namespace kelvara::engine
