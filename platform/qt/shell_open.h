#pragma once
// The desktop's "open": a folder in the file manager, a file in the
// application registered for its type, or a file in the plain-text viewer.
// The outcome is not checked.

#include <string>

namespace kelvara::platform {

// Opens a file or folder with the desktop's default handler.
void ShellOpen(const std::string& path);

// Opens a file in the default application for plain text; the default
// handler when there is none.
void OpenInPlainTextViewer(const std::string& path);

}  // namespace kelvara::platform
