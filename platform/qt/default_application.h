#pragma once
// The desktop's default application for a MIME type, as the XDG mimeapps.list
// rules choose it.

#include <string>
#include <string_view>

namespace kelvara::platform {

// The command line (the desktop entry's Exec line) of the default application
// for mime_type; empty when there is none.
[[nodiscard]] std::string DefaultApplicationCommand(std::string_view mime_type);

}  // namespace kelvara::platform
