#pragma once
// find.ini: the catalogue as a text file, and the one place that reads and
// writes it. Each folder path is a section "[C:\Docs\Old\]"; each file a line
// "name=offset#size#date time" (the record's offset in the MFT image, the
// bytes of data, the creation time as the user's locale writes it). Names
// with "=" or "%" are stored escaped (see CatalogKey in find_catalog.h).
//
// Reading: each line is trimmed of blanks and control characters; a UTF-8 byte
// order mark in front is skipped; empty lines and lines beginning with ";"
// are skipped; "[name]" starts a section (a repeated name starts a second
// section, which later look-ups find); lines before the first section are
// ignored; a line with "=" is stored as its trimmed part before the first
// "=", "=", and its trimmed rest; a line without "=" is stored as it is.

#include <optional>
#include <string>
#include <string_view>

#include "engine/catalog/catalog_entry.h"
#include "engine/catalog/find_catalog.h"
#include "platform/date_time.h"

namespace kelvara::engine {

// Adds the sections and lines of a find.ini text to catalog.
void LoadFindIni(FindCatalog& catalog, std::string_view text);

// A store loaded from the file at path; empty when the file is missing or
// cannot be read (nothing is reported).
[[nodiscard]] FindCatalog ReadFindIniFile(const std::string& path);

// The catalogue as find.ini text, sections and lines in stored order, lines
// ended by CRLF: LoadFindIni of it gives the same sections, names and values.
// A found file's line is made from its entry (see FindIniValue) in the
// catalogue's date and time formats; a line read as text is written as read.
[[nodiscard]] std::string FindIniText(const FindCatalog& catalog);

// A found file's value "offset#size#date time", the creation time as local
// time in the given formats (see CreatedText).
[[nodiscard]] std::string FindIniValue(const CatalogEntry& entry,
                                       const platform::DateTimeFormat& formats);

// The creation time as it is shown: the FILETIME as local date and time in
// the given formats, a blank between them; the FILETIME epoch (1601-01-01
// 00:00:00) when there is none or it does not convert.
void AppendCreatedText(std::string& out, const CatalogEntry& entry,
                       const platform::DateTimeFormat& formats);
[[nodiscard]] std::string CreatedText(const CatalogEntry& entry,
                                      const platform::DateTimeFormat& formats);

// The size and date columns of a file as the windows and the tree show them.
// A line read as text ("offset#size#date") gives its own texts: after the
// offset up to the first "#" (nothing is dropped without one), the size is
// the text up to the next "#" (empty when there is none) and the date what
// remains. A found file gives its size in decimal and CreatedText.
struct ShownColumns {
  std::string Size;
  std::string Created;
};
[[nodiscard]] ShownColumns ShownColumnsOf(const NamedEntry& entry,
                                          const platform::DateTimeFormat& formats);
// The same of a file as FindCatalog::VisitEntries gives it: its entry and,
// for a line read as text, that line's value.
[[nodiscard]] ShownColumns ShownColumnsOf(const CatalogEntry& entry,
                                          std::optional<std::string_view> text,
                                          const platform::DateTimeFormat& formats);

// The entry a value "offset#size#date time" stands for. The offset is the
// leading decimal digits of the text before the first "#" (0 when the value
// holds no "#", has no leading digits or a number beyond 64 bits); the size
// the number between the first and the second "#" (0 when there is none).
// The date text is not read back: a local time names two moments in the
// repeated hour at the end of summer time.
[[nodiscard]] CatalogEntry EntryFromIniValue(std::string_view value);

}  // namespace kelvara::engine
