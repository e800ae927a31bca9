#pragma once
// The find catalogue: the scan's result as the rest of the program reads it.
// An in-memory store of ordered sections (a folder path such as
// C:\Docs\Old\), each an ordered list of lines "key=value" (file name, then
// record offset, size, date and time separated by "#"), each line holding its
// file's CatalogEntry (engine/catalog_entry.h) as well: readers take the
// offset, size and creation time from there, never from the text. Sections
// and keys match without regard to letter case; look-ups are hashed on the
// upper-cased text, so a section test or a write costs the same however large
// the store grows. The store can start from a file "find.ini", read (and
// written) by the adapter in engine/find_ini.h.
//
// Keys are file names, and a file name may hold "=", which ends an INI key.
// The keyed calls (WriteString, AddString, ReadString, ReadSection) take and
// give names whole; the stored line holds the name with each "=" written as
// "%3D", and each "%" that precedes "3D" or "25" (in any letter case) written
// as "%25", so that every name comes back exactly. A key of a find.ini file
// reads as it stands unless it is one this escaping writes ("a%3Db" reads as
// "a=b"); either way its entry stays readable under the key ReadSection gives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/catalog_entry.h"

namespace kelvara::engine {

// Hashing and equality of texts by their upper-cased form. Plain ASCII text,
// the common case, is folded byte by byte without building the upper-cased
// copy; other text is upper-cased first. Both take string views, so look-ups
// need no key string of their own.
struct CaselessHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view text) const;
};
struct CaselessEqual {
  using is_transparent = void;
  [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const;
};
// A name as the store's line holds it, and back (see above). Names without
// "=" and "%" are their own keys.
[[nodiscard]] std::string CatalogKey(std::string_view name);
[[nodiscard]] std::string CatalogName(std::string_view key);

// One file of a section: its name, its line's value and the entry it holds.
struct NamedEntry {
  std::string Name;
  std::string Value;
  CatalogEntry Entry;
};

// Text -> position, matched without regard to letter case.
using CaselessIndex = std::unordered_map<std::string, std::size_t, CaselessHash, CaselessEqual>;

class FindCatalog {
 public:
  // A section's place in the store. It stays valid until the store is cleared
  // or loaded again, so a writer that meets the same folder path many times
  // looks its name up once.
  // Sections are numbered from 0 in stored order, as ReadSections lists them.
  using SectionId = std::size_t;
  static constexpr SectionId kNoSection = static_cast<SectionId>(-1);

  FindCatalog() = default;

  // Reading a find.ini file into a store lies with the find.ini adapter
  // (engine/find_ini.h), which builds on the two calls below.

  // Adds a section, a second one when the name exists (which later look-ups
  // then find).
  SectionId AddSection(std::string_view name);
  // Appends the line key "=" value (key alone when there is no value) as it
  // stands: key is a stored key, escaped or not, and an equal key already in
  // the section stays, found no more. The line holds the entry its value reads
  // as.
  void AppendStoredLine(SectionId section, std::string_view key,
                        std::optional<std::string_view> value);
  // The section's lines in stored order, each its whole text, as a find.ini
  // holds it.
  [[nodiscard]] std::vector<std::string_view> StoredLines(SectionId section) const;

  // True when the section exists and holds at least one line.
  [[nodiscard]] bool SectionExists(std::string_view section) const;

  // Adds the section when missing; replaces the line whose key equals key
  // (letter case included in the replacement) or appends key=value.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The stored line of key from the character after its key and "=" on, or
  // default_value when the section or the key is missing. A key ReadSection
  // gave as it stands is found as such.
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view default_value) const;

