#pragma once
// Handing a file or an address to the desktop, as a double click or a click
// on a link does: the desktop's default application for it opens it.

#include <string>
#include <string_view>

namespace kelvara::platform {

// Opens target with the desktop's default application: an absolute path ("/")
// as a local file by its type, anything else as an address ("https://...",
// "mailto:..."). Returns at once; whether an application took it is not
// reported, as the program never reports a failed open. Needs a
// QGuiApplication.
void ShellOpen(std::string_view target);

// Opens a file in the default application for plain text; the desktop's
// default application for the file when there is none.
void OpenInPlainTextViewer(const std::string& path);

// Opens a file in the default application for plain text and in nothing else:
// false when there is none, or when it is itself a program loader that would
// run the file.
bool OpenAsPlainTextOnly(const std::string& path);

}  // namespace kelvara::platform
