// Disks whose partition table was made again over an old NTFS volume at
// 1 MiB: kelvara-cli finds the old volume by searching the disk, lists it
// after today's volumes, and restores its files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/repartitioned_disk.h"
#include "tests/fixtures/state_csv.h"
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
using testing::StatesFromCsv;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;
constexpr std::uint64_t kMiB = testing::kDiskMiB;
// The old volume fills 1 MiB to 16 MiB; the new partition 16 MiB to 48 MiB of
// a 64 MiB disk.
using testing::kOldVolumeMiB;
constexpr std::uint32_t kNewVolumeMiB = 32;
constexpr std::uint64_t kDiskBytes = 64 * kMiB;
constexpr std::uint32_t kFiles = 240;

void Partition(const fs::path& disk, const std::string& script, bool wipe) {
  std::string why;
  ASSERT_TRUE(testing::Repartition(disk, script, wipe, why)) << why;
}

void CopyInto(const fs::path& disk, std::uint64_t offset, const fs::path& volume) {
  std::string why;
  ASSERT_TRUE(testing::CopyVolumeInto(disk, offset, volume, why)) << why;
}

void DiskAsItWas(const fs::path& disk, const fs::path& old_volume) {
  std::string why;
  ASSERT_TRUE(testing::DiskAsItWas(disk, kDiskBytes, old_volume, why)) << why;
}

struct Accident {
  const char* Name;
  std::string NewTable;  // sfdisk script
  bool Wipe;
  std::uint64_t NewNtfsAt;  // a new NTFS volume of kNewVolumeMiB at this byte; 0 for none
  std::string Listed;       // how the old volume is listed
};

class LostVolume : public ::testing::TestWithParam<Accident> {};

TEST_P(LostVolume, OldVolumeFoundAndItsFilesRestored) {
  const Accident& accident = GetParam();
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
          written[path] = Random((i * 7919) % 60000, i + 1);
          testing::WriteFile(root / path, written[path]);
        }
      },
      why))
      << why;

  const fs::path disk = dir.Path() / "disk.img";
  DiskAsItWas(disk, old_volume->Image());

  // The accident.
  Partition(disk, accident.NewTable, accident.Wipe);
  if (accident.NewNtfsAt != 0) {
    const auto new_volume = Ntfs3gVolume::Format(dir.Path() / "new.img", kNewVolumeMiB, 4096, why);
    ASSERT_TRUE(new_volume) << why;
    CopyInto(disk, accident.NewNtfsAt, new_volume->Image());
  }

  std::string listed;
  ASSERT_EQ(RunProgram({kCli, "list", disk.string()}, &listed), 0) << listed;
  const std::string old_source = disk.string() + "@1048576";
  EXPECT_NE(listed.find(old_source + "  (" + accident.Listed + ")\n"), std::string::npos) << listed;
  if (accident.NewNtfsAt != 0) {
    // Today's volume comes first and is listed once.
    const std::string today = disk.string() + "#1\n";
    EXPECT_NE(listed.find(today), std::string::npos) << listed;
    EXPECT_LT(listed.find(today), listed.find(old_source));
    EXPECT_EQ(listed.find("@" + std::to_string(accident.NewNtfsAt)), std::string::npos) << listed;
  }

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

