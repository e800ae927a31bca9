#pragma once
// Files the desktop's default opener would run instead of showing: programs,
// libraries, scripts, desktop entries, Java archives, installer packages, and
// files whose default application is a program loader. A file found on a
// scanned volume is outside input and is only ever shown, never run.

#include <string>
#include <string_view>

namespace kelvara::platform {

// Whether a MIME type (or a type it is a kind of, as the shared MIME database
// relates them: "application/x-shellscript" is a kind of executable) names
// program files.
[[nodiscard]] bool IsProgramType(std::string_view mime_type);

// Whether a file name ends in an extension that Windows or a desktop runs
// (".exe", ".dll", ".bat", ".desktop", ...; any letter case). Covers the
// extensions the shared MIME database may not know.
[[nodiscard]] bool HasProgramExtension(std::string_view name);

// Whether the desktop's default opener would run the file at path: its name,
// its type by name, its type by content or their combined guess is a program
// type, or the default application of one of those types is a program loader
// (IsProgramLoaderCommand). A file that cannot be read is judged by its name.
[[nodiscard]] bool OpenerWouldRun(const std::string& path);

}  // namespace kelvara::platform
