/*
 * Checks how block devices and image files become a table of drive letters. Each test lays out a
 * small machine in a temporary folder, passes its paths and a list of sources to DiscoverDrives or
 * WholeDisks, and compares the result with the exact rows expected. Images are filled by the NTFS
 * and disk builders, so a test decides which boot sectors and partition tables discovery finds.
 * The machine has to be filled before discovery runs, and its folder must stay while a table is in
 * use, since RootExists looks at the source again.
 */
#include "platform/drive_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/disk_image_builder.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

using testing::DiskImageBuilder;
using testing::MbrPartition;
using testing::NtfsImageBuilder;
using testing::TempFolder;
using testing::WriteFile;

// A made-up machine: a sysfs tree listing block devices and a /dev folder
// whose "device nodes" are image files.
class FakeMachine {
 public:
  // Discovery needs a block folder to list even in the tests that add images only.
  FakeMachine() { std::filesystem::create_directories(dir_.Path() / "sys/class/block"); }

  // No test here writes the mountinfo file, so discovery is given the path of a missing one.
  SystemPaths Paths() const {
    return SystemPaths{(dir_.Path() / "sys").string(), (dir_.Path() / "dev").string(),
                       (dir_.Path() / "mountinfo").string()};
  }

  // A block device listed in sysfs; without bytes it has no device node.
  void AddBlockDevice(const std::string& name, const std::vector<std::uint8_t>* bytes) {
    // The entry is a folder, so that the partition and size files can be put into it later.
    std::filesystem::create_directories(dir_.Path() / "sys/class/block" / name);
    if (bytes != nullptr) {
      WriteFile(dir_.Path() / "dev" / name, *bytes);
    }
  }

  // Images lie outside dev, so one is found only when its returned path is passed as a source. The
  // same string is what DisplayPath is compared with.
  std::string AddImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteFile(dir_.Path() / "images" / name, bytes);
    return (dir_.Path() / "images" / name).string();
  }

  // sysfs marks a partition with a "partition" file holding its number.
  void AddPartitionMark(const std::string& name) {
    WriteFile(dir_.Path() / "sys/class/block" / name / "partition", std::string_view("1\n"));
  }
  // The count is in units of 512 bytes, as in sysfs: 16 stands for the 8192 bytes of the device it
  // is set on. Devices without this file still count as having a size.
  void SetSectors(const std::string& name, int sectors) {
    const std::string text = std::to_string(sectors) + "\n";
    WriteFile(dir_.Path() / "sys/class/block" / name / "size", std::string_view(text));
  }

  std::string Dev(const std::string& name) const { return (dir_.Path() / "dev" / name).string(); }

 private:
  TempFolder dir_;
};

// Flattens the table to pairs of letter and path, so that one comparison checks letters, sources,
// order and the number of rows.
std::vector<std::pair<std::string, std::string>> Listing(const DriveTable& table) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const DriveEntry& e : table.Entries()) {
    rows.emplace_back(e.Drive, e.Source->DisplayPath());
  }
  return rows;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// 8192 bytes are 16 sectors of 512, exactly the length of the partitions this volume is put into
// below.
const std::vector<std::uint8_t> kNtfs = NtfsImageBuilder().ImageSize(8192).Build();

TEST(DriveDiscovery, BlockDevicesInNameOrderThenSourcesInGivenOrder) {
  FakeMachine machine;
  const std::vector<std::uint8_t> zeros(8192, 0);
  machine.AddBlockDevice("sdb1", &kNtfs);
  machine.AddBlockDevice("nvme0n1p2", &kNtfs);
  // A disk of zeros has no NTFS boot sector. It sorts between the two volumes but must not use up
  // a letter, so sdb1 still gets D:.
  machine.AddBlockDevice("sda", &zeros);
  machine.AddBlockDevice("loop0", nullptr);  // listed in sysfs, no device node
  // Added and passed before first.img: sources keep the order of the list and are not sorted by
  // name.
  const std::string second = machine.AddImage("second.img", kNtfs);
  const std::string first = machine.AddImage("first.img", kNtfs);

  const DriveTable table = DiscoverDrives(machine.Paths(), {second, first});
  EXPECT_EQ(Listing(table), (Rows{{"C:", machine.Dev("nvme0n1p2")},
                                  {"D:", machine.Dev("sdb1")},
                                  {"E:", second},
                                  {"F:", first}}));
}

