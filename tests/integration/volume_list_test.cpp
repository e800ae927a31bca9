// Real volumes: images formatted with mkntfs (and other file systems) are
// listed, or not, and their boot sectors give the drive-info lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/scan/drive_info.h"
#include "platform/drive_discovery.h"
#include "platform/live_folder.h"
#include "tests/fixtures/disk_image_builder.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

using testing::DiskImageBuilder;
using testing::MbrPartition;
using testing::Ntfs3gVolume;
using testing::TempFolder;
using testing::WriteFile;

// The buffer takes its size from file_size, which throws when the path does not exist, and one
// binary read then fills it. The whole image is held in memory, up to 64 MiB for the volumes
// formatted here.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Starts at the highest byte and shifts each lower one in behind it: the bytes 00 10 with width 2
// give 0x10, then 0x1000 = 4096. Nothing checks the range, so at + width must stay within bytes,
// and width may be at most 8.
std::uint64_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width; i-- > 0;) {
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  }
  return value;
}

// Only the given sources: the machine's own disks stay out of the tests.
platform::DriveTable Discover(const TempFolder& dir, const std::vector<std::string>& sources) {
  // The three names lie in the test's own temporary folder and nothing here creates them, so
  // discovery has no system tables to read and drive letters depend on the sources alone.
  const platform::SystemPaths paths{(dir.Path() / "no-sys").string(),
                                    (dir.Path() / "no-dev").string(),
                                    (dir.Path() / "no-mountinfo").string()};
  return platform::DiscoverDrives(paths, sources);
}

// Each call starts from a fresh session, so lines compared between two calls cannot be coloured by
// an earlier drive choice. The session keeps only a pointer to the table, which must outlive the
// call.
std::vector<std::string> InfoLines(const platform::DriveTable& table, const std::string& drive) {
  engine::ScanSession session;
  session.Drives = &table;
  return engine::DriveBoxChange(session, drive);
}

// The parameter is the cluster size in bytes handed to mkntfs.
class MkntfsVolume : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MkntfsVolume, IsListedAndItsLinesMatchItsBootSector) {
  KELVARA_REQUIRE_NTFS_TOOLS(false);
  const std::uint32_t cluster = GetParam();
  TempFolder dir;
  std::string why;
  const auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 64, cluster, why);
  ASSERT_TRUE(volume) << why;

  const platform::DriveTable table = Discover(dir, {volume->Image().string()});
  ASSERT_EQ(table.Entries().size(), 1u);
  EXPECT_EQ(table.Entries()[0].Drive, "C:");
  EXPECT_EQ(table.Entries()[0].Source->DisplayPath(), volume->Image().string());

  // The expected values come straight from the boot sector mkntfs wrote.
  const auto boot = ReadWholeFile(volume->Image());
  // In an NTFS boot sector the eight bytes at 0x28 hold the total number of sectors and those at
  // 0x30 the cluster where the MFT starts.
  const auto sectors = static_cast<std::int64_t>(LittleEndian(boot, 0x28, 8));
  const auto mft = static_cast<std::int64_t>(LittleEndian(boot, 0x30, 8));
  // Assumes sectors of 512 bytes, as the expected BytesPerSector line also does: 4096 gives 8
  // sectors per cluster, 2097152 gives 4096.
  const std::int64_t sectors_per_cluster = cluster / 512;
  // Integer division drops sectors that do not fill a whole cluster: 131071 sectors at 4096 per
  // cluster would give 31 clusters, with 4095 sectors left over.
  const std::int64_t clusters = sectors / sectors_per_cluster;
  // The vectors are compared whole, so the order of the lines and the two empty ones, second and
  // last, are part of what is checked.
  EXPECT_EQ(
      InfoLines(table, "C:"),
      (std::vector<std::string>{
          "DriveSize=" +
              std::to_string(engine::DriveSizeMb(static_cast<std::int32_t>(clusters),
                                                 static_cast<std::int32_t>(cluster))) +
              " Mb",
          "", "BytesPerSector=512", "BytesPerCluster=" + std::to_string(cluster),
          "SectorPerCluster=" + std::to_string(sectors_per_cluster),
          "SectorCount=" + std::to_string(sectors), "ClusterCount=" + std::to_string(clusters),
          "MFTStart=" + std::to_string(mft), ""}));
}

// 4 KiB and 64 KiB clusters, and the large clusters whose size byte is a
// negative power of two (0xF8 for 128 KiB, 0xF4 for 2 MiB).
INSTANTIATE_TEST_SUITE_P(ClusterSizes, MkntfsVolume,
                         ::testing::Values(4096u, 65536u, 131072u, 2097152u));

