#pragma once
// Where the program lives and where it may keep temporary files, and what the
// operating system reports about itself. Host paths use "/".

#include <functional>
#include <string>
#include <string_view>

namespace kelvara::platform {

// The platform family the program was written for; Linux reports it so the
// program runs.
inline constexpr int kNtPlatformId = 2;

[[nodiscard]] int PlatformId();
// The major version of the system's version query; Linux has none to report.
[[nodiscard]] int WindowsMajorVersion();

// The full name of the running program file (/proc/self/exe, links resolved);
// empty when it cannot be read.
[[nodiscard]] std::string ProgramFilePath();

// The folder part of a file name, without a trailing "/" unless it is the root:
// "/opt/kelvara/bin/kelvara" gives "/opt/kelvara/bin", "/kelvara" gives "/",
// a name without any "/" gives the empty text.
[[nodiscard]] std::string DirectoryPart(std::string_view file_name);

// Appends "/" unless the path already ends with one; the empty text gives "/".
[[nodiscard]] std::string WithTrailingSeparator(std::string path);

// Host paths keep their letter case and hold no system variables: the path is
// returned as it stands.
[[nodiscard]] std::string ExpandSystemVars(std::string_view path);

// $XDG_RUNTIME_DIR when it holds an absolute path (the user's own folder for
// sockets and locks), otherwise the empty text.
[[nodiscard]] std::string UserRuntimeFolder();

// The value of one environment variable; the empty text when it is not set.
using EnvironmentReader = std::function<std::string(std::string_view name)>;

// The language of the desktop's messages: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, as it stands
// ("de_DE.UTF-8", "de:en"); the empty text when none is. The first form
// reads the process's environment.
[[nodiscard]] std::string DesktopLanguage();
[[nodiscard]] std::string DesktopLanguage(const EnvironmentReader& read);

// The user's private temporary folder, without trailing "/":
// "$XDG_RUNTIME_DIR/kelvara" when that variable holds an absolute path,
// otherwise "${TMPDIR:-/tmp}/kelvara-<uid>". Nothing is created.
[[nodiscard]] std::string PrivateTempFolderPath();
[[nodiscard]] std::string PrivateTempFolderPath(std::string_view runtime_dir,
                                                std::string_view tmp_dir, unsigned uid);

// Creates the folder with mode 0700 when it is missing and checks that it can
// be trusted: a real folder (not a symbolic link) owned by the current user.
// A folder of ours that others could enter is narrowed to 0700. Returns false,
// and leaves anything it did not create alone, when the folder cannot be made
// or belongs to someone else.
[[nodiscard]] bool MakePrivateFolder(const std::string& path);

}  // namespace kelvara::platform
