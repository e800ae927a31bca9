// kelvara-cli as a new user meets it: every exit status, the sources it
// accepts, destinations it refuses, and the promise that the volume is only
// ever read and nothing that existed is overwritten.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadAll;

const std::string kCli = KELVARA_CLI_PATH;
// The child's exit status when it could not give up root's file-permission
// override, so a permission test cannot mean anything here.
constexpr int kCannotDropOverride = 125;

struct Result {
  int Status = -1;
  std::string Output;  // standard output and standard error together
};

// Root passes over file permissions through these capabilities; without them
// root meets permissions as any user does.
bool DropPermissionOverride() {
  if (geteuid() != 0) {
    return true;
  }
  const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (const int cap : caps) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
      return false;
    }
  }
  (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  for (const int cap : caps) {
    data[0].inheritable &= ~(1u << cap);
    data[0].effective &= ~(1u << cap);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs kelvara-cli with args in folder cwd (when given); as_user drops root's
// permission override first; env adds "NAME=value" entries to its environment.
Result RunCli(const std::vector<std::string>& args, const fs::path& cwd = {}, bool as_user = false,
              const std::vector<std::string>& env = {}) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    if ((!cwd.empty() && chdir(cwd.c_str()) != 0) || (as_user && !DropPermissionOverride())) {
      _exit(kCannotDropOverride);
    }
    for (const std::string& entry : env) {
      putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(kCli.c_str(), argv.data());
    _exit(127);
  }
  close(output[1]);
  Result result;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
    result.Output.append(buffer, static_cast<std::size_t>(n));
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Cli : public ::testing::Test {
 protected:
  Cli() {
    image_ = dir_.Path() / "demo.img";
    testing::WriteFile(image_, demo::BuildDemoImage());
  }
  TempFolder dir_;
  fs::path image_;
};

// Each exit status of the README, with the words the user sees.
TEST_F(Cli, ExitStatusesMeanWhatTheySay) {
  testing::WriteFile(dir_.Path() / "zero.img", Bytes(1 << 20, 0));
  testing::WriteFile(dir_.Path() / "damaged.img",
                     testing::NtfsImageBuilder().BytesPerSector(0).Build());
  fs::create_directories(dir_.Path() / "folder");
  // A boot sector that states 10 MiB on an image of 64 KiB: the scan reads
  // what the image holds, and the user is told.
  testing::WriteFile(dir_.Path() / "truncated.img",
                     testing::NtfsImageBuilder().TotalSectors(20480).Build());
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    const char* Says;
  };
  const std::string image = image_.string();
  const std::string here = dir_.Path().string();
  const Case cases[] = {
      {"Success", {"scan", image}, 0, "Found 8 files"},
      {"MissingSource", {"scan", here + "/missing.img"}, 1, "no such file"},
      {"MissingExtraSource", {"scan", image, here + "/missing.img"}, 1, "no such file"},
      {"FolderAsSource", {"scan", here + "/folder"}, 1, "is a folder"},
      {"NotNtfs", {"scan", here + "/zero.img"}, 1, "no NTFS volume"},
      {"DamagedBootSector",
       {"info", here + "/damaged.img"},
       1,
       "not an NTFS boot sector: the boot sector states 0 bytes per sector"},
      {"DamagedBootSectorScan",
       {"scan", here + "/damaged.img"},
       1,
       "not an NTFS boot sector: the boot sector states 0 bytes per sector"},
      {"CutToItsImage", {"scan", here + "/truncated.img"}, 1, "but the source holds only 128"},
      {"Usage", {"scan"}, 64, "which drive"},
      {"UnknownOption", {"scan", "--bogus", image}, 64, "unknown option"},
      {"DestinationHoldsTheImage", {"restore", image, here}, 73, "holds the image"},
  };
  for (const Case& c : cases) {
    const Result result = RunCli(c.Args);
    EXPECT_EQ(result.Status, c.Status) << c.Name << "\n" << result.Output;
    EXPECT_NE(result.Output.find(c.Says), std::string::npos) << c.Name << "\n" << result.Output;
  }
}

TEST_F(Cli, PermissionsAreReportedAsSuch) {
  // An image the user may not read: 2 and "permission denied".
  fs::permissions(image_, fs::perms::none);
  Result result = RunCli({"scan", image_.string()}, {}, true);
  if (result.Status == kCannotDropOverride) {
    GTEST_SKIP() << "root's permission override cannot be dropped here";
  }
  EXPECT_EQ(result.Status, 2) << result.Output;
  EXPECT_NE(result.Output.find("permission denied"), std::string::npos) << result.Output;
  fs::permissions(image_, fs::perms::owner_read);

  // A destination in which no file can be created: 73, not success. The
  // image is read-only as well: a restore reads it all the same.
  const fs::path locked = dir_.Path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  result = RunCli({"restore", image_.string(), locked.string()}, {}, true);
  EXPECT_EQ(result.Status, 73) << result.Output;
  EXPECT_NE(result.Output.find("Files restored: 0"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("could not be created"), std::string::npos) << result.Output;
  EXPECT_TRUE(fs::is_empty(locked));

  const Bytes before = ReadAll(image_);
  result = RunCli({"restore", image_.string(), (dir_.Path() / "out").string()}, {}, true);
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("Files restored: 8"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadAll(image_), before);
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(Cli, ScanAndRestoreLeaveTheImageAsItWas) {
  const Bytes before = ReadAll(image_);
  // A file of the user's own where a restored file goes: it is kept, and the
  // restored file gets a free name.
  const fs::path own = dir_.Path() / "out/Documents/Letters/To Anna.txt";
  testing::WriteFile(own, "the user's own letter");
  ASSERT_EQ(RunCli({"scan", image_.string(), "--format", "csv"}).Status, 0);
  Result result = RunCli({"restore", image_.string(), (dir_.Path() / "out").string(), "--folder",
                          "Documents/Letters"});
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("Files renamed: 1"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadAll(image_), before);
  const std::string_view letter = "the user's own letter";
  EXPECT_EQ(ReadAll(own), Bytes(letter.begin(), letter.end()));
  EXPECT_TRUE(fs::exists(dir_.Path() / "out/Documents/Letters/To Anna (2).txt"));

  // Restoring into the image's own folder is refused: nothing is written.
  const fs::path same = dir_.Path() / "same";
  fs::create_directories(same);
  fs::copy_file(image_, same / "disk.img");
  result = RunCli({"restore", (same / "disk.img").string(), same.string()});
  EXPECT_EQ(result.Status, 73) << result.Output;
  EXPECT_EQ(ReadAll(same / "disk.img"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(same), fs::directory_iterator()), 1);
}

#ifdef KELVARA_OPEN_LOG_PATH
// A volume named by its image file is read from that file alone: scanning and
// restoring it opens no block device of the machine. Listing the machine's
// volumes shows that the log catches block devices where any can be opened.
TEST_F(Cli, AnImageIsReadWithoutOpeningAnyBlockDevice) {
  const fs::path log = dir_.Path() / "block-devices.log";
  const std::vector<std::string> env = {"LD_PRELOAD=" KELVARA_OPEN_LOG_PATH,
                                        "KELVARA_OPEN_LOG=" + log.string(),
                                        "ASAN_OPTIONS=verify_asan_link_order=0"};
  const auto logged = [&log] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  (void)RunCli({"list"}, {}, false, env);
  if (logged().empty()) {
    std::cout << "no block device can be opened here: the log's catch is not shown\n";
  }
  fs::remove(log);

  Result result = RunCli({"scan", image_.string(), "--format", "csv"}, {}, false, env);
  EXPECT_EQ(result.Status, 0) << result.Output;
  result = RunCli({"restore", image_.string(), (dir_.Path() / "out").string()}, {}, false, env);
  EXPECT_EQ(result.Status, 0) << result.Output;
  result = RunCli({"info", image_.string()}, {}, false, env);
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_EQ(logged(), "") << "block devices opened for an image";
}
#endif

#ifdef KELVARA_READ_FAULT_PATH
// Read errors are reported as what they are. The image's chosen byte ranges
// fail with EIO (a preloaded library stands for the disk's bad sectors).
class CliReadErrors : public Cli {
 protected:
  Result RunFailing(const std::vector<std::string>& args, const std::string& ranges) {
    return RunCli(
        args, {}, false,
        {"LD_PRELOAD=" KELVARA_READ_FAULT_PATH, "KELVARA_READ_FAULT_FILE=" + image_.string(),
         "KELVARA_READ_FAULT_RANGES=" + ranges, "ASAN_OPTIONS=verify_asan_link_order=0"});
  }
};

// Sector 0 unreadable: the scan works from the backup boot sector and says
// so. Every sector unreadable: "unreadable" with the system's reason, never
// "access denied".
TEST_F(CliReadErrors, AnUnreadableBootSectorIsUnreadableAndItsBackupIsUsed) {
  Result result = RunFailing({"scan", image_.string()}, "0+4096");
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("first sector cannot be read (Input/output error); read with the "
                               "NTFS volume found in its backup boot sector"),
            std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find("Found 8 files"), std::string::npos) << result.Output;

  const std::string all = "0+" + std::to_string(fs::file_size(image_));
  for (const char* command : {"scan", "info"}) {
    result = RunFailing({command, image_.string()}, all);
    EXPECT_EQ(result.Status, 2) << command << "\n" << result.Output;
    EXPECT_NE(result.Output.find("unreadable: the volume's first sector cannot be read "
                                 "(Input/output error)"),
              std::string::npos)
        << command << "\n"
        << result.Output;
    EXPECT_EQ(result.Output.find("denied"), std::string::npos) << command << "\n" << result.Output;
  }
}

// A cluster of a file's data unreadable: the file is restored with zeros
// there, named with where and how much was lost, not counted intact, and
// the exit status says not everything came back whole.
TEST_F(CliReadErrors, UnreadableFileDataEndsWithExitThree) {
  const Bytes image = ReadAll(image_);
  // The largest demo file, and its first cluster in the image.
  const std::vector<demo::DemoFile> files = demo::DemoFiles();
  const demo::DemoFile* largest = nullptr;
  for (const demo::DemoFile& file : files) {
    if (largest == nullptr || file.Contents.size() > largest->Contents.size()) {
      largest = &file;
    }
  }
  ASSERT_NE(largest, nullptr);
  ASSERT_GE(largest->Contents.size(), 4096u);
  const auto found = std::search(image.begin(), image.end(), largest->Contents.begin(),
                                 largest->Contents.begin() + 4096);
  ASSERT_NE(found, image.end());
  const auto at = static_cast<std::uint64_t>(found - image.begin());
  ASSERT_EQ(at % 4096, 0u);

  const fs::path out = dir_.Path() / "out";
  const Result result =
      RunFailing({"restore", image_.string(), out.string()}, std::to_string(at) + "+4096");
  EXPECT_EQ(result.Status, 3) << result.Output;
  EXPECT_NE(result.Output.find("Files restored: 8"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("with parts unreadable: 1"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find(largest->Path + "  (unreadable: 4 KiB at offset 0)"),
            std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find("not every file came back whole"), std::string::npos)
      << result.Output;
  Bytes expected = largest->Contents;
  std::fill(expected.begin(), expected.begin() + 4096, std::uint8_t{0});
  EXPECT_TRUE(ReadAll(out / largest->Path) == expected);

  // Read whole, the same restore succeeds and every file is intact.
  const Result whole = RunCli({"restore", image_.string(), (dir_.Path() / "whole").string()});
  EXPECT_EQ(whole.Status, 0) << whole.Output;
  EXPECT_NE(whole.Output.find("with parts unreadable: 0"), std::string::npos) << whole.Output;
}
#endif

TEST_F(Cli, SourcesAreNamedAsTheUserMeansThem) {
  // A file whose name reads as a drive letter, one with "#2" in its name, and
  // one that begins with "-" after "--".
  fs::copy_file(image_, dir_.Path() / "c");
  fs::copy_file(image_, dir_.Path() / "img#2");
  fs::copy_file(image_, dir_.Path() / "-x.img");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"scan", "c"},
                                               {"scan", "img#2"},
                                               {"scan", "--", "-x.img"},
                                               {"info", "--", "-x.img"},
                                               {"list", "--", "-x.img"}}) {
    const Result result = RunCli(args, dir_.Path());
    EXPECT_EQ(result.Status, 0) << args.back() << "\n" << result.Output;
  }
  // More sources than letters: the ones left over are reported.
  std::vector<std::string> args{"list"};
  for (int i = 0; i < 25; ++i) {
    const std::string name = "link" + std::to_string(i) + ".img";
    fs::create_hard_link(image_, dir_.Path() / name);
    args.push_back(name);
  }
  const Result result = RunCli(args, dir_.Path());
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("link24.img: no drive letter left"), std::string::npos)
      << result.Output;
}