// Only whole disks with a device node and some size, not their partitions.
TEST(DriveDiscovery, WholeDisksAreTheDevicesThatAreNoPartition) {
  FakeMachine machine;
  const std::vector<std::uint8_t> zeros(8192, 0);
  machine.AddBlockDevice("sdb", &zeros);
  machine.AddBlockDevice("sdb1", &kNtfs);
  machine.AddPartitionMark("sdb1");
  machine.AddBlockDevice("sda", &zeros);
  machine.AddBlockDevice("nvme0n1", nullptr);  // no device node
  machine.AddBlockDevice("loop3", &zeros);
  // loop3 has a device node with bytes in it, so only the size of 0 can keep it out of the list.
  machine.SetSectors("loop3", 0);  // nothing attached
  machine.AddBlockDevice("loop4", &zeros);
  machine.SetSectors("loop4", 16);
  EXPECT_EQ(
      WholeDisks(machine.Paths()),
      (std::vector<std::string>{machine.Dev("loop4"), machine.Dev("sda"), machine.Dev("sdb")}));
}

TEST(DriveDiscovery, OnlyTheExactOemIdIsListed) {
  FakeMachine machine;
  const std::string ntfs = machine.AddImage("ntfs.img", kNtfs);
  const std::vector<std::string> others = {
      machine.AddImage("lower.img", NtfsImageBuilder().OemId("ntfs    ").Build()),
      machine.AddImage("nulls.img",
                       [] {
                         auto bytes = NtfsImageBuilder().Build();
                         // The OEM id takes bytes 3 to 10 of the boot sector. "NTFS" fills 3 to 6,
                         // so this replaces just the four padding spaces.
                         std::fill(bytes.begin() + 7, bytes.begin() + 11, 0);  // "NTFS" then zeros
                         return bytes;
                       }()),
      machine.AddImage("fat.img", NtfsImageBuilder().OemId("MSDOS5.0").Build()),
      machine.AddImage("zero.img", std::vector<std::uint8_t>(8192, 0)),
      machine.AddImage("empty.img", {}),
      (std::filesystem::path(ntfs).parent_path() / "missing.img").string(),
  };
  std::vector<std::string> sources = others;
  // The valid image comes last, so its getting C: shows that none of the sources before it took a
  // letter or stopped the search.
  sources.push_back(ntfs);
  EXPECT_EQ(Listing(DiscoverDrives(machine.Paths(), sources)), (Rows{{"C:", ntfs}}));
}

// Another file system over an NTFS volume: listed while the NTFS backup boot
// sector in its last sector survives (of any sector size), as long as its
// sector count ends right before it.
TEST(DriveDiscovery, AVolumeWhoseBackupBootSectorSurvivesIsListed) {
  // 65536 bytes are 128 sectors of 512 or 16 sectors of 4096.
  constexpr std::uint64_t kBytes = 64 * 1024;
  const auto over = [](std::uint32_t sector, std::uint64_t total) {
    const std::vector<std::uint8_t> boot = NtfsImageBuilder()
                                               .BytesPerSector(static_cast<std::uint16_t>(sector))
                                               .TotalSectors(total)
                                               .BootSector();
    std::vector<std::uint8_t> bytes(kBytes, 0);
    // The literal is split because E is a hex digit: written together, it would be read as part of
    // the \x90 escape.
    const std::string exfat =
        "\xEB\x76\x90"
        "EXFAT   ";
    std::copy(exfat.begin(), exfat.end(), bytes.begin());
    // The NTFS copy goes into the last sector of the given size: at byte 65024 for 512-byte
    // sectors, at 61440 for 4096-byte ones.
    std::copy(boot.begin(), boot.begin() + sector, bytes.end() - sector);
    return bytes;
  };
  FakeMachine machine;
  // A total of 127 covers sectors 0 to 126 and puts the backup in sector 127, the last one. For
  // 4096-byte sectors the total is 15 and the backup is in sector 15.
  const std::string small = machine.AddImage("backup512.img", over(512, kBytes / 512 - 1));
  const std::string large = machine.AddImage("backup4096.img", over(4096, kBytes / 4096 - 1));
  // A total of 119 would put the backup in sector 119, but the copy is in sector 127, so the two
  // disagree.
  const std::string misplaced = machine.AddImage("misplaced.img", over(512, kBytes / 512 - 9));
  const std::string exfat_only = machine.AddImage("exfat.img", over(512, 0));
  EXPECT_EQ(Listing(DiscoverDrives(machine.Paths(), {small, large, misplaced, exfat_only})),
            (Rows{{"C:", small}, {"D:", large}}));
}

