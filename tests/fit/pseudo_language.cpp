#include "tests/fit/pseudo_language.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "shell/texts.h"

namespace kelvara::testing {
namespace {

// Letters given an accent (UTF-8); the others stay as they are.
constexpr std::array<std::pair<char, std::string_view>, 16> kAccents = {{
    {'a', "\xC3\xA1"},  // á
    {'e', "\xC3\xA9"},  // é
    {'i', "\xC3\xAD"},  // í
    {'o', "\xC3\xB6"},  // ö
    {'u', "\xC3\xBC"},  // ü
    {'c', "\xC3\xA7"},  // ç
    {'n', "\xC3\xB1"},  // ñ
    {'y', "\xC3\xBD"},  // ý
    {'A', "\xC3\x81"},  // Á
    {'E', "\xC3\x89"},  // É
    {'I', "\xC3\x8D"},  // Í
    {'O', "\xC3\x96"},  // Ö
    {'U', "\xC3\x9C"},  // Ü
    {'C', "\xC3\x87"},  // Ç
    {'N', "\xC3\x91"},  // Ñ
    {'Y', "\xC3\x9D"},  // Ý
}};
// The padding: words of this many letters at most, so that a word-wrapped
// text still breaks between them.
constexpr std::size_t kPadWord = 6;
constexpr std::string_view kPadLetters[] = {"\xC3\x85", "\xC3\x9F", "\xC3\xB8",
                                            "\xC3\xA8", "\xC3\x8A", "\xC3\xB4"};  // Å ß ø è Ê ô

std::size_t Letters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return count;
}

}  // namespace

std::string PseudoText(std::string_view text) {
  std::string out = "[";
  for (const char c : text) {
    std::string_view accented;
    for (const auto& [plain, with_accent] : kAccents) {
      if (plain == c) {
        accented = with_accent;
      }
    }
    out += accented.empty() ? std::string(1, c) : std::string(accented);
  }
  // The brackets count towards the growth; the padding makes up the rest.
  const std::size_t length = Letters(text);
  const auto wanted =
      static_cast<std::size_t>(std::ceil(static_cast<double>(length) * kPseudoGrowth));
  std::size_t added = 2;
  std::size_t letter = 0;
  while (added < wanted || added < 3) {
    out += ' ';
    ++added;
    for (std::size_t i = 0; i < kPadWord && (added < wanted || i == 0); ++i) {
      out += kPadLetters[letter++ % std::size(kPadLetters)];
      ++added;
    }
  }
  out += ']';
  return out;
}

std::string PseudoLanguageFile() {
  // One block per section, in the order the table first names it; an entry
  // the table names twice (one key asked with two defaults) is written once,
  // as a language file holds it.
  std::vector<std::string_view> sections;
  for (const shell::TextEntry& entry : shell::kTexts) {
    if (std::find(sections.begin(), sections.end(), entry.Section) == sections.end()) {
      sections.push_back(entry.Section);
    }
  }
  std::string file;
  for (const std::string_view section : sections) {
    file += "[" + std::string(section) + "]\n";
    std::vector<std::string_view> keys;
    for (const shell::TextEntry& entry : shell::kTexts) {
      if (entry.Section != section ||
          std::find(keys.begin(), keys.end(), entry.Key) != keys.end()) {
        continue;
      }
      keys.push_back(entry.Key);
      file += std::string(entry.Key) + "=" + PseudoText(entry.Default) + "\n";
    }
  }
  return file;
}

bool WritePseudoLanguage(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), error);
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << PseudoLanguageFile();
  return static_cast<bool>(out);
}

}  // namespace kelvara::testing
