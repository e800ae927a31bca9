#pragma once
// The language pack: the texts of the windows, looked up by section, key and
// built-in default in an INI file beside the program ("Languages/English.lng",
// UTF-8). The file is read afresh at every look-up, so an edited file shows at
// the next window that opens; a missing file gives the English defaults.

#include <string>
#include <string_view>

#include "shell/texts.h"

namespace kelvara::shell {

// Longest text a look-up returns, in characters; the profile reader's buffer
// holds 2048 with the terminating NUL.
inline constexpr std::size_t kMaxTextLength = 2047;

// The language file of a program folder: ProgramDir + "/Languages/English.lng".
[[nodiscard]] std::string LanguageFilePath(std::string_view program_dir);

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
