// A disk whose partition table was made again: the old NTFS volume that began
// at 1 MiB is no longer listed by any partition, a new partition at 16 MiB
// holds a new NTFS file system. kelvara-cli finds the old volume by searching
// the disk and restores its files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::FindProgram;
using testing::Ntfs3gVolume;
using testing::Random;
using testing::ReadAll;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// The old volume fills 1 MiB to 16 MiB; the new partition 16 MiB to 48 MiB of
// a 64 MiB disk.
constexpr std::uint32_t kOldVolumeMiB = 15;
constexpr std::uint32_t kNewVolumeMiB = 32;
constexpr std::uint64_t kDiskBytes = 64 * kMiB;
constexpr std::uint32_t kFiles = 240;

// Writes a partition table over the disk with sfdisk (its own signatures are
// left alone, as a partitioning program's would be without asking).
void Partition(const fs::path& disk, const std::string& script) {
  std::string out;
  ASSERT_EQ(
      RunProgram({"sh", "-c",
                  "printf '" + script + "' | \"$0\" -q --wipe never --wipe-partitions never \"$1\"",
                  *FindProgram("sfdisk"), disk.string()},
                 &out),
      0)
      << out;
}

// Copies a volume image into the disk at a byte offset.
void CopyInto(const fs::path& disk, std::uint64_t offset, const fs::path& volume) {
  const Bytes bytes = ReadAll(volume);
  std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

TEST(LostVolume, PartitionTableMadeAgainOldVolumeFoundAndRestored) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  if (!FindProgram("sfdisk")) {
    GTEST_SKIP() << "sfdisk is not installed (Debian package fdisk)";
  }
  TempFolder dir;
  std::string why;
  const auto old_volume = Ntfs3gVolume::Format(dir.Path() / "old.img", kOldVolumeMiB, 4096, why);
  ASSERT_TRUE(old_volume) << why;
  std::map<std::string, Bytes> written;
  ASSERT_TRUE(old_volume->Fill(
      [&](const fs::path& root) {
        for (std::uint32_t i = 0; i < kFiles; ++i) {
          const std::string path = "Folder " + std::to_string(i % 12) + "/Sub " +
                                   std::to_string(i % 5) + "/file " + std::to_string(i) + ".bin";
          const Bytes bytes = Random((i * 7919) % 60000, i + 1);
          fs::create_directories((root / path).parent_path());
          std::ofstream(root / path, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
          written[path] = bytes;
        }
      },
      why))
      << why;

  // The disk as it was: a GPT whose partition 1 holds the old volume.
  const fs::path disk = dir.Path() / "disk.img";
  { std::ofstream(disk, std::ios::binary); }
  fs::resize_file(disk, kDiskBytes);
  Partition(disk, "label: gpt\\nstart=2048, size=" + std::to_string(kOldVolumeMiB * 2048) +
                      ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n");
  CopyInto(disk, kMiB, old_volume->Image());

  // The accident: a new GPT with one partition at 16 MiB and a new NTFS in it.
  Partition(disk, "label: gpt\\nstart=32768, size=" + std::to_string(kNewVolumeMiB * 2048) +
                      ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n");
  const auto new_volume = Ntfs3gVolume::Format(dir.Path() / "new.img", kNewVolumeMiB, 4096, why);
  ASSERT_TRUE(new_volume) << why;
  CopyInto(disk, 16 * kMiB, new_volume->Image());

  std::string listed;
  ASSERT_EQ(RunProgram({kCli, "list", disk.string()}, &listed), 0) << listed;
  const std::string old_source = disk.string() + "@1048576";
  EXPECT_NE(listed.find(disk.string() + "#1\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(old_source +
                        "  (old NTFS volume at byte 1048576 (1 MiB), 15 MiB, no longer in the "
                        "partition table)"),
            std::string::npos)
      << listed;
  // Today's volume comes first and is listed once.
  EXPECT_LT(listed.find("#1\n"), listed.find(old_source));
  EXPECT_EQ(listed.find("@16777216"), std::string::npos) << listed;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", old_source, destination.string()}, &out), 0) << out;
  std::size_t same = 0;
  std::string differing;
  for (const auto& [path, bytes] : written) {
    const fs::path restored = destination / path;
    if (fs::is_regular_file(restored) && ReadAll(restored) == bytes) {
      ++same;
    } else {
      differing += path + "\n";
    }
  }
  EXPECT_GE(same * 100, written.size() * 99) << "not restored as written:\n" << differing << out;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
