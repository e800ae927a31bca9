/*
 * Checks the paths that InitEnvironmentPaths works out from the running program and from the
 * environment, which each test redirects into a temporary folder for its own duration.
 */
#include "shell/environment_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

TEST(InitEnvironmentPaths, FillsThePathsFromTheRunningProgram) {
  TempFolder runtime;
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.Path().c_str());
  const EnvironmentPaths paths = InitEnvironmentPaths();

  // The test binary itself serves as the landmark, so renaming it breaks this line.
  EXPECT_TRUE(fs::exists(fs::path(paths.ProgramDir) / "kelvara_shell_tests"));
  EXPECT_NE(paths.ProgramDir.back(), '/');
  EXPECT_EQ(paths.WindowsDir, "");
  EXPECT_EQ(paths.ProgramFilesDir, "");
  EXPECT_EQ(paths.TempDir, runtime.Path().string() + "/kelvara/");
  struct stat info {};
  ASSERT_EQ(stat(paths.TempDir.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type; only the owner may enter the
  // folder.
  EXPECT_EQ(info.st_mode & 07777, 0700U);
}

TEST(InitEnvironmentPaths, NoTempDirWhenThePrivateFolderIsTaken) {
  TempFolder shared;
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp_dir("TMPDIR", shared.Path().c_str());
  // Someone else put a link where the program's folder belongs.
  fs::create_directory(shared / "theirs");
  fs::create_directory_symlink(shared / "theirs",
                               shared / ("kelvara-" + std::to_string(geteuid())));
  // A link is refused even though it leads to a real folder. Once it is removed, the same call
  // succeeds.
  EXPECT_EQ(InitEnvironmentPaths().TempDir, "");

  fs::remove(shared / ("kelvara-" + std::to_string(geteuid())));
  EXPECT_EQ(InitEnvironmentPaths().TempDir,
            shared.Path().string() + "/kelvara-" + std::to_string(geteuid()) + "/");
}

}  // namespace
}  // namespace kelvara::shell
