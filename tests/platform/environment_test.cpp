/*
 * Checks where the program finds its own folder and how it names and creates its private temporary
 * folder. The path tests compare plain strings, while the folder tests work on real entries in a
 * temporary folder and read the permission bits back. MakePrivateFolder must leave a folder with
 * mode 0700 that belongs to the user, or return false and leave what it found unchanged.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The uid of "nobody" on Debian: a user that is surely not the test's.
constexpr uid_t kOtherUser = 65534;

// Uses lstat so that a link is not followed. The mask drops the file type but keeps the setuid,
// setgid and sticky bits, so a comparison with 0700 also shows that those are clear.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ProgramPaths, ProgramDirIsTheFolderOfTheRunningTestProgram) {
  const std::string program = ProgramFilePath();
  ASSERT_FALSE(program.empty());
  // This is the name of the test executable; renaming the build target means changing it here too.
  EXPECT_EQ(fs::path(program).filename(), "kelvara_platform_tests");
  const std::string folder = DirectoryPart(program);
  EXPECT_TRUE(fs::equivalent(folder, fs::path(program).parent_path()));
  EXPECT_NE(folder.back(), '/');
}

TEST(ProgramPaths, DirectoryPartAndTrailingSeparator) {
  struct Case {
    const char* file;
    const char* folder;
    const char* with_separator;
  };
  for (const Case& c : {Case{"/opt/kelvara/bin/kelvara", "/opt/kelvara/bin", "/opt/kelvara/bin/"},
                        Case{"/kelvara", "/", "/"},  // the root keeps its own separator
                        Case{"kelvara", "", "/"}}) {
    EXPECT_EQ(DirectoryPart(c.file), c.folder) << c.file;
    EXPECT_EQ(WithTrailingSeparator(DirectoryPart(c.file)), c.with_separator) << c.file;
  }
  EXPECT_EQ(WithTrailingSeparator("/tmp/kelvara/"), "/tmp/kelvara/");
}

TEST(ProgramPaths, SystemVariablesAreNotExpandedAndCaseIsKept) {
  EXPECT_EQ(ExpandSystemVars("/home/Ann/%WINDIR%\\Temp"), "/home/Ann/%WINDIR%\\Temp");
  EXPECT_EQ(PlatformId(), kNtPlatformId);
  EXPECT_EQ(WindowsMajorVersion(), 0);
}

TEST(PrivateTempFolder, LocationFromTheEnvironment) {
  struct Case {
    const char* runtime_dir;
    const char* tmp_dir;
    const char* expected;
  };
  // An absolute runtime folder wins and gets no uid in the name. Otherwise the name carries the
  // uid, under the temporary folder if that is absolute and under /tmp if not.
  for (const Case& c : {
           Case{"/run/user/1000", "/var/tmp", "/run/user/1000/kelvara"},
           Case{"/run/user/1000/", "", "/run/user/1000/kelvara"},
           Case{"", "", "/tmp/kelvara-1000"},
           Case{"", "/var/tmp/", "/var/tmp/kelvara-1000"},
           // Relative values are not places a program can rely on.
           Case{"run/user", "tmp", "/tmp/kelvara-1000"},
       }) {
    EXPECT_EQ(PrivateTempFolderPath(c.runtime_dir, c.tmp_dir, 1000), c.expected)
        << c.runtime_dir << " | " << c.tmp_dir;
  }
}

TEST(PrivateTempFolder, IsCreatedPrivateToTheUser) {
  TempFolder temp;
  const std::string folder = temp / "kelvara-1000";
  const mode_t old_mask = umask(0);  // a lax mask must not widen the folder
  const bool made = MakePrivateFolder(folder);
  // The mask belongs to the whole process. It is restored before the assertion, because a failed
  // ASSERT leaves the test at once and later tests would run with a mask of 0.
  umask(old_mask);
  ASSERT_TRUE(made);
  EXPECT_EQ(ModeOf(folder), 0700U);
  EXPECT_TRUE(MakePrivateFolder(folder)) << "an existing folder of ours is reused";
}

TEST(PrivateTempFolder, AnOpenFolderOfOursIsNarrowed) {
  TempFolder temp;
  const std::string folder = temp / "kelvara-1000";
  fs::create_directory(folder);
  // A separate chmod is needed because the mode of a newly created folder is cut down by the
  // process's mask.
  chmod(folder.c_str(), 0777);
  ASSERT_TRUE(MakePrivateFolder(folder));
  EXPECT_EQ(ModeOf(folder), 0700U);
}

TEST(PrivateTempFolder, UntrustedNamesAreRefused) {
  TempFolder temp;
  const std::string elsewhere = temp / "elsewhere";
  fs::create_directory(elsewhere);
  // A mode other than 0700, so that a chmod going through the link would show.
  chmod(elsewhere.c_str(), 0755);

  const std::string link = temp / "link";
  fs::create_directory_symlink(elsewhere, link);
  EXPECT_FALSE(MakePrivateFolder(link)) << "a link planted under the name";
  EXPECT_EQ(ModeOf(elsewhere), 0755U) << "the link's target is left alone";

  const std::string file = temp.WriteFile("file", "x");
  EXPECT_FALSE(MakePrivateFolder(file)) << "a file of that name";
  EXPECT_FALSE(MakePrivateFolder(temp / "missing/kelvara")) << "no parent folder";
  EXPECT_FALSE(MakePrivateFolder(""));
}

TEST(PrivateTempFolder, AFolderOwnedBySomeoneElseIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a folder to another user";
  }
  TempFolder temp;
  const std::string folder = temp / "kelvara-0";
  fs::create_directory(folder);
  // The mode is already right, which leaves the owner as the only reason to refuse.
  chmod(folder.c_str(), 0700);
  ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_FALSE(MakePrivateFolder(folder));
  EXPECT_EQ(ModeOf(folder), 0700U);
}

}  // namespace
}  // namespace kelvara::platform