TEST(DriveDiscovery, WholeDiskImageStandsForEachNtfsPartition) {
  FakeMachine machine;
  DiskImageBuilder disk(4096);
  disk.Mbr(
      {MbrPartition{0x07, 64, 16}, MbrPartition{0x83, 128, 16}, MbrPartition{0x0F, 1024, 3072}});
  // Logical partitions are numbered from 5, whatever the number of primary ones. The one at 1088
  // is number 5 and holds zeros; it gets no letter but keeps its number, so the volume at 2112 is
  // #6.
  disk.AddLogical(1024, 1088, 16).AddLogical(2048, 2112, 16);
  disk.PutVolume(64, kNtfs)
      .PutVolume(1088, std::vector<std::uint8_t>(8192, 0))
      .PutVolume(2112, kNtfs);
  const std::string image = machine.AddImage("disk.img", disk.Image());

  EXPECT_EQ(Listing(DiscoverDrives(machine.Paths(), {image})),
            (Rows{{"C:", image + "#1"}, {"D:", image + "#6"}}));
}

TEST(DriveDiscovery, PartitionTablesOfBlockDevicesAreLeftToTheKernel) {
  FakeMachine machine;
  DiskImageBuilder disk(128);
  disk.Mbr({MbrPartition{0x07, 64, 16}}).PutVolume(64, kNtfs);
  // The same kind of disk as an image would yield a row for #1. As a block device it yields none,
  // because its partitions are expected as block devices of their own.
  machine.AddBlockDevice("sda", &disk.Image());
  EXPECT_TRUE(DiscoverDrives(machine.Paths(), {}).Entries().empty());
}

TEST(DriveDiscovery, LettersRunFromCToZ) {
  FakeMachine machine;
  std::vector<std::string> sources;
  // Thirty volumes for the 24 letters from C to Z: sources[23] gets Z: and the last six are left
  // out.
  for (int i = 0; i < 30; ++i) {
    sources.push_back(machine.AddImage("v" + std::to_string(100 + i) + ".img", kNtfs));
  }
  const DriveTable table = DiscoverDrives(machine.Paths(), sources);
  ASSERT_EQ(table.Entries().size(), 24u);
  EXPECT_EQ(table.Entries().front().Drive, "C:");
  EXPECT_EQ(table.Entries().back().Drive, "Z:");
  EXPECT_EQ(table.Entries().back().Source->DisplayPath(), sources[23]);
}

TEST(DriveDiscovery, RootExistsWhileTheSourceIsThere) {
  FakeMachine machine;
  const std::string image = machine.AddImage("ntfs.img", kNtfs);
  const DriveTable table = DiscoverDrives(machine.Paths(), {image});
  EXPECT_TRUE(RootExists(table, "C:"));
  EXPECT_FALSE(RootExists(table, "D:"));
  EXPECT_FALSE(RootExists(table, "A:"));
  // The table is not rebuilt, so the entry for C: is still in it; the answer must come from the
  // source itself.
  std::filesystem::remove(image);
  EXPECT_FALSE(RootExists(table, "C:"));
}

}  // namespace
}  // namespace kelvara::platform
