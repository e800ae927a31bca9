#pragma once
// The find catalogue: the scan's result as the rest of the program reads it.
// An in-memory INI store of ordered sections (a folder path such as
// C:\Docs\Old\), each an ordered list of lines "key=value" (file name, then
// record offset, size, date and time separated by "#"). Sections and keys
// match without regard to letter case; look-ups are hashed on the upper-cased
// text, so a section test or a write costs the same however large the store
// grows. The store can start from a file "find.ini", which is only ever read.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvara::engine {

class FindCatalog {
 public:
  FindCatalog() = default;

  // An empty store, loaded from path when that file exists. A file that
  // exists but cannot be read leaves the store empty; nothing is reported.
  [[nodiscard]] static FindCatalog CreateFromFile(const std::string& path);

  // Adds the lines of an INI text: each line is trimmed of blanks and control
  // characters; empty lines and lines beginning with ";" are skipped; "[name]"
  // starts a section (a repeated name starts a second section, which later
  // look-ups find); lines before the first section are ignored; a line with
  // "=" is stored as its trimmed part before the first "=", "=", and its
  // trimmed rest; a line without "=" is stored as it is.
  void LoadFromText(std::string_view text);

  // True when the section exists and holds at least one line.
  [[nodiscard]] bool SectionExists(std::string_view section) const;

  // Adds the section when missing; replaces the line whose key equals key
  // (letter case included in the replacement) or appends key=value. A line's
  // key is its text before the first "=", so a key that itself holds "=" never
  // matches a stored line and is appended every time.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The stored line of key from the character after its key and "=" on, or
  // default_value when the section or the key is missing.
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view default_value) const;

  // The keys of the section in stored order, each cut at its first "="; a line
  // without "=" gives an empty key. Empty for a missing section.
  [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;

  // All section names in stored order (a repeated name appears twice).
  [[nodiscard]] std::vector<std::string> ReadSections() const;

  // Removes all sections and lines.
  void Clear();

 private:
  struct Section {
    std::string Name;
    std::vector<std::string> Lines;
    // Upper-cased key -> the last line with that key.
    std::unordered_map<std::string, std::size_t> KeyIndex;
  };

  [[nodiscard]] const Section* Find(std::string_view section) const;
  Section& AddSection(std::string_view name);
  static void AddLine(Section& section, std::string line);

  std::vector<Section> sections_;
  // Upper-cased name -> the last section with that name.
  std::unordered_map<std::string, std::size_t> section_index_;
};

}  // namespace kelvara::engine