// A new GPT whose partition begins inside the old volume (at 5 MiB of the
// disk, 4 MiB into the volume), formatted FAT32 in place and written to: the
// old files whose clusters its new files took come back with their bytes.
// The old volume's bytes there are judged by that partition's FAT: every file
// that comes back right reads intact, every other one does not.
TEST(LostVolumeStates, FilesUnderANewPartitionAreJudgedByItsFileSystem) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  const std::optional<std::string> vfat = FindProgram("mkfs.vfat");
  const std::optional<std::string> mcopy = FindProgram("mcopy");
  if (!FindProgram("sfdisk") || !vfat || !mcopy) {
    GTEST_SKIP() << "sfdisk, mkfs.vfat or mcopy is not installed (Debian packages fdisk, "
                    "dosfstools, mtools)";
  }
  TempFolder dir;
  std::string why;
  const auto old_volume = Ntfs3gVolume::Format(dir.Path() / "old.img", kOldVolumeMiB, 4096, why);
  ASSERT_TRUE(old_volume) << why;
  std::map<std::string, Bytes> written;
  ASSERT_TRUE(old_volume->Fill(
      [&](const fs::path& root) {
        for (std::uint32_t i = 0; i < 160; ++i) {
          const std::string name = "file " + std::to_string(i) + ".bin";
          written[name] = Random(20000 + (i * 7919) % 40000, i + 1);
          testing::WriteFile(root / name, written[name]);
        }
      },
      why))
      << why;
  const fs::path disk = dir.Path() / "disk.img";
  DiskAsItWas(disk, old_volume->Image());

  // The accident: a new table, FAT32 made in its partition and new files
  // copied onto it.
  constexpr std::uint64_t kNewAt = 5 * kMiB;
  constexpr std::uint64_t kFatMiB = 40;  // enough clusters of 512 bytes for FAT32
  Partition(disk,
            "label: gpt\\nstart=" + std::to_string(kNewAt / 512) + ", size=" +
                std::to_string(kFatMiB * 2048) + ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n",
            false);
  std::string out;
  ASSERT_EQ(RunProgram({*vfat, "-F", "32", "--offset", std::to_string(kNewAt / 512), disk.string(),
                        std::to_string(kFatMiB * 1024)},
                       &out),
            0)
      << out;
  for (int i = 0; i < 3; ++i) {
    const fs::path file = dir.Path() / ("new " + std::to_string(i) + ".bin");
    testing::WriteFile(file, Random(kMiB, 1000 + i));
    ASSERT_EQ(RunProgram({"env", "MTOOLS_SKIP_CHECK=1", *mcopy, "-i",
                          disk.string() + "@@" + std::to_string(kNewAt), file.string(),
                          "::/new" + std::to_string(i) + ".bin"},
                         &out),
              0)
        << out;
  }

  const std::string old_source = disk.string() + "@1048576";
  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", old_source, "--format", "csv"}, &scanned), 0) << scanned;
  const std::map<std::string, std::string> states = StatesFromCsv(scanned);
  EXPECT_NE(scanned.find(", unknown: 0"), std::string::npos) << scanned;
  const fs::path destination = dir.Path() / "restored";
  ASSERT_EQ(RunProgram({kCli, "restore", old_source, destination.string()}, &out), 0) << out;
  int right = 0;
  int differing = 0;
  for (const auto& [name, bytes] : written) {
    const auto state = states.find(name);
    ASSERT_NE(state, states.end()) << name << " was not found\n" << scanned;
    if (ReadAll(destination / name) == bytes) {
      ++right;
      EXPECT_EQ(state->second, "intact") << name << " comes back right";
    } else {
      ++differing;
      EXPECT_NE(state->second, "intact") << name << " comes back with other bytes";
      EXPECT_NE(state->second, "unknown") << name;
    }
  }
  EXPECT_GT(differing, 0) << "the new files overwrote no old file: the test shows nothing";
  EXPECT_GT(right, 0) << out;

  // Where the partition's file system cannot be read, those files read
  // unknown and the reason names the partition.
  std::vector<std::uint8_t> zeros(512, 0);
  {
    std::fstream wipe(disk, std::ios::binary | std::ios::in | std::ios::out);
    wipe.seekp(static_cast<std::streamoff>(kNewAt));
    wipe.write(reinterpret_cast<const char*>(zeros.data()), 512);
  }
  ASSERT_EQ(RunProgram({kCli, "scan", old_source, "--format", "csv"}, &scanned), 0) << scanned;
  EXPECT_NE(scanned.find("partition 1 of today's table (sectors 10240..92159) lies over this "
                         "volume, and its allocation cannot be read"),
            std::string::npos)
      << scanned;
  for (const auto& [name, state] : StatesFromCsv(scanned)) {
    if (written.count(name) > 0 && ReadAll(destination / name) != written[name]) {
      EXPECT_EQ(state, "unknown") << name;
    }
  }
}

const std::string kGptPartitionAt16MiB =
    "label: gpt\\nstart=32768, size=" + std::to_string(kNewVolumeMiB * 2048) +
    ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n";
const std::string kMbrPartitionAt1MiB = "label: dos\\nstart=2048, size=14336, type=7\\n";

