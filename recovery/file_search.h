#pragma once
// Finding files among all of a scan's: a name pattern with "*" and "?",
// matched without regard to letter case, and the filters a file list narrows
// its rows by (kind, size, creation time, state, deleted). Plain data and
// pure tests; the file list (recovery/file_list.h) runs them over its rows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/today/file_state.h"

namespace kelvara::recovery {

// What kind of file a name's extension says it is.
enum class FileKind : std::uint8_t { Pictures, Documents, Audio, Video, Archives, Other };
inline constexpr std::size_t kFileKindCount = 6;

// One line of the table of extensions each kind takes (lower case, with the dot).
struct KindExtension {
  std::string_view Extension;
  FileKind Kind;
};
// Every extension that names a kind; a name with another extension, or none,
// is Other.
[[nodiscard]] std::span<const KindExtension> KindExtensions();

// The kind of a file by its name's extension (from its last "." on), letter
// case aside.
[[nodiscard]] FileKind KindOfName(std::string_view name);

// A name pattern as the user types it. With "*" (any run of characters,
// none included) or "?" (one character) it must match the whole name; without
// them it matches any name that holds it. Letter case counts as the
// catalogue's look-ups count it (engine::CaselessFold). An empty pattern
// matches every name.
class NamePattern {
 public:
  NamePattern() = default;
  explicit NamePattern(std::string_view text);

  [[nodiscard]] bool Empty() const { return folded_.empty(); }
  [[nodiscard]] bool HasWildcards() const { return wildcards_; }
  // name must be folded already (engine::CaselessFold), as the file list
  // keeps every name.
  [[nodiscard]] bool MatchesFolded(std::string_view folded_name) const;
  // The same for a name as it stands (folded here first).
  [[nodiscard]] bool Matches(std::string_view name) const;

 private:
  std::string folded_;
  bool wildcards_ = false;
};

// The three states a filter tells apart (engine/today/file_state.h): intact,
// damaged (partly or wholly overwritten), unknown.
enum class StateChoice : std::uint8_t { Intact, Damaged, Unknown };
[[nodiscard]] StateChoice StateChoiceOf(const engine::FileCondition& condition);

// Which files by their life on today's volume (engine::FileLife, decided
// by the scan; where no life was decided, the record's in-use flag tells
// deleted from not deleted).
enum class DeletedChoice : std::uint8_t {
  Any,         // no test
  Deleted,     // deleted (on a formatted volume every old file)
  NotDeleted,  // live on today's volume
  New,         // written after the format
};

// The search and filters of a file list, all of them combined: a file is
// shown when it passes every one that is set. Bounds are inclusive.
struct FileFilter {
  std::string Search;  // a NamePattern; empty: every name
  std::optional<FileKind> Kind;
  std::optional<std::int64_t> MinSize;  // bytes
  std::optional<std::int64_t> MaxSize;
  // Creation FILETIMEs (engine/catalog/catalog_entry.h); a file without a creation
  // time (a line read from text) passes no date bound.
  std::optional<std::uint64_t> CreatedFrom;
  std::optional<std::uint64_t> CreatedTo;
  std::optional<StateChoice> State;
  // A file whose life is not known passes none but Any.
  DeletedChoice Deleted = DeletedChoice::Any;

  // True when any search or filter is set: the list then shows the files of
  // every folder.
  [[nodiscard]] bool Active() const;
  bool operator==(const FileFilter&) const = default;
};

// The in-use flag of the record at offset of mft_image: nothing when the
// offset is 0 or the record's header does not lie wholly inside the image, or
// it does not start with the signature the scan takes records by.
[[nodiscard]] std::optional<bool> RecordDeleted(std::span<const std::uint8_t> mft_image,
                                                std::int64_t offset);

// A FILETIME for a moment in seconds since 1970-01-01 UTC (0 before 1601),
// for the date bounds.
[[nodiscard]] std::uint64_t FileTimeOfUnixSeconds(std::int64_t seconds);

}  // namespace kelvara::recovery
