// Another file system made over an old NTFS volume (mkfs.exfat, mkfs.vfat),
// or a volume whose boot sectors are both gone. Where the old volume's MFT
// lies where Windows puts it, a third into the volume, the new file system's
// tables miss it and the backup boot sector in the last sector still gives
// the geometry: every file comes back byte-exact. Where mkntfs put it, at
// 16 KiB, the new tables overwrite it: the user is told the old MFT is gone,
// and nothing is listed. With both boot sectors gone the old records give the
// geometry, also where the volume lies at an unknown offset in a disk; with
// the MFT gone too, nothing is listed. One test body over the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::FindProgram;
using testing::Ntfs3gVolume;
using testing::Random;
using testing::ReadAll;
using testing::RunProgram;
using testing::TempFolder;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;
constexpr std::uint64_t kVolumeMiB = 64;  // FAT32 needs 65525 clusters: 33 MiB and more

// The old volume: its image file and the files it held, by path.
struct OldVolume {
  fs::path Image;
  std::map<std::string, Bytes> Files;
};

// Makes the old volume in dir; false with the reason (or a skip) when it cannot be.
using MakeVolume = std::function<bool(const fs::path& dir, OldVolume&, std::string& why)>;

// The demo volume laid out as Windows formats a small volume.
bool WindowsVolume(const fs::path& dir, OldVolume& volume, std::string&) {
  volume.Image = dir / "windows.img";
  WriteFile(volume.Image, demo::BuildDemoImage(demo::WindowsLikeLayout(kVolumeMiB << 20)));
  for (const demo::DemoFile& file : demo::DemoFiles()) {
    volume.Files[file.Path] = file.Contents;
  }
  return true;
}

// A volume made by mkntfs (its MFT at 16 KiB) and filled through ntfs-3g.
bool MkntfsVolume(const fs::path& dir, OldVolume& volume, std::string& why) {
  auto made = Ntfs3gVolume::Format(dir / "mkntfs.img", kVolumeMiB, 4096, why);
  if (!made) {
    return false;
  }
  volume.Image = made->Image();
  return made->Fill(
      [&](const fs::path& root) {
        for (std::uint32_t i = 0; i < 40; ++i) {
          const std::string path =
              "Folder " + std::to_string(i % 5) + "/file " + std::to_string(i) + ".bin";
          const Bytes bytes = Random(3000 * (i + 1), i + 1);
          fs::create_directories((root / path).parent_path());
          WriteFile(root / path, bytes);
          volume.Files[path] = bytes;
        }
      },
      why);
}

// What the accident did to the old volume.
using Damage = std::function<bool(const fs::path& image, std::string& why)>;

Damage Run(std::vector<std::string> argv) {
  return [argv](const fs::path& image, std::string& why) mutable {
    const std::optional<std::string> program = FindProgram(argv[0]);
    if (!program) {
      why = argv[0] + " is not installed (tools/install-deps installs it)";
      return false;
    }
    argv[0] = *program;
    argv.push_back(image.string());
    std::string out;
    if (RunProgram(argv, &out) != 0) {
      why = out;
      return false;
    }
    return true;
  };
}

// Both boot sectors zeroed: the first and the backup in the last sector.
bool ZeroBothBootSectors(const fs::path& image, std::string&) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  const std::string zeros(512, '\0');
  file.write(zeros.data(), 512);
  file.seekp(-512, std::ios::end);
  file.write(zeros.data(), 512);
  return static_cast<bool>(file);
}

// Where the volume begins in the disk image of InsideADisk: neither a MiB
// boundary nor a track, so no search for lost boot sectors could guess it.
constexpr std::size_t kVolumeOffset = (3u << 20) + 7 * 512;