INSTANTIATE_TEST_SUITE_P(
    Accidents, LostVolume,
    ::testing::Values(
        // A new GPT with one partition at 16 MiB and a new NTFS in it.
        Accident{"NewGptWithNtfsAt16MiB", kGptPartitionAt16MiB, false, 16 * kMiB,
                 "old NTFS volume at byte 1048576 (1 MiB), 15 MiB, no longer in the partition "
                 "table"},
        // A new MBR whose smaller partition starts where the old one did;
        // sfdisk wiped the NTFS id of the old boot sector, its backup at the
        // old end survives.
        Accident{"NewMbrOverTheBootSector", kMbrPartitionAt1MiB, true, 0,
                 "old NTFS volume at byte 1048576 (1 MiB), 15 MiB, where partition 1 now begins; "
                 "its boot sector was overwritten and is read from the backup at its end"}),
    [](const ::testing::TestParamInfo<Accident>& param) { return param.param.Name; });

// An old volume of kOldVolumeMiB filled with `count` files below a folder
// named after `tag`; written receives their bytes by path.
std::optional<Ntfs3gVolume> FilledOldVolume(const fs::path& image, const std::string& tag,
                                            std::uint32_t count,
                                            std::map<std::string, Bytes>& written,
                                            std::string& why) {
  auto volume = Ntfs3gVolume::Format(image, kOldVolumeMiB, 4096, why);
  if (!volume || !volume->Fill(
                     [&](const fs::path& root) {
                       for (std::uint32_t i = 0; i < count; ++i) {
                         const std::string path = tag + " " + std::to_string(i % 6) + "/file " +
                                                  std::to_string(i) + ".bin";
                         written[path] = Random(1000 + (i * 7919) % 50000, i + 17);
                         testing::WriteFile(root / path, written[path]);
                       }
                     },
                     why)) {
    return std::nullopt;
  }
  return volume;
}

std::size_t SameFiles(const fs::path& destination, const std::map<std::string, Bytes>& written) {
  std::size_t same = 0;
  for (const auto& [path, bytes] : written) {
    const fs::path restored = destination / path;
    same += fs::is_regular_file(restored) && ReadAll(restored) == bytes ? 1 : 0;
  }
  return same;
}

// Writes the four primary entries of an MBR over the disk's first sector:
// {type, first sector, sectors} each.
void WriteMbr(const fs::path& disk, const std::vector<std::array<std::uint32_t, 3>>& entries) {
  Bytes sector(512, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 0x1BE + i * 16;
    sector[at + 4] = static_cast<std::uint8_t>(entries[i][0]);
    for (int b = 0; b < 4; ++b) {
      sector[at + 8 + b] = static_cast<std::uint8_t>(entries[i][1] >> (8 * b));
      sector[at + 12 + b] = static_cast<std::uint8_t>(entries[i][2] >> (8 * b));
    }
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(sector.data()), 512);
  ASSERT_TRUE(out.good());
}

#define KELVARA_REQUIRE_SFDISK()                                      \
  KELVARA_REQUIRE_NTFS_TOOLS(true);                                   \
  if (!FindProgram("sfdisk")) {                                       \
    GTEST_SKIP() << "sfdisk is not installed (Debian package fdisk)"; \
  }

// The disk named alone, with no volume in it: its partitions and its lost
// volumes are scanned, each listed with what it holds, and restore takes the
// one that holds files.
class WholeDisk : public ::testing::Test {
 protected:
  // The re-partitioned disk: the old volume at 1 MiB with its files, a new
  // GPT with an empty NTFS partition at 16 MiB.
  void RepartitionedDisk() {
    std::string why;
    const auto old_volume = FilledOldVolume(dir.Path() / "old.img", "Old", 200, written, why);
    ASSERT_TRUE(old_volume) << why;
    ASSERT_TRUE(testing::RepartitionedDisk(disk, old_volume->Image(), dir.Path() / "new.img", why))
        << why;
  }

  TempFolder dir;
  fs::path disk = dir.Path() / "disk.img";
  std::map<std::string, Bytes> written;
};

