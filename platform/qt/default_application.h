#pragma once
// The desktop's default application for a MIME type, as the XDG mimeapps.list
// rules choose it.

#include <string>
#include <string_view>

namespace kelvara::platform {

// The command line (the desktop entry's Exec line) of the default application
// for mime_type; empty when there is none.
[[nodiscard]] std::string DefaultApplicationCommand(std::string_view mime_type);

// The icon the default application's desktop entry names for mime_type: a
// theme icon name, or the absolute path of an icon file; empty when there is
// no default application or it names no icon.
[[nodiscard]] std::string DefaultApplicationIcon(std::string_view mime_type);

// Starts the default application for mime_type on the file at path; false
// when there is none or it cannot be started.
bool LaunchDefaultApplication(std::string_view mime_type, const std::string& path);

}  // namespace kelvara::platform
