/*
 * Checks a lock file that one holder at a time can have: where it lies, who gets it and which
 * files are refused. The lock lasts as long as the object from Take, whose state() tells the
 * outcome.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

namespace fs = std::filesystem;
using State = InstanceLock::State;
using testing::ScopedEnv;
using testing::TempFolder;

TEST(InstanceLock, LockFileLiesInTheRuntimeFolderElseInTmp) {
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(InstanceLockPath(), "/run/user/1000/Kelvara.lock");
  }
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  // The user id keeps the users of the shared /tmp apart: user 1000 gets /tmp/Kelvara-1000.lock.
  EXPECT_EQ(InstanceLockPath(), "/tmp/Kelvara-" + std::to_string(geteuid()) + ".lock");
}

TEST(InstanceLock, OneHolderAtATime) {
  TempFolder temp;
  const std::string path = temp / "Kelvara.lock";
  {
    const auto first = InstanceLock::Take(path);
    ASSERT_EQ(first.state(), State::Held);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    // Asked from the same process while first still lives, so a lock owned per process, such as an
    // fcntl record lock, would not conflict here.
    EXPECT_EQ(InstanceLock::Take(path).state(), State::HeldByAnother);
  }
  EXPECT_EQ(InstanceLock::Take(path).state(), State::Held) << "released with its holder";
}

TEST(InstanceLock, UntrustedLockFilesAreNotUsed) {
  TempFolder temp;
  const std::string target = temp / "target";
  const std::string link = temp / "Kelvara.lock";
  // The target does not exist, so an open that followed the link would create it.
  fs::create_symlink(target, link);
  EXPECT_EQ(InstanceLock::Take(link).state(), State::Unavailable);
  EXPECT_FALSE(fs::exists(target)) << "nothing is created through the link";

  EXPECT_EQ(InstanceLock::Take(temp / "missing/Kelvara.lock").state(), State::Unavailable);

  // Only root can hand a file to another user; other runs leave this case out.
  if (geteuid() == 0) {
    const std::string foreign = temp.WriteFile("foreign.lock", "");
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(InstanceLock::Take(foreign).state(), State::Unavailable);
  }
}

}  // namespace
}  // namespace kelvara::platform
