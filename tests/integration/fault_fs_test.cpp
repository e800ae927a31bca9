// kelvara-cli reading an image through a file system whose byte ranges fail,
// are slow or hang (tests/fault_fs): what one bad or slow place on a disk
// does to a scan and a restore.

#include "tests/fixtures/fault_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_image.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#if defined(KELVARA_CLI_PATH) && defined(KELVARA_FAULT_FS_PATH)

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::FaultFs;
using testing::FaultRule;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kCluster = 4096;

class FaultFsTest : public ::testing::Test {
 protected:
  FaultFsTest() : image_(demo::BuildDemoImage()), files_(demo::DemoFiles()) {
    testing::WriteFile(dir_.Path() / "demo.img", image_);
  }

  // The byte offset of a demo file's data in the image (its first bytes are
  // unique in it).
  std::uint64_t DataOffset(const std::string& path) const {
    const auto& contents = Contents(path);
    const auto found = std::search(image_.begin(), image_.end(), contents.begin(),
                                   contents.begin() + std::min<std::size_t>(contents.size(), 512));
    EXPECT_NE(found, image_.end()) << path;
    return static_cast<std::uint64_t>(found - image_.begin());
  }

  const Bytes& Contents(const std::string& path) const {
    for (const demo::DemoFile& file : files_) {
      if (file.Path == path) {
        return file.Contents;
      }
    }
    ADD_FAILURE() << "no demo file " << path;
    return files_.front().Contents;
  }

  std::optional<FaultFs> Mount(const std::vector<FaultRule>& rules, std::string& why) const {
    return FaultFs::Mount(KELVARA_FAULT_FS_PATH, dir_.Path() / "demo.img", dir_.Path() / "faults",
                          rules, why);
  }

  std::string RunCli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{KELVARA_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    (void)testing::RunProgram(argv, &output);
    return output;
  }

  TempFolder dir_;
  Bytes image_;
  std::vector<demo::DemoFile> files_;
};

#define KELVARA_MOUNT_FAULTS(faults, rules)                        \
  std::string why;                                                 \
  auto faults = Mount(rules, why);                                 \
  if (!faults) {                                                   \
    if (!FaultFs::WhyUnavailable(KELVARA_FAULT_FS_PATH).empty()) { \
      GTEST_SKIP() << why;                                         \
    }                                                              \
    FAIL() << why;                                                 \
  }

// A cluster of one file that cannot be read: every other file comes back
// whole, and the restore names the damaged one.
TEST_F(FaultFsTest, UnreadableDataCostsOnlyItsFile) {
  const std::string damaged = "Photos/sunset.ppm";
  const std::uint64_t bad = DataOffset(damaged) + kCluster;
  KELVARA_MOUNT_FAULTS(faults, {FaultRule::Fail(bad, kCluster)});
  const fs::path out = dir_.Path() / "out";
  const std::string output = RunCli({"restore", faults->File().string(), out.string()});

  for (const demo::DemoFile& file : files_) {
    if (file.Path != damaged) {
      EXPECT_EQ(testing::ReadAll(out / file.Path), file.Contents) << file.Path << "\n" << output;
    }
  }
  // The first cluster lies before the bad one and is the file's own.
  const Bytes restored = testing::ReadAll(out / damaged);
  ASSERT_GE(restored.size(), kCluster) << output;
  EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + kCluster, Contents(damaged).begin()));
  bool named = false;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    named |= line.find("sunset.ppm") != std::string::npos &&
             line.find("unreadable") != std::string::npos;
  }
  EXPECT_TRUE(named) << "no line names sunset.ppm as unreadable:\n" << output;
  const auto reads = faults->Reads();
  EXPECT_TRUE(std::any_of(reads.begin(), reads.end(),
                          [](const testing::FaultRead& read) { return read.Result == -EIO; }));
}

// Slow reads over the whole MFT: the scan takes longer and finds everything.
TEST_F(FaultFsTest, SlowMftStillScansWhole) {
  const demo::DemoLayout layout;
  const std::uint64_t mft = layout.MftCluster * kCluster;
  constexpr unsigned kSlowMillis = 20;
  KELVARA_MOUNT_FAULTS(faults, {FaultRule::Slow(mft, 64 * 1024, kSlowMillis)});
  const std::string output = RunCli({"scan", faults->File().string(), "--format", "csv"});
  for (const demo::DemoFile& file : files_) {
    const std::string name = fs::path(file.Path).filename().string();
    EXPECT_NE(output.find("," + name + ","), std::string::npos) << name << "\n" << output;
  }
  const auto reads = faults->Reads();
  EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [&](const testing::FaultRead& read) {
    return read.Offset < mft + 64 * 1024 && mft < read.Offset + read.Length;
  }));
}

// A read that hangs and then goes on (a disk that recovers after retries):
// nothing of the file is lost.
TEST_F(FaultFsTest, HungReadThatGoesOnLosesNothing) {
  const std::string path = "Documents/Report 2024.txt";
  KELVARA_MOUNT_FAULTS(faults, {FaultRule::Hang(DataOffset(path), kCluster)});
  std::thread release([&faults] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    faults->Release();
  });
  const fs::path out = dir_.Path() / "out";
  const std::string output = RunCli({"restore", faults->File().string(), out.string()});
  release.join();
  for (const demo::DemoFile& file : files_) {
    EXPECT_EQ(testing::ReadAll(out / file.Path), file.Contents) << file.Path << "\n" << output;
  }
}

// The faults can be changed while a program reads: a range fails from the
// next read on, and reads again once the rule is gone.
TEST_F(FaultFsTest, RulesChangeWhileMounted) {
  KELVARA_MOUNT_FAULTS(faults, {});
  const int fd = ::open(faults->File().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Bytes buffer(kCluster);
  const auto read_at = [&](std::uint64_t offset) {
    return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  };
  EXPECT_EQ(read_at(kCluster), static_cast<ssize_t>(kCluster));
  faults->SetRules({FaultRule::Fail(kCluster, 1)});
  EXPECT_EQ(read_at(kCluster), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(read_at(2 * kCluster), static_cast<ssize_t>(kCluster));  // beside it
  faults->SetRules({});
  EXPECT_EQ(read_at(kCluster), static_cast<ssize_t>(kCluster));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image_.begin() + kCluster));
  ::close(fd);
}

}  // namespace
}  // namespace kelvara

#endif
