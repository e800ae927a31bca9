// kelvara-cli reading an image through a file system whose byte ranges fail,
// are slow or hang (tests/fault_fs): what one bad or slow place on a disk
// does to a scan and a restore.

#include "tests/fixtures/fault_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Where a read hangs when the user presses Ctrl-C, and what the program
// then says.
struct HungCase {
  const char* Name;
  bool Restore;  // kelvara-cli restore, else scan
  // The hung range: in the first sectors (read for the drive table and the
  // boot sector probe), in the MFT (step 1), in a file's data (the restore),
  // or at the boot sector of an old volume 1 MiB into a disk whose first
  // sector holds nothing (read by the search of the disk for old volumes,
  // and by the probe's search of the source for the old MFT records).
  enum class Where { BootSector, Mft, FileData, OldVolume } At;
  const char* Said;  // a part of what the program says at the end
};

// The process's first thread has ended (returned from main): the state
// field of /proc/PID/task/PID/stat is Z.
bool MainThreadEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z';
}

// The file whose second cluster hangs in the restore's case.
constexpr const char* kHungFile = "Photos/sunset.ppm";

class HungReadStop : public FaultFsTest, public ::testing::WithParamInterface<HungCase> {};

// A read that hangs for good (a disk that stopped answering; the read does
// not end at a signal) and Ctrl-C: the program gives the read up, ends within
// 2 s with its summary and exit 130, and writes nothing.
TEST_P(HungReadStop, CtrlCEndsTheProgramWithItsSummary) {
  const HungCase& c = GetParam();
  const demo::DemoLayout layout;
  FaultRule hang = FaultRule::Hang(0, 512);
  if (c.At == HungCase::Where::Mft) {
    hang = FaultRule::Hang(layout.MftCluster * kCluster, kCluster);
  } else if (c.At == HungCase::Where::FileData) {
    hang = FaultRule::Hang(DataOffset(kHungFile) + kCluster, kCluster);
  } else if (c.At == HungCase::Where::OldVolume) {
    constexpr std::size_t kOldVolumeAt = 1 << 20;
    Bytes disk(kOldVolumeAt + image_.size() + kOldVolumeAt, 0);
    std::copy(image_.begin(), image_.end(), disk.begin() + kOldVolumeAt);
    testing::WriteFile(dir_.Path() / "demo.img", disk);
    hang = FaultRule::Hang(kOldVolumeAt, 512);
  }
  KELVARA_MOUNT_FAULTS(faults, {hang});
  const fs::path out = dir_.Path() / "out";
  const fs::path log = dir_.Path() / "output.txt";
  std::vector<std::string> args{KELVARA_CLI_PATH, c.Restore ? "restore" : "scan",
                                faults->File().string()};
  if (c.Restore) {
    args.push_back(out.string());
  }
  // The program leaves its hung read to a thread of its own and returns
  // from main; a leak check at exit would have to stop that thread, which
  // waits in the kernel for the FUSE answer, and so would never end.
  ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  const pid_t pid = testing::StartProgram(args, log, false);
  ASSERT_GE(pid, 0);
  const auto output = [&log] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const bool hung = faults->WaitForHungRead(std::chrono::seconds(20));
  int status = 0;
  if (!hung) {
    ::kill(pid, SIGKILL);
    faults->Release();
    ::waitpid(pid, &status, 0);
    FAIL() << "no read met the hung range\n" << output();
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const auto sent = std::chrono::steady_clock::now();
  bool ended = false;
  while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(2)) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    // The program has ended, but a read given up on that waits in the
    // kernel for the FUSE file system's answer (a plain read, which no
    // signal ends) keeps the process from being reaped until it is answered.
    if (MainThreadEnded(pid)) {
      ended = true;
      faults->Release();
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    // Let it go on, so that the test ends.
    faults->Release();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "still running 2 s after Ctrl-C\n" << output();
  }
  const std::string said = output();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal\n" << said;
  EXPECT_EQ(WEXITSTATUS(status), 130) << said;
  EXPECT_NE(said.find(c.Said), std::string::npos) << said;
  if (c.At == HungCase::Where::FileData) {
    // The file whose read hung is cut: not under its name, and said so.
    EXPECT_FALSE(fs::exists(out / kHungFile)) << said;
    EXPECT_NE(said.find("cut by the stop"), std::string::npos) << said;
  } else if (c.Restore) {
    std::error_code error;
    EXPECT_TRUE(!fs::exists(out, error) || fs::is_empty(out, error)) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, HungReadStop,
    ::testing::Values(
        HungCase{"InTheBootSector", false, HungCase::Where::BootSector, "nothing was found"},
        HungCase{"InTheMftInStep1", false, HungCase::Where::Mft, "stopped during step 1"},
        HungCase{"InTheMftDuringTheRestoresScan", true, HungCase::Where::Mft,
                 "stopped during step 1"},
        HungCase{"InFileDataDuringTheRestore", true, HungCase::Where::FileData,
                 "stopped by the user"},
        HungCase{"InTheSearchOfTheSourceForOldRecords", false, HungCase::Where::OldVolume,
                 "stopped while the source was searched for its old MFT records"}),
    [](const auto& param_info) { return std::string(param_info.param.Name); });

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
