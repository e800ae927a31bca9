/*
 * Derives the start-up folders from the running program's path and the user's private temporary
 * folder, recording the latter only once MakePrivateFolder has succeeded.
 */
#include "shell/environment_paths.h"

#include "platform/environment.h"

namespace kelvara::shell {

EnvironmentPaths InitEnvironmentPaths() {
  EnvironmentPaths paths;
  paths.ProgramDir = platform::DirectoryPart(platform::ProgramFilePath());
  const std::string temp = platform::ExpandSystemVars(platform::PrivateTempFolderPath());
  if (platform::MakePrivateFolder(temp)) {
    paths.TempDir = platform::WithTrailingSeparator(temp);
  }
  return paths;
}

}  // namespace kelvara::shell
