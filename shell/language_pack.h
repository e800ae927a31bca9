#pragma once
// The language pack: the texts of the windows, looked up by section, key and
// built-in default in an INI file beside the program ("Languages/English.lng",
// or "Languages/German.lng" on a German desktop; UTF-8). The file is read
// afresh at every look-up, so an edited file shows at the next window that
// opens; a missing file gives the English defaults.

#include <string>
#include <string_view>

#include "shell/texts.h"

namespace kelvara::shell {

// Longest text a look-up returns, in characters; the profile reader's buffer
// holds 2048 with the terminating NUL.
inline constexpr std::size_t kMaxTextLength = 2047;

// The language files beside the program, in its folder "Languages".
inline constexpr std::string_view kEnglishFileName = "English.lng";
inline constexpr std::string_view kGermanFileName = "German.lng";

// The English language file of a program folder:
// ProgramDir + "/Languages/English.lng".
[[nodiscard]] std::string LanguageFilePath(std::string_view program_dir);

// True when the desktop's language (a locale name such as "de_DE.UTF-8" or
// "de_AT", or a list of languages such as "de:en") begins with German's
// language code "de".
[[nodiscard]] bool IsGermanDesktop(std::string_view desktop_language);

// The language file start-up opens: "Languages/German.lng" of the program
// folder when the desktop's language is German and that file is there,
// otherwise "Languages/English.lng". The Language setting plays no part in
// the choice.
[[nodiscard]] std::string LanguageFilePath(std::string_view program_dir,
                                           std::string_view desktop_language);

class LanguagePack {
 public:
  explicit LanguagePack(std::string file_name) : file_name_(std::move(file_name)) {}

  // The rules of the system's private-profile reader: section and key names
  // match without regard to case; a found value loses its surrounding blanks
  // and then one pair of matching single or double quotes, and may be empty;
  // when the file, section or key is missing the default is returned without
  // its trailing blanks. At most kMaxTextLength characters are returned.
  [[nodiscard]] std::string Lookup(std::string_view section, std::string_view key,
                                   std::string_view default_text) const;
  // The text of a table entry.
  [[nodiscard]] std::string Text(TextId id) const;

  [[nodiscard]] const std::string& FileName() const { return file_name_; }

 private:
  std::string file_name_;
};

}  // namespace kelvara::shell