TEST(OtherVolumes, ZerosAndOtherFileSystemsAreNotListed) {
  TempFolder dir;
  std::vector<std::string> sources;
  WriteFile(dir.Path() / "zero.img", std::vector<std::uint8_t>(1024 * 1024, 0));
  sources.push_back((dir.Path() / "zero.img").string());
  // A FAT boot sector: same layout up front, another OEM id and file system.
  auto fat = testing::NtfsImageBuilder().OemId("MSDOS5.0").Build();
  // Offset 0x0D is the sectors-per-cluster byte in FAT and NTFS boot sectors alike.
  fat[0x0D] = 4;
  const std::string fat_type = "FAT16   ";
  // FAT16 keeps its type name, padded to eight characters, at 0x36. In the NTFS layout those bytes
  // are the end of the MFT cluster number and the start of the mirror's.
  std::copy(fat_type.begin(), fat_type.end(), fat.begin() + 0x36);
  WriteFile(dir.Path() / "fat.img", fat);
  sources.push_back((dir.Path() / "fat.img").string());
  // Without mkfs.ext2 on the machine the test still runs, with the zeroed and the FAT image alone.
  if (testing::FindProgram("mkfs.ext2")) {
    WriteFile(dir.Path() / "ext2.img", std::vector<std::uint8_t>(4 * 1024 * 1024, 0));
    std::string output;
    // The image is an ordinary file, not a block device, so -F is needed to make mkfs.ext2 accept
    // it without asking.
    ASSERT_EQ(
        testing::RunProgram({"mkfs.ext2", "-F", "-q", (dir.Path() / "ext2.img").string()}, &output),
        0)
        << output;
    sources.push_back((dir.Path() / "ext2.img").string());
  }
  // All sources go through one discovery, so a single one wrongly listed fails the test.
  EXPECT_TRUE(Discover(dir, sources).Entries().empty());
}

TEST(WholeDiskImage, MbrPartitionHoldingNtfsIsListed) {
  KELVARA_REQUIRE_NTFS_TOOLS(false);
  TempFolder dir;
  std::string why;
  const auto volume = Ntfs3gVolume::Format(dir.Path() / "part.img", 16, 4096, why);
  ASSERT_TRUE(volume) << why;
  const auto part = ReadWholeFile(volume->Image());
  const std::uint64_t part_sectors = part.size() / testing::kDiskSector;

  // A 1 MiB gap (as partitioning tools leave), a Linux partition, then NTFS.
  DiskImageBuilder disk(2048 + 2048 + part_sectors + 2048);
  // The Linux partition covers sectors 2048 to 4095, so NTFS follows directly at 4096. PutVolume
  // must be given that same start, or the table would point at other bytes.
  disk.Mbr({MbrPartition{0x83, 2048, 2048}, MbrPartition{0x07, 4096, part_sectors}});
  disk.PutVolume(4096, part);
  WriteFile(dir.Path() / "disk.img", disk.Image());

  const std::string image = (dir.Path() / "disk.img").string();
  const platform::DriveTable table = Discover(dir, {volume->Image().string(), image});
  ASSERT_EQ(table.Entries().size(), 2u);
  // The plain image comes first in the sources and takes C:, which leaves D: for the partition.
  EXPECT_EQ(table.Entries()[1].Drive, "D:");
  // The suffix is the partition's place in the table, counting the Linux one, not its place among
  // the NTFS volumes.
  EXPECT_EQ(table.Entries()[1].Source->DisplayPath(), image + "#2");
  // The partition reads exactly like the volume on its own.
  EXPECT_EQ(InfoLines(table, "D:"), InfoLines(table, "C:"));
  std::vector<std::uint8_t> last(512);
  ASSERT_TRUE(table.Entries()[1].Source->ReadAt(part.size() - 512, last));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), part.end() - 512));
  // The disk image goes on for 2048 sectors after the partition, so the bytes asked for do exist.
  // The read must fail because the source ends where its partition ends.
  EXPECT_FALSE(table.Entries()[1].Source->ReadAt(part.size(), last));
}

