// kelvara-cli end to end: the demo volume, and a real NTFS volume filled
// through ntfs-3g and formatted again by accident, restored file for file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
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
using testing::Ntfs3gVolume;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;
// Relative path (with "/") -> contents.
using FileMap = std::map<std::string, Bytes>;

const std::string kCli = KELVARA_CLI_PATH;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileMap FilesBelow(const fs::path& root) {
  FileMap files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = ReadAll(entry.path());
    }
  }
  return files;
}

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

TEST(DemoVolume, ScansAndRestoresToTheKnownFiles) {
  TempFolder dir;
  const std::string image = (dir.Path() / "demo.img").string();
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "demo", image}, &out), 0) << out;
  EXPECT_EQ(RunProgram({kCli, "demo", image}, &out), 73) << out;  // never replaced

  ASSERT_EQ(RunProgram({kCli, "scan", image, "--format", "csv"}, &out), 0) << out;
  EXPECT_NE(out.find("C:\\Documents\\Letters\\,To Anna.txt,"), std::string::npos) << out;

  ASSERT_EQ(RunProgram({kCli, "restore", image, (dir.Path() / "all").string()}, &out), 0) << out;
  EXPECT_NE(out.find("Files restored: 8"), std::string::npos) << out;
  FileMap expected;
  for (const demo::DemoFile& file : demo::DemoFiles()) {
    expected[file.Path] = file.Contents;
  }
  EXPECT_EQ(FilesBelow(dir.Path() / "all"), expected);

  ASSERT_EQ(RunProgram({kCli, "restore", image, (dir.Path() / "letters").string(), "--folder",
                        "Documents/Letters", "--file", "To Anna.txt"},
                       &out),
            0)
      << out;
  EXPECT_EQ(FilesBelow(dir.Path() / "letters"),
            (FileMap{{"To Anna.txt", expected.at("Documents/Letters/To Anna.txt")}}));
}

TEST(RealVolume, EverySurvivingFileComesBackIdenticalAtItsPath) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 32, 4096, why);
  ASSERT_TRUE(volume) << why;

  FileMap written;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        auto put = [&](const std::string& relative, const Bytes& bytes) {
          fs::create_directories((root / relative).parent_path());
          std::ofstream(root / relative, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
          written[relative] = bytes;
        };
        put("top.txt", Bytes(100, 'x'));
        put("Docs/small.txt", Bytes(650, 's'));  // stays inside its record
        put("Docs/empty.txt", {});
        put("Docs/Archive/2019/Q1/deep.bin", Random(70000, 1));
        put("Docs/Résumé é.txt", Random(5000, 2));
        put("Отчёты/Квартал №1.txt", Random(3000, 3));
        put("Media/big.bin", Random(3 * 1024 * 1024 + 17, 4));

        // Two files written in turns, 4 KiB at a time: their clusters
        // interleave, so each lies in many runs.
        fs::create_directories(root / "Frag");
        const Bytes a = Random(200 * 1024 + 5, 5);
        const Bytes b = Random(150 * 1024, 6);
        {
          std::ofstream fa(root / "Frag/a.bin", std::ios::binary);
          std::ofstream fb(root / "Frag/b.bin", std::ios::binary);
          constexpr std::size_t kStep = 4096;
          for (std::size_t at = 0; at < std::max(a.size(), b.size()); at += kStep) {
            if (at < a.size()) {
              fa.write(reinterpret_cast<const char*>(a.data() + at),
                       static_cast<std::streamsize>(std::min(kStep, a.size() - at)));
              fa.flush();
            }
            if (at < b.size()) {
              fb.write(reinterpret_cast<const char*>(b.data() + at),
                       static_cast<std::streamsize>(std::min(kStep, b.size() - at)));
              fb.flush();
            }
          }
        }
        written["Frag/a.bin"] = a;
        written["Frag/b.bin"] = b;
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", volume->Image().string(), destination.string()}, &out), 0)
      << out;

  const FileMap restored = FilesBelow(destination);
  std::size_t found = 0;
  for (const auto& [path, bytes] : written) {
    const auto it = restored.find(path);
    if (it == restored.end()) {
      ADD_FAILURE() << path << " was not restored\n" << out;
      continue;
    }
    ++found;
    EXPECT_TRUE(it->second == bytes)
        << path << ": " << it->second.size() << " bytes restored, " << bytes.size() << " written";
  }
  EXPECT_EQ(found, written.size());
}

TEST(CommandLine, CtrlCStopsTheScan) {
  // A volume that states 2^31 - 2 sectors (1 TiB) in a sparse file: step 1
  // would sample for minutes.
  TempFolder dir;
  const fs::path image = dir.Path() / "large.img";
  testing::WriteFile(image, testing::NtfsImageBuilder().TotalSectors(0x7FFFFFFE).Build());
  fs::resize_file(image, std::uint64_t{0x7FFFFFFF} * 512);

  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    execl(kCli.c_str(), kCli.c_str(), "scan", image.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string text;
  char buffer[4096];
  bool interrupted = false;
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    if (!interrupted && text.find("1. Scan drive") != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(interrupted) << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  // Stopped during step 1: nothing was loaded yet, and the program says so
  // without claiming that something was kept or that the volume holds nothing.
  EXPECT_EQ(WEXITSTATUS(status), 130) << text;
  EXPECT_NE(text.find("stopped during step 1, before anything could be loaded"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("kept"), std::string::npos) << text;
  EXPECT_EQ(text.find("Deleted files not found!"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
