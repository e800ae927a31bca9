#pragma once
// The find catalogue: the scan's result as the rest of the program reads it.
// Ordered sections (a folder path such as C:\Docs\Old\), each an ordered list
// of files, each file its name exactly as on the volume and its CatalogEntry
// (engine/catalog/catalog_entry.h): record offset, size and creation FILETIME. No
// text is kept for a found file: find.ini's line of it is made by the adapter
// in engine/catalog/find_ini.h only when one is written or asked for, in the date and
// time formats the catalogue is given.
//
// Lines read from text (a find.ini, or WriteString / AddString) keep their
// text as well: their date is a local date text, which cannot be turned back
// into the moment it stood for, so it is shown as it was read.
//
// Sections and names match without regard to letter case, through one index
// by section and name (a standard hash map with a caseless hash), so a look-up
// or a write costs the same however large the catalogue grows. Found files
// (AddEntry) are the exception: two names that differ only in letter case are
// two files, each found by its exact name (and the later by any other case);
// and so are sections: a look-up finds the section of its exact name where
// there is one, else the latest of those equal but for letter case.
//
// A file name may hold "=", which ends an INI key. find.ini holds the name
// with each "=" written as "%3D", and each "%" that precedes "3D" or "25" (in
// any letter case) written as "%25", so that every name comes back exactly.
// A key of a find.ini file reads as it stands unless it is one this escaping
// writes ("a%3Db" reads as "a=b").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/catalog/catalog_entry.h"
#include "platform/date_time.h"

namespace kelvara::engine {

// Hashing and equality of texts by their upper-cased form. Plain ASCII text,
// the common case, is folded byte by byte without building the upper-cased
// copy; other text is upper-cased first. Both take string views, so look-ups
// need no key string of their own.
struct CaselessHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept;
};
struct CaselessEqual {
  using is_transparent = void;
  [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const;
};
// The form in which CaselessHash and CaselessEqual compare a text: plain
// ASCII with a-z upper-cased byte by byte, other text upper-cased code point
// by code point. Two texts are CaselessEqual exactly when their folds are
// equal, so a search can fold its pattern and every name once and then
// compare bytes.
[[nodiscard]] std::string CaselessFold(std::string_view text);
// The same, appended to out.
void AppendCaselessFold(std::string& out, std::string_view text);
// A name as find.ini's key holds it, and back (see above). Names without
// "=" and "%" are their own keys.
[[nodiscard]] std::string CatalogKey(std::string_view name);
[[nodiscard]] std::string CatalogName(std::string_view key);

// One file of a section as ReadEntries gives it: its name, its entry and, for
// a line read or written as text, that line's value ("offset#size#date").
struct NamedEntry {
  std::string Name;
  CatalogEntry Entry;
  std::optional<std::string> Text;
};

// Text -> position, matched without regard to letter case.
using CaselessIndex = std::unordered_map<std::string, std::size_t, CaselessHash, CaselessEqual>;

class FindCatalog {
 public:
  // A section's place in the catalogue. It stays valid until the catalogue is
  // cleared or loaded again, so a writer that meets the same folder path many
  // times looks its name up once.
  // Sections are numbered from 0 in stored order, as ReadSections lists them.
  using SectionId = std::size_t;
  static constexpr SectionId kNoSection = static_cast<SectionId>(-1);

  FindCatalog() = default;

  // The date and time formats of the catalogue's text (find.ini lines and
  // ReadString of a found file); the C locale's until set.
  void SetDateTimeFormat(platform::DateTimeFormat formats) { formats_ = std::move(formats); }
  [[nodiscard]] const platform::DateTimeFormat& DateTimeFormats() const { return formats_; }

  // Reading a find.ini file into a catalogue lies with the find.ini adapter
  // (engine/catalog/find_ini.h), which builds on the two calls below.

  // Adds a section, a second one when the name exists (which later look-ups
  // then find).
  SectionId AddSection(std::string_view name);
  // Appends the line key "=" value (key alone when there is no value) as it
  // stands: key is a find.ini key, escaped or not, and an equal key already
  // in the section stays, found no more. The line holds the entry its value
  // reads as.
  void AppendStoredLine(SectionId section, std::string_view key,
                        std::optional<std::string_view> value);

  // One line of a section as find.ini holds it: the text of a line read or
  // written as text, or the typed entry of a found file (to be formatted by
  // the adapter) under its key.
  struct StoredLine {
    std::string_view Text;                // the whole line; empty for a found file
    std::string_view Name;                // a found file's name
    const CatalogEntry* Entry = nullptr;  // a found file's entry; nullptr for a text line
  };
  // The section's lines in stored order.
  [[nodiscard]] std::vector<StoredLine> StoredLines(SectionId section) const;

  // True when the section exists and holds at least one line.
  [[nodiscard]] bool SectionExists(std::string_view section) const;

