#pragma once
// The folders the program builds its file names from, fixed once at start-up
// and only read afterwards.

#include <string>

namespace kelvara::shell {

struct EnvironmentPaths {
  // Folder of the running program, without trailing "/" ("/" for the root).
  // The language files, find.ini and the help file lie here.
  std::string ProgramDir;
  // There is no Windows folder and no program-files folder on this system:
  // both stay empty.
  std::string WindowsDir;
  std::string ProgramFilesDir;
  // The user's private temporary folder, ending with "/"; empty when no such
  // folder could be made or trusted, and then no temporary file may be written.
  std::string TempDir;
};

// Fills the paths in the order ProgramDir, WindowsDir, ProgramFilesDir,
// TempDir, creating the private temporary folder when it is missing.
[[nodiscard]] EnvironmentPaths InitEnvironmentPaths();

}  // namespace kelvara::shell