TEST(CliRealVolume, ADestinationOnTheMountedVolumeIsRefused) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = testing::Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 16, 4096, why);
  ASSERT_TRUE(volume) << why;
  Result result;
  bool written_inside = false;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        testing::WriteFile(root / "keep.txt", "keep");
        result = RunCli({"restore", volume->Image().string(), (root / "restored").string()});
        written_inside = fs::exists(root / "restored");
      },
      why))
      << why;
  EXPECT_EQ(result.Status, 73) << result.Output;
  EXPECT_NE(result.Output.find("lies on the volume being recovered"), std::string::npos)
      << result.Output;
  EXPECT_FALSE(written_inside);
}

// A name NTFS holds but the destination cannot (404 bytes in UTF-8, beyond
// the 255 of a Linux file name): the file is written as "File 0", and the
// summary says which name it stands for.
TEST(CliRealVolume, AFallbackNameIsListedWithTheNameItStandsFor) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = testing::Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 4, 4096, why);
  ASSERT_TRUE(volume) << why;
  std::string long_name;
  for (int i = 0; i < 200; ++i) {
    long_name += "Ж";
  }
  long_name += ".txt";
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) { testing::WriteFile(root / long_name, "a long name"); }, why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;
  const fs::path out = dir.Path() / "out";
  const Result result = RunCli({"restore", volume->Image().string(), out.string()});
  EXPECT_EQ(ReadAll(out / "File 0"), (Bytes{'a', ' ', 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'm', 'e'}))
      << result.Output;
  EXPECT_NE(result.Output.find((out / "File 0").string() + ": " + long_name), std::string::npos)
      << result.Output;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