TEST(LiveVolume, FolderExistsWhileTheImageIsMounted) {
  // The argument is true in the tests that go on to call Fill, and false in those that only
  // format.
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  const auto volume = Ntfs3gVolume::Format(dir.Path() / "live.img", 16, 4096, why);
  ASSERT_TRUE(volume) << why;
  const platform::DriveTable table = Discover(dir, {volume->Image().string()});
  ASSERT_EQ(table.Entries().size(), 1u);
  // A reference into the table, so the table has to stay alive and unchanged while entry is used.
  const platform::DriveEntry& entry = table.Entries()[0];

  // The callback runs while the volume is mounted at root, so the live checks have to be made
  // inside it.
  ASSERT_TRUE(volume->Fill(
      [&](const std::filesystem::path& root) {
        std::filesystem::create_directories(root / "Docs" / "Old");
        WriteFile(root / "Docs" / "Old" / "note.txt", "kept");
        EXPECT_TRUE(platform::LiveFolderExists(entry, "C:\\Docs\\Old\\"));
        // A sibling that was never created shows that the answer depends on the full path, not
        // just on the volume being mounted or on Docs existing.
        EXPECT_FALSE(platform::LiveFolderExists(entry, "C:\\Docs\\New\\"));
      },
      why))
      << why;
  // Fill has returned and the image is no longer mounted, so the path that was found a moment ago
  // must now be missing.
  EXPECT_FALSE(platform::LiveFolderExists(entry, "C:\\Docs\\Old\\"));

  // The accidental format keeps the geometry: same lines after mkntfs -Q.
  const auto before = InfoLines(table, "C:");
  // The lines in before have to be taken ahead of this call, because it writes a new boot sector
  // over the old one.
  ASSERT_TRUE(volume->Reformat(why)) << why;
  EXPECT_EQ(InfoLines(table, "C:"), before);
}

#ifdef KELVARA_CLI_PATH
// kelvara-cli as a user runs it: output and exit status.
TEST(CommandLine, ListsAndDescribesImagesWithDistinctExitCodes) {
  KELVARA_REQUIRE_NTFS_TOOLS(false);
  TempFolder dir;
  std::string why;
  const auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 16, 4096, why);
  ASSERT_TRUE(volume) << why;
  const std::string image = volume->Image().string();
  WriteFile(dir.Path() / "zero.img", std::vector<std::uint8_t>(65536, 0));
  // An MFT cluster of 0 would place the MFT on the boot sector itself, so this image fails on its
  // geometry, while zero.img has no boot sector at all.
  WriteFile(dir.Path() / "damaged.img", testing::NtfsImageBuilder().MftCluster(0).Build());
  const std::string cli = KELVARA_CLI_PATH;

  std::string out;
  EXPECT_EQ(testing::RunProgram({cli, "list", image}, &out), 0) << out;
  EXPECT_NE(out.find(":  " + image + "\n"), std::string::npos) << out;

  EXPECT_EQ(testing::RunProgram({cli, "info", image}, &out), 0) << out;
  // The newlines on both sides pin the whole line, so a value such as 40960 would not match.
  EXPECT_NE(out.find("\nBytesPerCluster=4096\n"), std::string::npos) << out;
  // Which way the samples will be read, and the device's flag that decided it.
  EXPECT_NE(out.find("\nread pattern: samples with "), std::string::npos) << out;
  EXPECT_NE(out.find("rotational"), std::string::npos) << out;

  EXPECT_EQ(testing::RunProgram({cli, "info", (dir.Path() / "zero.img").string()}, &out), 1) << out;
  // A boot sector that was read but is damaged: no NTFS volume, and why.
  EXPECT_EQ(testing::RunProgram({cli, "info", (dir.Path() / "damaged.img").string()}, &out), 1)
      << out;
  EXPECT_NE(out.find("not an NTFS boot sector: the boot sector states no MFT cluster (0)"),
            std::string::npos)
      << out;
  EXPECT_EQ(testing::RunProgram({cli, "info", "Y:"}, &out), 1) << out;
  EXPECT_NE(out.find("Drive Y: not found!"), std::string::npos) << out;
  // Misuse of the command line exits with 64, the customary EX_USAGE, which keeps it apart from 1
  // for a volume that cannot be used.
  EXPECT_EQ(testing::RunProgram({cli}, &out), 64) << out;
  EXPECT_EQ(testing::RunProgram({cli, "info"}, &out), 64) << out;
  EXPECT_EQ(testing::RunProgram({cli, "frobnicate"}, &out), 64) << out;
  EXPECT_EQ(testing::RunProgram({cli, "--help"}, &out), 0) << out;
  EXPECT_NE(out.find("list [--search] [SOURCE...]"), std::string::npos) << out;
}

// A FIFO named as the volume would block an ordinary open until a writer comes.
TEST(CommandLine, RefusesAFifoOrACharacterDeviceAtOnce) {
  TempFolder dir;
  const auto fifo = dir.Path() / "pipe";
  // No writer ever opens this pipe, so a blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string cli = KELVARA_CLI_PATH;
  std::string out;
  for (const std::string& source : {fifo.string(), std::string("/dev/null")}) {
    EXPECT_EQ(testing::RunProgram({cli, "scan", source}, &out), 1) << out;
    EXPECT_NE(out.find(source + ": not a volume"), std::string::npos) << out;
  }
  // restore takes the volume by its own command, so it is checked for the same early refusal, here
  // by exit status alone.
  EXPECT_EQ(
      testing::RunProgram({cli, "restore", fifo.string(), (dir.Path() / "out").string()}, &out), 1)
      << out;
}
#endif

}  // namespace
}  // namespace kelvara
