// Each file's state on real volumes: an NTFS volume filled through ntfs-3g,
// then damaged (quick-formatted and used, or another file system made over
// it), scanned with kelvara-cli for the states (the CSV's State column) and
// restored. Every file that comes back with other bytes than it was written
// with must not read "intact", every file that comes back right must, and a
// partly overwritten file's share must match the share of its clusters whose
// bytes differ, within one cluster.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/state_csv.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::FindProgram;
using testing::Ntfs3gVolume;
using testing::Random;
using testing::RunProgram;
using testing::StatesFromCsv;
using testing::TempFolder;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;
constexpr std::uint32_t kVolumeMiB = 64;
constexpr std::uint32_t kClusterBytes = 4096;

// The old volume's image and the files it held, by path.
struct OldVolume {
  fs::path Image;
  std::map<std::string, Bytes> Files;
};

// Makes the old volume and damages it; false with the reason when a tool is
// missing (the test then skips).
using Accident = std::function<bool(const fs::path& dir, OldVolume&, std::string& why)>;

// Files of 20 KB to 400 KB in a few folders, about 12 MB in all.
bool FilledVolume(const fs::path& dir, OldVolume& volume, std::string& why,
                  std::optional<Ntfs3gVolume>& made) {
  made = Ntfs3gVolume::Format(dir / "ntfs.img", kVolumeMiB, kClusterBytes, why);
  if (!made) {
    return false;
  }
  volume.Image = made->Image();
  return made->Fill(
      [&](const fs::path& root) {
        for (std::uint32_t i = 0; i < 60; ++i) {
          const std::string path =
              "Folder " + std::to_string(i % 6) + "/file " + std::to_string(i) + ".bin";
          const Bytes bytes = Random(20000 + (i * 6151) % 380000, i + 1);
          fs::create_directories((root / path).parent_path());
          WriteFile(root / path, bytes);
          volume.Files[path] = bytes;
        }
      },
      why);
}

// Quick-formatted, then used: new files of new_bytes in all written through
// ntfs-3g take clusters the old files held.
Accident UsedAfterQuickFormat(std::size_t new_bytes) {
  return [new_bytes](const fs::path& dir, OldVolume& volume, std::string& why) {
    std::optional<Ntfs3gVolume> made;
    if (!FilledVolume(dir, volume, why, made) || !made->Reformat(why)) {
      return false;
    }
    return made->Fill(
        [&](const fs::path& root) {
          constexpr std::size_t kPiece = 700000;
          for (std::size_t written = 0, i = 0; written < new_bytes; written += kPiece, ++i) {
            WriteFile(root / ("new " + std::to_string(i) + ".dat"), Random(kPiece, 1000 + i));
          }
        },
        why);
  };
}

// The demo volume as Windows lays out a small volume, with another file
// system made over it.
Accident OtherFileSystemOverWindowsVolume(std::vector<std::string> argv) {
  return [argv](const fs::path& dir, OldVolume& volume, std::string& why) mutable {
    volume.Image = dir / "windows.img";
    WriteFile(volume.Image,
              demo::BuildDemoImage(demo::WindowsLikeLayout(std::uint64_t{kVolumeMiB} << 20)));
    for (const demo::DemoFile& file : demo::DemoFiles()) {
      volume.Files[file.Path] = file.Contents;
    }
    const std::optional<std::string> program = FindProgram(argv[0]);
    if (!program) {
      why = argv[0] + " is not installed (tools/install-deps installs it)";
      return false;
    }
    argv[0] = *program;
    argv.push_back(volume.Image.string());
    return RunProgram(argv, &why) == 0;
  };
}

// The share (0 to 1) of the file's clusters whose restored bytes differ.
double DifferingClusterShare(const Bytes& original, const Bytes& restored) {
  const std::size_t clusters = (original.size() + kClusterBytes - 1) / kClusterBytes;
  std::size_t differing = 0;
  for (std::size_t c = 0; c < clusters; ++c) {
    const std::size_t from = c * kClusterBytes;
    const std::size_t to = std::min(original.size(), from + kClusterBytes);
    differing +=
        (restored.size() < to || !std::equal(original.begin() + static_cast<std::ptrdiff_t>(from),
                                             original.begin() + static_cast<std::ptrdiff_t>(to),
                                             restored.begin() + static_cast<std::ptrdiff_t>(from)))
            ? 1
            : 0;
  }
  return clusters == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(clusters);
}

