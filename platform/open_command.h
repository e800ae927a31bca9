#pragma once
// The program that an open command starts. On Linux an open command is the
// Exec line of a desktop entry ("/usr/bin/gedit %U", "\"my viewer\" --new %f").

#include <string>
#include <string_view>

namespace kelvara::platform {

// Drops the field codes (%f, %F, %u, %U, ...), takes the first word with its
// quoting removed and, when it holds no "/", looks it up through PATH. Returns
// the empty text for an empty command or a program that PATH does not hold.
[[nodiscard]] std::string CleanOpenCommand(std::string_view command);
// As above, searching the folders of search_path (a PATH-style list) instead.
[[nodiscard]] std::string CleanOpenCommand(std::string_view command, std::string_view search_path);

// Whether an open command hands the file to a program loader, which would run
// the file instead of showing it: a Windows program loader, a Java or .NET
// runtime, a shell or script interpreter, or a launcher of desktop entries.
// The program is the command's first word, after "env" with its settings; for
// "flatpak run" the last part of the application id ("org.winehq.Wine" ->
// "wine"). Version suffixes are ignored ("python3.11", "wine64", "java-17").
[[nodiscard]] bool IsProgramLoaderCommand(std::string_view command);

}  // namespace kelvara::platform
