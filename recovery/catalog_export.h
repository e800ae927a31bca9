#pragma once
// What a scan found, written for people and for other tools: a folder tree,
// CSV (RFC 4180) and a body file (the mactime format). Folder and file names
// come from the scanned volume, so every format escapes them: a name can
// never add a line, a column or a field.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/scan_session.h"
#include "engine/today/file_state.h"
#include "platform/date_time.h"

namespace kelvara::recovery {

// One file of the catalogue.
struct FoundFile {
  std::string Section;  // "C:\Docs\Old\"
  std::string Name;
  std::int64_t Offset = 0;  // the record's offset in the MFT image
  std::int64_t Size = 0;
  // The creation time as the volume gives it (a FILETIME); nothing for an
  // entry read from a find.ini, and for a record without one.
  std::optional<std::uint64_t> CreatedTime;
  // The date text of an entry read from a find.ini (date, a blank, time, as
  // the user's locale wrote them); nothing for a found file.
  std::optional<std::string> CreatedText;
};

// Every entry of the catalogue in stored order (sections, then keys), as
// engine::FindCatalog::VisitAllEntries gives them.
[[nodiscard]] std::vector<FoundFile> FoundFiles(const engine::FindCatalog& catalog);
// Their count, without making them.
[[nodiscard]] std::size_t FoundFileCount(const engine::FindCatalog& catalog);

// A CSV field: every control character (line breaks too) written "\xNN",
// then quoted, with its quotes doubled, when it holds a comma or a quote; as
// it is otherwise.
[[nodiscard]] std::string CsvField(std::string_view text);

// A name made safe for a one-line format: "\" becomes "\\", and "|", "/" and
// every control character become "\xNN" (two hexadecimal digits).
[[nodiscard]] std::string EscapedName(std::string_view name);

// Text for a message: every control character becomes "\xNN"; nothing else
// changes.
[[nodiscard]] std::string PrintableText(std::string_view text);

// A section as a slash path: "C:\Docs\Old\" gives "C:/Docs/Old/", each
// element escaped with EscapedName.
[[nodiscard]] std::string SlashPath(std::string_view section);

// "Folder,Name,Size,Created,State,Deleted" and one line per file (in the
// order of FoundFiles), lines ended by CRLF. The creation time is local time
// in ISO 8601 with its distance from UTC ("2024-10-27T02:30:00+02:00"); a file
// that has only its text (from a find.ini) gets that text (what follows the
// second "#" of its value), one without a FILETIME that converts the date
// formats' text of the FILETIME epoch (as the windows show it). State is the
// file's condition in states ("intact", "partly overwritten 37%",
// "overwritten", "unknown"). Deleted is the file's life (engine::FileLife):
// "yes" for a deleted file (on a formatted volume every old file), "no" for a
// live one, "new" for one written after the format, "unknown" where it was
// not decided. It comes last, so that readers of the five columns before it
// read on.
void WriteCsv(std::ostream& out, const engine::FindCatalog& catalog,
              const platform::DateTimeFormat& formats, const engine::FileStates& states);
// The same without the header line (a further volume's files below a first).
void WriteCsvRows(std::ostream& out, const engine::FindCatalog& catalog,
                  const platform::DateTimeFormat& formats, const engine::FileStates& states);

// One mactime body line per file of the session's catalogue (in the order of
// FoundFiles):
// MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime with the slash
// path and name (" (deleted)" behind a deleted file's), the record number as inode, "r/rrwxrwxrwx",
// the size and the creation time as Unix seconds, straight from the volume's FILETIME; the other
// times are not known and are 0. A file without a FILETIME (read from a find.ini) has its text read
// back as local time, 0 when it does not read.
void WriteBodyFile(std::ostream& out, const engine::ScanSession& session);

// The folder tree of the scan, two blanks of indent per level, each folder
// followed by its files with their size and creation time (local time in the
// session's date and time formats, see engine::ShownColumnsOf); a file partly
// or wholly overwritten is marked "[partly overwritten 37%]" or "[overwritten]",
// a deleted file on a volume that was not formatted "[deleted]" (on one that
// was, every old file is), one written after the format "[new]".
void WriteTree(std::ostream& out, const engine::ScanSession& session);

// A creation time written "YYYY-MM-DD HH:MM:SS" (the formats the command-line
// front end scans with) as Unix seconds; 0 when it does not read.
[[nodiscard]] std::int64_t CreatedToUnixSeconds(std::string_view created);

}  // namespace kelvara::recovery
