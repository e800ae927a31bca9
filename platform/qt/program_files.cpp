// Kept apart from the Qt code: the GIO headers use names that Qt defines as
// macros (signals, slots).
#include "platform/qt/program_files.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/open_command.h"
#include "platform/qt/default_application.h"
#include "platform/text.h"

namespace kelvara::platform {

namespace {

// Types whose files, or the files of any type that is a kind of them, run
// when opened. Scripts (shell, Perl, Python, JavaScript, ...) are kinds of
// "application/x-executable" in the shared MIME database; the other names
// cover programs, libraries, desktop entries, Java and installer packages,
// with the names older and newer databases give them.
constexpr std::array<std::string_view, 31> kProgramTypes = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-object",
    "application/x-ms-dos-executable",
    "application/x-ms-ne-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-dosexec",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-msdos-program",
    "text/vbscript",
    "application/x-powershell",
    "text/x-ms-regedit",
    "application/x-desktop",
    "application/x-java-archive",
    "application/x-java",
    "application/x-java-jnlp-file",
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/vnd.android.package-archive",
};

// Extensions that run when opened on Windows or on a desktop, lower case.
constexpr std::array<std::string_view, 23> kProgramExtensions = {
    ".exe", ".dll", ".msi", ".msp", ".com",     ".scr", ".pif",      ".cpl",
    ".sh",  ".bat", ".cmd", ".ps1", ".vbs",     ".vbe", ".js",       ".jse",
    ".wsf", ".hta", ".reg", ".lnk", ".desktop", ".jar", ".appimage",
};

// How much of a file's start the guess by content sees: the headers of
// programs, archives and packages lie well inside it.
constexpr std::size_t kSniffBytes = 64 * 1024;

// The first bytes of the file at path, without following a symbolic link;
// empty when it cannot be read.
std::vector<unsigned char> FirstBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return bytes;
  }
  bytes.resize(kSniffBytes);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

// Owns a string GIO allocated.
std::string TakeGString(gchar* text) {
  std::string result = text == nullptr ? std::string{} : std::string{text};
  g_free(text);
  return result;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsProgramType(std::string_view mime_type) {
  if (mime_type.empty()) {
    return false;
  }
  const std::string type{mime_type};
  return std::any_of(kProgramTypes.begin(), kProgramTypes.end(), [&type](std::string_view program) {
    const std::string program_type{program};
    return g_content_type_is_a(type.c_str(), program_type.c_str()) != FALSE;
  });
}

bool HasProgramExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  const std::string extension = AsciiLowerCase(name.substr(dot));
  return std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) !=
         kProgramExtensions.end();
}

bool OpenerWouldRun(const std::string& path) {
  const std::string name = BaseName(path);
  if (HasProgramExtension(name)) {
    return true;
  }
  const std::vector<unsigned char> data = FirstBytes(path);
  // Openers decide by name, by content, or by both; each of their answers
  // must be a file that is shown.
  std::vector<std::string> types;
  types.push_back(TakeGString(g_content_type_guess(name.c_str(), nullptr, 0, nullptr)));
  types.push_back(TakeGString(g_content_type_guess(nullptr, data.data(), data.size(), nullptr)));
  types.push_back(
      TakeGString(g_content_type_guess(name.c_str(), data.data(), data.size(), nullptr)));
  return std::any_of(types.begin(), types.end(), [](const std::string& type) {
    return IsProgramType(type) || IsProgramLoaderCommand(DefaultApplicationCommand(type));
  });
}

}  // namespace kelvara::platform