// Both boot sectors zeroed, and the volume then copied into a larger disk
// image, at kVolumeOffset with zeros after it, with no partition table.
bool InsideADiskWithoutBootSectors(const fs::path& image, std::string& why) {
  if (!ZeroBothBootSectors(image, why)) {
    return false;
  }
  const Bytes volume = ReadAll(image);
  Bytes disk(kVolumeOffset, 0);
  disk.insert(disk.end(), volume.begin(), volume.end());
  disk.resize(disk.size() + (5u << 20), 0);
  WriteFile(image, disk);
  return true;
}

// Both boot sectors zeroed and the MFT overwritten too (the first MiB, where
// mkntfs puts it): only the copies of the first records in the MFT mirror
// remain, and they place the volume nowhere its records agree with.
bool NoBootSectorNorMft(const fs::path& image, std::string& why) {
  if (!ZeroBothBootSectors(image, why)) {
    return false;
  }
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  const std::string zeros(1u << 20, '\0');
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  return static_cast<bool>(file);
}

struct Accident {
  const char* Name;
  MakeVolume Before;
  Damage After;
  bool Restores;     // every old file comes back; else nothing is listed
  const char* Told;  // what kelvara-cli says
};

class OtherFileSystems : public ::testing::TestWithParam<Accident> {};

TEST_P(OtherFileSystems, RestoresThroughTheBackupBootSectorOrSaysWhyNot) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  const Accident& accident = GetParam();
  TempFolder dir;
  OldVolume volume;
  std::string why;
  ASSERT_TRUE(accident.Before(dir.Path(), volume, why)) << why;
  if (!accident.After(volume.Image, why)) {
    GTEST_SKIP() << why;
  }

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  const int status =
      RunProgram({kCli, "restore", volume.Image.string(), destination.string()}, &out);
  EXPECT_NE(out.find(accident.Told), std::string::npos) << out;
  const std::map<std::string, Bytes> restored = FilesBelow(destination);
  if (!accident.Restores) {
    EXPECT_NE(status, 0) << out;
    EXPECT_TRUE(restored.empty()) << out;
    return;
  }
  EXPECT_EQ(status, 0) << out;
  for (const auto& [path, bytes] : volume.Files) {
    const auto it = restored.find(path);
    ASSERT_NE(it, restored.end()) << path << " was not restored\n" << out;
    EXPECT_TRUE(it->second == bytes) << path << ": wrong bytes";
  }
}

const Accident kAccidents[] = {
    {"ExfatOverAWindowsVolume", WindowsVolume, Run({"mkfs.exfat"}), true,
     "The volume now holds exFAT; read with the NTFS volume found in its backup boot sector: "
     "4 KiB clusters"},
    {"Fat32OverAWindowsVolume", WindowsVolume, Run({"mkfs.vfat", "-F", "32"}), true,
     "The volume now holds FAT32; read with the NTFS volume found in its backup boot sector: "
     "4 KiB clusters"},
    {"ExfatOverAnMkntfsVolume", MkntfsVolume, Run({"mkfs.exfat"}), false,
     "No file record of the old NTFS volume remains: its MFT, at cluster 4, was overwritten by "
     "the new exFAT"},
    {"Fat32OverAnMkntfsVolume", MkntfsVolume, Run({"mkfs.vfat", "-F", "32"}), false,
     "No file record of the old NTFS volume remains"},
    {"BothBootSectorsGone", MkntfsVolume, ZeroBothBootSectors, true,
     "No boot sector of the old NTFS volume remains; its records agree with 4 KiB clusters and a "
     "start at byte 0"},
    {"BothBootSectorsGoneInsideADisk", MkntfsVolume, InsideADiskWithoutBootSectors, true,
     "its records agree with 4 KiB clusters and a start at byte 3149312"},
    {"NeitherBootSectorNorMft", MkntfsVolume, NoBootSectorNorMft, false,
     "no NTFS volume: neither its first sector nor its last holds an NTFS boot sector, and its "
     "old records agree with no cluster size and start"},
};

INSTANTIATE_TEST_SUITE_P(Accidents, OtherFileSystems, ::testing::ValuesIn(kAccidents),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
