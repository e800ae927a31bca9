/*
 * Turns a section and key into a window's text by scanning an INI file held in memory as one block
 * of bytes. Text takes section, key and default from the table and passes them to Lookup, which
 * reads the file, has FindEntry walk its lines, then strips quotes and caps the length.
 * FindEntry's result points into the buffer that Lookup holds, so that buffer must outlive it.
 * Only the file name is kept between calls.
 */
#include "shell/language_pack.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/text.h"

namespace kelvara::shell {

namespace {

// The UTF-8 byte order mark that some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Language files are trimmed of blanks; a line feed ends a line.
std::string_view Trim(std::string_view text) {
  return platform::Trim(text, platform::TrimSet::Blanks);
}

std::string_view TrimEnd(std::string_view text) {
  return platform::TrimEnd(text, platform::TrimSet::Blanks);
}

// Folds only A to Z, whatever the locale; the bytes of other UTF-8 characters must match exactly.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// The first kMaxTextLength characters (UTF-8 code points) of text.
std::string Limited(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are not counted, so the cut falls where a
    // character starts: the bytes C3 A9 count as one.
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U;
    if (starts_character && ++characters > kMaxTextLength) {
      return std::string{text.substr(0, i)};
    }
  }
  return std::string{text};
}

std::optional<std::string> ReadFile(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) {
    return std::nullopt;
  }
  return contents;
}

// The raw value of the first entry `key` in the first section named `section`
// that holds it, blanks trimmed; nothing when there is no such entry.
std::optional<std::string_view> FindEntry(std::string_view contents, std::string_view section,
                                          std::string_view key) {
  if (contents.starts_with(kByteOrderMark)) {
    contents.remove_prefix(kByteOrderMark.size());
  }
  bool in_section = false;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    const std::string_view line = Trim(contents.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 and a last line lacking its line feed would
    // be read forever.
    contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
    if (line.empty()) {
      continue;
    }
    if (line.front() == '[') {
      const auto close = line.find(']');
      // For "[Drive]" close is 6, so the name is the 5 characters from index 1; without "]" it is
      // the rest of the line. Each header sets the flag anew, so a section that occurs twice is
      // searched in both places.
      in_section =
          EqualNoCase(line.substr(1, close == std::string_view::npos ? close : close - 1), section);
      continue;
    }
    const auto equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) {
      continue;
    }
    if (EqualNoCase(Trim(line.substr(0, equals)), key)) {
      return Trim(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

std::string LanguagesFolder(std::string_view program_dir) {
  return std::string{program_dir} + "/Languages/";
}

}  // namespace

std::string LanguageFilePath(std::string_view program_dir) {
  return LanguagesFolder(program_dir) + std::string{kEnglishFileName};
}

bool IsGermanDesktop(std::string_view desktop_language) {
  return desktop_language.starts_with("de");
}

std::string LanguageFilePath(std::string_view program_dir, std::string_view desktop_language) {
  if (IsGermanDesktop(desktop_language)) {
    std::string german = LanguagesFolder(program_dir) + std::string{kGermanFileName};
    std::error_code error;
    // The error_code overload returns false instead of throwing when the path cannot be examined,
    // which leads to the English file.
    if (std::filesystem::is_regular_file(german, error)) {
      return german;
    }
  }
  return LanguageFilePath(program_dir);
}

std::string LanguagePack::Lookup(std::string_view section, std::string_view key,
                                 std::string_view default_text) const {
  const auto contents = ReadFile(file_name_);
  const auto value =
      contents ? FindEntry(*contents, section, key) : std::optional<std::string_view>{};
  if (!value) {
    return Limited(TrimEnd(default_text));
  }
  std::string_view text = *value;
  // Blanks were trimmed earlier, so those inside the quotes survive. The size test keeps a lone
  // quote from passing as both ends of a pair.
  if (text.size() >= 2 && text.front() == text.back() &&
      (text.front() == '"' || text.front() == '\'')) {
    text = text.substr(1, text.size() - 2);
  }
  return Limited(text);
}

std::string LanguagePack::Text(TextId id) const {
  const TextEntry& entry = EntryOf(id);
  return Lookup(entry.Section, entry.Key, entry.Default);
}

}  // namespace kelvara::shell