TEST_F(WholeDisk, ScanListsTheLostVolumeAndRestoreTakesIt) {
  KELVARA_REQUIRE_SFDISK();
  ASSERT_NO_FATAL_FAILURE(RepartitionedDisk());
  const std::string today = "  C:  " + disk.string() + "#1  32 MiB  today's volume, ";
  const std::string lost = "  D:  " + disk.string() + "@1048576  15 MiB  lost volume, ";

  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", disk.string()}, &scanned), 0) << scanned;
  EXPECT_NE(scanned.find(disk.string() + ", its volumes, today's and lost:\n"), std::string::npos)
      << scanned;
  EXPECT_NE(scanned.find(today + "no deleted files\n"), std::string::npos) << scanned;
  EXPECT_NE(scanned.find(lost + "200 files\n"), std::string::npos) << scanned;
  // The files come under the lost volume's own line.
  const std::size_t heading = scanned.find("\n" + lost.substr(2) + "200 files\n");
  ASSERT_NE(heading, std::string::npos) << scanned;
  EXPECT_NE(scanned.find("file 199.bin", heading), std::string::npos) << scanned;
  EXPECT_EQ(scanned.find("Deleted files not found!"), std::string::npos) << scanned;

  // The CSV stays one table: one header, the lost volume's rows.
  std::string csv;
  ASSERT_EQ(RunProgram({kCli, "scan", disk.string(), "--format", "csv"}, &csv), 0) << csv;
  EXPECT_EQ(testing::StatesFromCsv(csv).size(), written.size()) << csv;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", disk.string(), destination.string()}, &out), 0) << out;
  EXPECT_NE(out.find("kelvara-cli: restoring " + lost.substr(2) + "200 files\n"), std::string::npos)
      << out;
  EXPECT_GE(SameFiles(destination, written) * 100, written.size() * 99) << out;
}

