#include "platform/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace kelvara::platform {

namespace {
// Longest link target read from /proc/self/exe; PATH_MAX on Linux.
constexpr std::size_t kMaxLinkTarget = 4096;
// Owner may read, write and enter; nobody else may do anything.
constexpr mode_t kPrivateFolderMode = 0700;

std::string_view EnvironmentValue(const char* name) {
  // An unset variable and an empty one look the same to callers. The view points into the
  // environment itself, so it must be used or copied before the variable is changed.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// Drops trailing "/" so that joining adds exactly one; "/" stays "/".
std::string_view WithoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string joined{WithoutTrailingSeparators(folder)};
  if (joined.empty() || joined.back() != '/') {
    joined += '/';
  }
  joined += name;
  return joined;
}
}  // namespace

int PlatformId() {
  return kNtPlatformId;
}

int WindowsMajorVersion() {
  return 0;
}

std::string ProgramFilePath() {
  std::array<char, kMaxLinkTarget> target{};
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
  // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
  // counts as a failure; 4095 bytes is the longest path returned.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return {};
  }
  return std::string(target.data(), static_cast<std::size_t>(length));
}

std::string DirectoryPart(std::string_view file_name) {
  const auto slash = file_name.rfind('/');
  if (slash == std::string_view::npos) {
    return {};
  }
  if (slash == 0) {
    return "/";
  }
  return std::string{file_name.substr(0, slash)};
}

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return path;
}

std::string ExpandSystemVars(std::string_view path) {
  return std::string{path};
}

std::string DesktopLanguage() {
  return DesktopLanguage([](std::string_view name) {
    return std::string{EnvironmentValue(std::string{name}.c_str())};
  });
}

std::string DesktopLanguage(const EnvironmentReader& read) {
  // The variables the C library's message catalogues consult, in their
  // order: the list of languages, the locale of everything, that of
  // messages, the default locale.
  for (const std::string_view name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = read(name);
    if (!value.empty()) {
      return value;
    }
  }
  return {};
}

std::string UserRuntimeFolder() {
  const std::string_view runtime_dir = EnvironmentValue("XDG_RUNTIME_DIR");
  return IsAbsolute(runtime_dir) ? std::string{runtime_dir} : std::string{};
}

std::string PrivateTempFolderPath() {
  // The effective id is also what MakePrivateFolder compares the owner with, so the name and the
  // check agree.
  return PrivateTempFolderPath(UserRuntimeFolder(), EnvironmentValue("TMPDIR"),
                               static_cast<unsigned>(geteuid()));
}

std::string PrivateTempFolderPath(std::string_view runtime_dir, std::string_view tmp_dir,
                                  unsigned uid) {
  if (IsAbsolute(runtime_dir)) {
    return JoinPath(runtime_dir, "kelvara");
  }
  // A relative TMPDIR is ignored. The uid keeps users apart in a shared folder: "/var/tmp/" and
  // 1000 give "/var/tmp/kelvara-1000".
  const std::string_view shared = IsAbsolute(tmp_dir) ? tmp_dir : std::string_view{"/tmp"};
  return JoinPath(shared, "kelvara-" + std::to_string(uid));
}

bool MakePrivateFolder(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  // EEXIST says only that the name is taken, perhaps by a file or another user's folder; the
  // checks below decide.
  if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return false;
  }
  // Opened without following a link, so a link planted under this name by
  // someone else is refused rather than trusted.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool trusted = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
  // The mask includes the setuid, setgid and sticky bits, so an inherited setgid (02700) is reset
  // too. Working on the descriptor changes the very folder that was checked, even if the name is
  // swapped meanwhile.
  if (trusted && (info.st_mode & 07777) != kPrivateFolderMode) {
    trusted = fchmod(fd, kPrivateFolderMode) == 0;
  }
  close(fd);
  return trusted;
}

}  // namespace kelvara::platform