  // The keys of the section in stored order, each the name its line's text
  // before the first "=" stands for; a line without "=" gives an empty key.
  // Empty for a missing section.
  [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;

  // All section names in stored order (a repeated name appears twice).
  [[nodiscard]] std::vector<std::string> ReadSections() const;

  // Removes all sections and lines.
  void Clear();

  // The section that a look-up by name finds, or kNoSection.
  [[nodiscard]] SectionId FindSection(std::string_view section) const;
  // The same, adding an empty section when the name is missing.
  [[nodiscard]] SectionId FindOrAddSection(std::string_view section);
  // True when the section holds at least one line.
  [[nodiscard]] bool HasLines(SectionId section) const;
  // WriteString on a section found or added above.
  void WriteString(SectionId section, std::string_view key, std::string_view value);
  // Appends key=value only when no line of the section holds key (letter case
  // aside); false, with nothing written, when one does.
  [[nodiscard]] bool AddString(SectionId section, std::string_view key, std::string_view value);
  // AddString for a found file: the line holds value (its find.ini text) and
  // entry, which keeps the creation time exactly as the volume gives it.
  [[nodiscard]] bool AddEntry(SectionId section, std::string_view key, std::string_view value,
                              const CatalogEntry& entry);

  // The entry of key, found as ReadString finds its line; nullptr when the
  // section or the key is missing. A line written as text holds the entry
  // its value reads as (see EntryFromIniValue), without a creation time.
  [[nodiscard]] const CatalogEntry* FindEntry(std::string_view section, std::string_view key) const;
  // The files of the section in stored order, as ReadSection, ReadString and
  // FindEntry give them one by one; empty for a missing section.
  [[nodiscard]] std::vector<NamedEntry> ReadEntries(std::string_view section) const;

  // Makes room for this many more keyed lines, so that a writer that knows
  // roughly how many it will write spares the line store and key index their
  // growing.
  void ReserveKeys(std::size_t more);

 private:
  static constexpr std::uint32_t kNoLine = 0xFFFFFFFF;

  // A stored line, its text in the store's text blocks. KeyLength is the
  // length of its text before the first "=", or kNoKey for a line without "=".
  // Next is the section's following line in lines_.
  struct Line {
    char* Data = nullptr;
    std::size_t Length = 0;
    std::size_t KeyLength = 0;
    std::uint32_t Next = kNoLine;
    CatalogEntry Entry;
    [[nodiscard]] std::string_view Text() const { return {Data, Length}; }
    // The text before the first "=", empty for a line without "=".
    [[nodiscard]] std::string_view Key() const {
      return Text().substr(0, KeyLength == kNoKey ? 0 : KeyLength);
    }
  };
  static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

  // A section's lines are chained through lines_ in stored order: all lines
  // share one store, so a section costs no list of its own.
  struct Section {
    std::string Name;
    std::uint32_t FirstLine = kNoLine;
    std::uint32_t LastLine = kNoLine;
  };

  // One entry of the key index: the last line (in lines_) of a section with a key whose
  // caseless hash has Hash as its low 32 bits (12 bytes a slot: the index of
  // a large scan is megabytes, every page of it touched). The index of all sections lies in one
  // flat table (open addressing, linear probing), so a write costs no allocation of its own and a
  // look-up mostly touches one slot.
  struct KeySlot {
    std::uint32_t Hash = 0;
    std::uint32_t Section = 0;
    std::uint32_t Line = kEmptySlot;
  };
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;

  [[nodiscard]] const Section* Find(std::string_view section) const;
  // The line of key in the section, or nullptr (see ReadString).
  [[nodiscard]] const Line* FindLine(std::string_view section, std::string_view key) const;
  // The name a stored key stands for (see ReadSection).
  [[nodiscard]] static std::string NameOfKey(std::string_view key);
  // The stored form of key (see CatalogKey), in escaped_ when it differs.
  [[nodiscard]] std::string_view StoredKey(std::string_view key) const;
  // Writes key "=" value, or key alone when there is no value, at data,
  // which has room for it.
  [[nodiscard]] static Line WriteLine(char* data, std::string_view key,
                                      std::optional<std::string_view> value);
  // The same in fresh room in the text blocks.
  [[nodiscard]] Line StoreLine(std::string_view key, std::optional<std::string_view> value);
  // Appends the line to the section, indexing its key (if it has one).
  void AddLine(SectionId section, Line line);
  // The same with the key's index slot (empty or holding an equal key) and hash.
  void AddLine(SectionId section, Line line, KeySlot& slot, std::uint32_t hash);
  // Stores the line as the section's last one; its place in lines_.
  std::uint32_t AppendLine(SectionId section, Line line);
  // KeySlotOf, after growing the index when one more key would fill it
  // beyond half.
  [[nodiscard]] std::size_t SlotForWrite(SectionId section, std::string_view key,
                                         std::uint32_t hash);
  // The slot of key in the section: the one holding it, or the empty slot
  // where it would go.
  [[nodiscard]] std::size_t KeySlotOf(SectionId section, std::string_view key,
                                      std::uint32_t hash) const;
  // Moves the index into a table of the given size (a power of two).
  void RebuildKeyIndex(std::size_t slots);

  std::vector<Section> sections_;
  std::vector<Line> lines_;  // the lines of all sections
  // Name -> the last section with that name.
  CaselessIndex section_index_;
  // The section looked up last, by its exact text: file discovery tests a
  // folder path and then writes to it, and writes the files of one folder
  // one after the other.
  mutable std::string last_name_;
  mutable SectionId last_section_ = kNoSection;
  mutable std::string escaped_;     // room for a key that needs escaping
  std::vector<KeySlot> key_slots_;  // a power of two in size, at most half full
  std::size_t keys_ = 0;
  // The text of every line, in blocks that never move once allocated, so that
  // a line costs no allocation of its own. A replaced line that does not fit
  // in its old place is stored anew; its old text stays unused until Clear.
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
};

}  // namespace kelvara::engine