struct StateCase {
  const char* Name;
  Accident Make;
  bool SomeDamaged;  // the accident must have overwritten some old file
};

class FileStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(FileStates, RestoredBytesAgreeWithEachFileState) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  const StateCase& row = GetParam();
  TempFolder dir;
  OldVolume volume;
  std::string why;
  if (!row.Make(dir.Path(), volume, why)) {
    GTEST_SKIP() << why;
  }
  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", volume.Image.string(), "--format", "csv"}, &scanned), 0)
      << scanned;
  const std::map<std::string, std::string> states = StatesFromCsv(scanned);
  EXPECT_NE(scanned.find(", unknown: 0"), std::string::npos) << scanned;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", volume.Image.string(), destination.string()}, &out), 0)
      << out;
  std::map<std::string, Bytes> restored;  // by file name
  for (const auto& [path, bytes] : FilesBelow(destination)) {
    restored[fs::path(path).filename().string()] = bytes;
  }

  int right = 0;
  int damaged = 0;
  int partly = 0;
  for (const auto& [old_path, original] : volume.Files) {
    const std::string path = fs::path(old_path).filename().string();
    const auto file = restored.find(path);
    const auto state = states.find(path);
    if (file == restored.end() || state == states.end()) {
      continue;  // its record did not survive: no state to check
    }
    if (file->second == original) {
      ++right;
      EXPECT_EQ(state->second, "intact") << path << " comes back right";
      continue;
    }
    ++damaged;
    EXPECT_NE(state->second, "intact") << path << " comes back with other bytes";
    EXPECT_NE(state->second, "unknown") << path;
    const double share = DifferingClusterShare(original, file->second);
    const double cluster = 1.0 / std::ceil(static_cast<double>(original.size()) / kClusterBytes);
    if (state->second == "overwritten") {
      EXPECT_GE(share, 1.0 - cluster) << path;
    } else if (state->second.starts_with("partly overwritten ")) {
      ++partly;
      const double told = std::stod(state->second.substr(19)) / 100.0;
      // The shown percent is rounded: half a percent more leeway.
      EXPECT_LE(std::abs(told - share), cluster + 0.005)
          << path << ": " << state->second << ", clusters differing: " << share;
    }
  }
  EXPECT_GT(right, 0) << scanned;
  if (row.SomeDamaged) {
    EXPECT_GT(damaged, 0) << "the new files overwrote no old file: the test shows nothing";
    EXPECT_GT(partly, 0) << "no old file was partly overwritten";
  }
  EXPECT_NE(out.find("Of them intact: "), std::string::npos) << out;

  // --intact-only writes exactly the files that come back right.
  const fs::path intact_only = dir.Path() / "intact";
  ASSERT_EQ(
      RunProgram({kCli, "restore", volume.Image.string(), intact_only.string(), "--intact-only"},
                 &out),
      0)
      << out;
  std::map<std::string, const Bytes*> by_name;
  for (const auto& [path, bytes] : volume.Files) {
    by_name[fs::path(path).filename().string()] = &bytes;
  }
  for (const auto& [path, bytes] : FilesBelow(intact_only)) {
    const auto original = by_name.find(fs::path(path).filename().string());
    if (original != by_name.end()) {
      EXPECT_EQ(bytes, *original->second) << path << " was written by --intact-only";
    }
  }
}

const StateCase kStateCases[] = {
    {"UsedAfterQuickFormat", UsedAfterQuickFormat(std::size_t{6} << 20), true},
    {"ExfatOverAWindowsVolume", OtherFileSystemOverWindowsVolume({"mkfs.exfat"}), false},
    {"Fat32OverAWindowsVolume", OtherFileSystemOverWindowsVolume({"mkfs.vfat", "-F", "32"}), false},
};

INSTANTIATE_TEST_SUITE_P(RealVolumes, FileStates, ::testing::ValuesIn(kStateCases),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
