#pragma once
// A pseudo-language for the windows' tests: every text of the text table made
// at least 40 % longer (its letters accented, padding words of accented
// letters added, the whole put in brackets), so that a test sees at once
// which control has no room for a longer language, and which text is not
// taken from the language pack at all (it shows no brackets). Placeholders
// such as "%1" and line breaks are kept as they are.

#include <string>
#include <string_view>

namespace kelvara::testing {

// How much longer, at least, the pseudo-language makes every text.
inline constexpr double kPseudoGrowth = 0.4;

// The text in the pseudo-language.
[[nodiscard]] std::string PseudoText(std::string_view text);

// A language file (the language pack's format) with every entry of the text
// table, each in the pseudo-language: new entries are covered as they are
// added to the table.
[[nodiscard]] std::string PseudoLanguageFile();

// Writes the file to path, making its folders; false when it cannot.
[[nodiscard]] bool WritePseudoLanguage(const std::string& path);

}  // namespace kelvara::testing