TEST_F(WholeDisk, TwoLostVolumesWithFilesAreListedAndNothingIsWritten) {
  KELVARA_REQUIRE_SFDISK();
  std::string why;
  std::map<std::string, Bytes> second;
  const auto first_volume = FilledOldVolume(dir.Path() / "a.img", "First", 40, written, why);
  ASSERT_TRUE(first_volume) << why;
  const auto second_volume = FilledOldVolume(dir.Path() / "b.img", "Second", 30, second, why);
  ASSERT_TRUE(second_volume) << why;
  DiskAsItWas(disk, first_volume->Image());
  CopyInto(disk, 24 * kMiB, second_volume->Image());
  // The new table: one partition at 48 MiB that holds no file system.
  Partition(disk, "label: gpt\\nstart=98304, size=20480\\n", false);

  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", disk.string()}, &scanned), 0) << scanned;
  const std::string first = "C:  " + disk.string() + "@1048576  15 MiB  lost volume, 40 files\n";
  const std::string last = "D:  " + disk.string() + "@25165824  15 MiB  lost volume, 30 files\n";
  EXPECT_NE(scanned.find("\n" + first), std::string::npos) << scanned;
  EXPECT_NE(scanned.find("\n" + last), std::string::npos) << scanned;
  EXPECT_LT(scanned.find("\n" + first), scanned.find("file 39.bin")) << scanned;
  EXPECT_LT(scanned.find("\n" + last), scanned.rfind("file 29.bin")) << scanned;

  const fs::path destination = dir.Path() / "out" / "restored";
  std::string out;
  EXPECT_EQ(
      RunProgram({kCli, "restore", disk.string(), destination.string(), "--intact-only"}, &out), 64)
      << out;
  EXPECT_NE(out.find("kelvara-cli: 2 volumes of " + disk.string() +
                     " hold files; nothing was restored. Restore one of them:\n"
                     "  kelvara-cli restore " +
                     disk.string() + "@1048576 " + destination.string() +
                     " --intact-only\n"
                     "  kelvara-cli restore " +
                     disk.string() + "@25165824 " + destination.string() + " --intact-only\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(dir.Path() / "out"));
  // The command given restores that volume.
  ASSERT_EQ(RunProgram({kCli, "restore", disk.string() + "@25165824", destination.string()}, &out),
            0)
      << out;
  EXPECT_EQ(SameFiles(destination, second), second.size()) << out;
}

// Today's volume, whose files its file system still serves, holds nothing
// to recover: beside a lost volume it is listed without files, and the
// restore of the disk takes the lost one alone.
TEST_F(WholeDisk, TodaysLiveFilesAreNotWhatTheDiskHolds) {
  KELVARA_REQUIRE_SFDISK();
  std::string why;
  std::map<std::string, Bytes> todays;
  const auto lost_volume = FilledOldVolume(dir.Path() / "a.img", "Lost", 40, written, why);
  ASSERT_TRUE(lost_volume) << why;
  const auto today_volume = FilledOldVolume(dir.Path() / "b.img", "Today", 30, todays, why);
  ASSERT_TRUE(today_volume) << why;
  DiskAsItWas(disk, lost_volume->Image());
  CopyInto(disk, 24 * kMiB, today_volume->Image());
  Partition(disk, "label: gpt\\nstart=49152, size=30720\\n", false);

  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", disk.string()}, &scanned), 0) << scanned;
  EXPECT_NE(scanned.find("C:  " + disk.string() + "#1  15 MiB  today's volume, no deleted files\n"),
            std::string::npos)
      << scanned;
  const std::string lost = "D:  " + disk.string() + "@1048576  15 MiB  lost volume, 40 files";
  EXPECT_NE(scanned.find(lost + "\n"), std::string::npos) << scanned;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", disk.string(), destination.string()}, &out), 0) << out;
  EXPECT_NE(out.find("kelvara-cli: restoring " + lost + "\n"), std::string::npos) << out;
  EXPECT_EQ(SameFiles(destination, written), written.size()) << out;
  EXPECT_EQ(SameFiles(destination, todays), 0U) << out;
}

// Today's volume with deleted files holds those: beside a lost volume the
// restore of the disk stops with both, today's command asking for its
// deleted files only.
TEST_F(WholeDisk, TodaysDeletedFilesAreWhatItHolds) {
  KELVARA_REQUIRE_SFDISK();
  std::string why;
  std::map<std::string, Bytes> todays;
  const auto lost_volume = FilledOldVolume(dir.Path() / "a.img", "Lost", 40, written, why);
  ASSERT_TRUE(lost_volume) << why;
  auto today_volume = FilledOldVolume(dir.Path() / "b.img", "Today", 30, todays, why);
  ASSERT_TRUE(today_volume) << why;
  ASSERT_TRUE(today_volume->Fill(
      [&](const fs::path& root) {
        for (int i = 0; i < 10; ++i) {
          fs::remove(root /
                     ("Today " + std::to_string(i % 6) + "/file " + std::to_string(i) + ".bin"));
        }
      },
      why))
      << why;
  DiskAsItWas(disk, lost_volume->Image());
  CopyInto(disk, 24 * kMiB, today_volume->Image());
  Partition(disk, "label: gpt\\nstart=49152, size=30720\\n", false);

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  EXPECT_EQ(RunProgram({kCli, "restore", disk.string(), destination.string()}, &out), 64) << out;
  EXPECT_NE(out.find("C:  " + disk.string() + "#1  15 MiB  today's volume, 10 deleted files\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" " + destination.string() + " --deleted-only\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(destination));
}

// A damaged partition table is named, and the volumes are served all the
// same: the search finds them where they lie.
struct BadTable {
  const char* Name;
  // Spoils the re-partitioned disk's table.
  void (*Spoil)(const fs::path& disk);
  std::string Said;    // the line on the error stream
  std::string Served;  // how the volume with the files is listed
};

class WholeDiskBadTable : public WholeDisk, public ::testing::WithParamInterface<BadTable> {};

TEST_P(WholeDiskBadTable, IsNamedAndTheLostVolumeStillServed) {
  KELVARA_REQUIRE_SFDISK();
  ASSERT_NO_FATAL_FAILURE(RepartitionedDisk());
  GetParam().Spoil(disk);
  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", disk.string()}, &scanned), 0) << scanned;
  EXPECT_NE(scanned.find("kelvara-cli: " + disk.string() + ": " + GetParam().Said +
                         "; the disk is searched for its volumes all the same\n"),
            std::string::npos)
      << scanned;
  EXPECT_NE(scanned.find(disk.string() + GetParam().Served + ", 200 files\n"), std::string::npos)
      << scanned;
  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", disk.string(), destination.string()}, &out), 0) << out;
  EXPECT_GE(SameFiles(destination, written) * 100, written.size() * 99) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, WholeDiskBadTable,
    ::testing::Values(
        BadTable{"GptHeaderOverwritten",
                 [](const fs::path& disk) {
                   std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
                   out.seekp(512);
                   out.write(std::string(512, 'x').data(), 512);
                 },
                 "its partition table cannot be read: the first sector announces a GPT, but no "
                 "GPT header with partitions follows it (damaged or overwritten)",
                 "@1048576  15 MiB  lost volume"},
        // An MBR whose first partition (sectors 2048..40959, over the old
        // volume) runs into the second (from 32768, the new volume) and
        // whose second runs past the disk's end: both are read as they stand.
        BadTable{"OverlappingMbr",
                 [](const fs::path& disk) {
                   WriteMbr(disk, {{0x07, 2048, 38912}, {0x07, 32768, 200000}});
                 },
                 "partitions 1 (sectors 2048..40959) and 2 (sectors 32768..232767) overlap",
                 "#1  19 MiB  today's volume"}),
    [](const ::testing::TestParamInfo<BadTable>& param) { return param.param.Name; });

// A lost volume cut short (the disk image ends 20 KiB into it, four MFT
// records after its start) is found by the search and listed with why
// nothing could be read from it; the other lost volume is served.
TEST_F(WholeDisk, VolumeCutShortIsSaidAndTheOtherServed) {
  KELVARA_REQUIRE_SFDISK();
  std::string why;
  const auto old_volume = FilledOldVolume(dir.Path() / "old.img", "Old", 50, written, why);
  ASSERT_TRUE(old_volume) << why;
  DiskAsItWas(disk, old_volume->Image());
  const auto cut = Ntfs3gVolume::Format(dir.Path() / "cut.img", kOldVolumeMiB, 4096, why);
  ASSERT_TRUE(cut) << why;
  CopyInto(disk, 32 * kMiB, cut->Image());
  fs::resize_file(disk, 32 * kMiB + 20480);
  Partition(disk, "label: dos\\nstart=40960, size=8192, type=83\\n", false);

  std::string scanned;
  EXPECT_EQ(RunProgram({kCli, "scan", disk.string()}, &scanned), 0) << scanned;
  EXPECT_NE(scanned.find("C:  " + disk.string() + "@1048576  15 MiB  lost volume, 50 files\n"),
            std::string::npos)
      << scanned;
  EXPECT_NE(scanned.find("D:  " + disk.string() +
                         "@33554432  20 KiB  lost volume, no deleted files; The boot sector "
                         "states 30719 sectors, but the source holds only 40"),
            std::string::npos)
      << scanned;
  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", disk.string(), destination.string()}, &out), 0) << out;
  EXPECT_EQ(SameFiles(destination, written), written.size()) << out;
}

// Ctrl-C during the search of a large disk ends the search; the volume it
// found before is scanned and listed with its files all the same.
TEST_F(WholeDisk, CtrlCEndsTheSearchAndKeepsWhatItFound) {
  KELVARA_REQUIRE_SFDISK();
  std::string why;
  const auto old_volume = FilledOldVolume(dir.Path() / "old.img", "Old", 20, written, why);
  ASSERT_TRUE(old_volume) << why;
  // 256 GiB with a little data every 4 MiB, so that the search reads each
  // stretch and takes long.
  constexpr std::uint64_t kSize = std::uint64_t{256} << 30;
  constexpr std::uint64_t kEvery = 4 * kMiB;
  { std::ofstream(disk, std::ios::binary); }
  std::error_code error;
  fs::resize_file(disk, kSize, error);
  if (error) {
    GTEST_SKIP() << "this file system cannot hold a sparse file of 256 GiB";
  }
  Partition(disk, "label: gpt\\nstart=32768, size=65536\\n", false);
  CopyInto(disk, kMiB, old_volume->Image());
  {
    const int fd = ::open(disk.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint8_t one = 1;
    for (std::uint64_t at = 64 * kMiB; at < kSize - kEvery; at += kEvery) {
      ASSERT_EQ(::pwrite(fd, &one, 1, static_cast<off_t>(at + 700)), 1);
    }
    ::close(fd);
  }
  const fs::path out = dir.Path() / "out.txt";
  const fs::path err = dir.Path() / "err.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execl(kCli.c_str(), kCli.c_str(), "scan", disk.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const Bytes printed = ReadAll(out);
  const Bytes said = ReadAll(err);
  const std::string text(printed.begin(), printed.end());
  const std::string errors(said.begin(), said.end());
  ASSERT_TRUE(WIFEXITED(status)) << errors;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text << errors;
  EXPECT_NE(errors.find("the search for old volumes was stopped"), std::string::npos) << errors;
  EXPECT_NE(text.find("C:  " + disk.string() + "@1048576  15 MiB  lost volume, 20 files\n"),
            std::string::npos)
      << text << errors;
  EXPECT_NE(text.find("file 19.bin"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