  // Adds the section when missing; replaces the line whose key equals key
  // (letter case included in the replacement) or appends key=value.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The value of key's line: its text for a line read or written as text,
  // made from the entry (see FindIniValue) for a found file; default_value
  // when the section or the key is missing. A key ReadSection gave as it
  // stands is found as such.
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view default_value) const;

  // The names of the section in stored order; a line without "=" gives an
  // empty name. Empty for a missing section.
  [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;

  // All section names in stored order (a repeated name appears twice).
  [[nodiscard]] std::vector<std::string> ReadSections() const;

  // Removes all sections and lines.
  void Clear();

  // A number that changes with every change of the catalogue's sections or
  // lines (a write, a clear, a load) and that no other catalogue's change
  // gives, so that what is built from a catalogue knows when to build again.
  [[nodiscard]] std::uint64_t Revision() const { return revision_; }

  // The section that a look-up by name finds, or kNoSection.
  [[nodiscard]] SectionId FindSection(std::string_view section) const;
  // The same, adding an empty section when the name is missing.
  [[nodiscard]] SectionId FindOrAddSection(std::string_view section);
  // A folder's section: the one of exactly this name (letter case counts:
  // two folders whose names differ in letter case alone are two folders, on
  // NTFS and on Linux), or kNoSection; and the same adding it when missing.
  [[nodiscard]] SectionId FindFolderSection(std::string_view folder) const;
  [[nodiscard]] SectionId FindOrAddFolderSection(std::string_view folder);
  // True when the section holds at least one line.
  [[nodiscard]] bool HasLines(SectionId section) const;
  // WriteString on a section found or added above.
  void WriteString(SectionId section, std::string_view key, std::string_view value);
  // Appends key=value only when no line of the section holds key (letter case
  // aside); false, with nothing written, when one does.
  [[nodiscard]] bool AddString(SectionId section, std::string_view key, std::string_view value);
  // The same for a found file: its name exactly as on the volume and its
  // entry, which keeps the creation time exactly as the volume gives it. Only
  // the very same name is refused: a name that differs in letter case alone
  // is another file.
  [[nodiscard]] bool AddEntry(SectionId section, std::string_view name, const CatalogEntry& entry);

  // The entry of name, found as ReadString finds its line; nullptr when the
  // section or the name is missing. A line written as text holds the entry
  // its value reads as (see EntryFromIniValue), without a creation time.
  [[nodiscard]] const CatalogEntry* FindEntry(std::string_view section,
                                              std::string_view name) const;
  // The files of the section in stored order, as ReadSection, ReadString and
  // FindEntry give them one by one; empty for a missing section.
  [[nodiscard]] std::vector<NamedEntry> ReadEntries(std::string_view section) const;

  // What ReadEntries gives, without copying: visit(name, entry, text) for
  // each file of the section in stored order, text the value of a line read
  // or written as text (nothing for a found file). The views are valid while
  // the catalogue is unchanged. Nothing for a missing section.
  template <typename Visit>
  void VisitEntries(SectionId section, Visit&& visit) const {
    if (section >= sections_.size()) {
      return;
    }
    for (std::uint32_t i = sections_[section].First; i != kNone; i = files_[i].Next) {
      const std::string_view name = files_[i].Name;
      if (!unfound_files_) {
        // Every file is the one a look-up by its name finds.
        const File& file = files_[i];
        visit(name, file.Entry,
              file.Text != kNone ? std::optional<std::string_view>(texts_[file.Text].Value())
                                 : std::optional<std::string_view>());
        continue;
      }
      // The file a look-up finds under this name: of two equal names the later.
      const std::uint32_t at = IndexedFile(section, name);
      if (at == kNone) {
        visit(name, CatalogEntry{}, std::optional<std::string_view>());
        continue;
      }
      const File& file = files_[at];
      visit(name, file.Entry,
            file.Text != kNone ? std::optional<std::string_view>(texts_[file.Text].Value())
                               : std::optional<std::string_view>());
    }
  }
  // The count of sections: SectionIds run from 0 below it, in stored order.
  [[nodiscard]] std::size_t SectionCount() const { return sections_.size(); }
  // A section's name as stored.
  [[nodiscard]] std::string_view SectionName(SectionId section) const {
    return sections_[section].Name;
  }
  // The section a look-up by the name of section finds (FindSection): the
  // section itself, unless a find.ini repeated its name, or one equal to it
  // but for letter case, further on. Costs no look-up where none did.
  [[nodiscard]] SectionId SectionFoundByName(SectionId section) const {
    return sections_shadowed_ ? FindSection(sections_[section].Name) : section;
  }
  // True when every section is the one a look-up by its name finds, so that
  // no two sections share a name.
  [[nodiscard]] bool EachSectionFoundByName() const { return !sections_shadowed_; }
  // What VisitEntries gives, for every section in stored order:
  // visit(section, name, entry, text) with the section's id. Each section
  // gives the files of SectionFoundByName(section), as ReadEntries of its
  // name would: a section a find.ini repeats gives the later one's files.
  // No file is looked up by its name.
  template <typename Visit>
  void VisitAllEntries(Visit&& visit) const {
    for (SectionId section = 0; section < sections_.size(); ++section) {
      VisitEntries(
          SectionFoundByName(section),
          [&](std::string_view name, const CatalogEntry& entry,
              std::optional<std::string_view> text) { visit(section, name, entry, text); });
    }
  }
  // The count of files (and text lines) of all sections.
  [[nodiscard]] std::size_t FileCount() const { return files_.size(); }

  // Makes room for this many more files, so that a writer that knows roughly
  // how many it will write spares the file store and the index their growing.
  void ReserveKeys(std::size_t more);

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // One file (or text line) of a section. Name lies in the name blocks. Next
  // is the section's following file in files_. Text is the place in texts_ of
  // a line read or written as text, kNone for a found file.
  struct File {
    std::string_view Name;
    CatalogEntry Entry;
    std::uint32_t Next = kNone;
    std::uint32_t Text = kNone;
  };

  // A line read or written as text, whole, and the length of its key (the
  // text before the first "="), kNoKey for a line without "=".
  struct TextLine {
    std::string Line;
    std::size_t KeyLength = 0;
    [[nodiscard]] std::string_view Value() const {
      return std::string_view(Line).substr(KeyLength + 1);
    }
  };
  static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

  // A section's files are chained through files_ in stored order: all files
  // share one store, so a section costs no list of its own.
  struct Section {
    std::string Name;
    std::uint32_t First = kNone;
    std::uint32_t Last = kNone;
  };

  // The index key: a section and a name, the name matched without regard to
  // letter case.
  struct FileKey {
    std::uint32_t Section = 0;
    std::string_view Name;
  };
  struct FileKeyHash {
    [[nodiscard]] std::size_t operator()(const FileKey& key) const noexcept;
  };
  struct FileKeyEqual {
    [[nodiscard]] bool operator()(const FileKey& a, const FileKey& b) const;
  };

  [[nodiscard]] const Section* Find(std::string_view section) const;
  // The file of name in the section, or nullptr (see ReadString).
  [[nodiscard]] const File* FindFile(std::string_view section, std::string_view name) const;
  // The name a find.ini key stands for (see ReadSection).
  [[nodiscard]] static std::string NameOfKey(std::string_view key);
  // The name in lasting room of the name blocks.
  [[nodiscard]] std::string_view StoreName(std::string_view name);
  // A text line key=value for name; its place in texts_.
  [[nodiscard]] std::uint32_t StoreText(std::string_view name, std::string_view value);
  // Appends the file to the section; indexes it under its name when indexed.
  // A file not indexed is one a look-up cannot find unless found is set (the
  // caller then indexes it itself).
  void Append(SectionId section, File file, bool indexed, bool found = false);
  // Of the file the index found (found) and its letter-case twins, the one
  // named exactly name; found when none is.
  [[nodiscard]] std::uint32_t ExactOrFound(std::uint32_t found, std::string_view name) const;
  // The file a look-up of name in the section finds (see ReadString); kNone.
  [[nodiscard]] std::uint32_t IndexedFile(SectionId section, std::string_view name) const;
  // The value of a file's line as ReadString gives it.
  [[nodiscard]] std::string ValueOf(const File& file) const;

  std::vector<Section> sections_;
  std::vector<File> files_;  // the files of all sections
  std::vector<TextLine> texts_;
  // Name -> the last section with that name.
  CaselessIndex section_index_;
  // Folder sections whose names are equal but for letter case: each later
  // one -> the one the index found before it. Empty on most volumes.
  std::unordered_map<SectionId, SectionId> section_same_fold_;
  // (section, name) -> the last file of the section with that name.
  // The latest of letter-case twins is indexed.
  std::unordered_map<FileKey, std::uint32_t, FileKeyHash, FileKeyEqual> file_index_;
  // Found files of one section whose names differ only in letter case: each
  // later twin -> the twin before it. Empty on most volumes.
  std::unordered_map<std::uint32_t, std::uint32_t> same_fold_;
  // The section looked up last, by its exact text: file discovery tests a
  // folder path and then writes to it, and writes the files of one folder
  // one after the other.
  mutable std::string last_name_;
  mutable SectionId last_section_ = kNoSection;
  // The names of all files, in blocks that never move once allocated, so that
  // a name costs no allocation of its own.
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
  platform::DateTimeFormat formats_;
  std::uint64_t revision_ = 0;
  // Set once a section was added under a name (letter case aside) that an
  // earlier section holds: a look-up of the earlier one's name may then find
  // the later.
  bool sections_shadowed_ = false;
  // Set once a file was appended that a look-up by its name does not find:
  // one under a name its section already held (a find.ini may repeat a key;
  // the later one is found), or a line without a key.
  bool unfound_files_ = false;
};

}  // namespace kelvara::engine
