#include "engine/lost_volumes/lost_volume_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/scan/boot_sector.h"
#include "engine/scan/drive_info.h"
#include "platform/drive_discovery.h"
#include "tests/fixtures/disk_image_builder.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::engine {
namespace {

using testing::DiskImageBuilder;
using testing::MemorySource;
using testing::NtfsImageBuilder;

constexpr std::uint64_t kMiBSectors = 2048;
constexpr std::uint64_t kDiskSectors = 32 * kMiBSectors;  // a 32 MiB disk

// An NTFS volume of `sectors` sectors (the last holds the backup).
struct OldVolume {
  std::uint64_t Start = 0;  // sectors of 512 bytes
  std::uint64_t Sectors = 0;
  std::uint16_t BytesPerSector = 512;
  bool Primary = true;        // its first sector still holds the boot sector
  bool Backup = true;         // its last sector still holds the copy
  bool MiddleBackup = false;  // the copy lies in its middle sector, as on very old volumes
};

void Put(DiskImageBuilder& disk, const OldVolume& volume) {
  const std::uint64_t per_sector = volume.BytesPerSector / testing::kDiskSector;
  const std::vector<std::uint8_t> boot = NtfsImageBuilder()
                                             .BytesPerSector(volume.BytesPerSector)
                                             .SectorsPerClusterByte(1)
                                             .TotalSectors(volume.Sectors / per_sector - 1)
                                             .MftCluster(4)
                                             .BootSector();
  if (volume.Primary) {
    disk.PutVolume(volume.Start, boot);
  }
  const std::uint64_t stated = volume.Sectors / per_sector - 1;
  if (volume.Backup) {
    disk.PutVolume(volume.Start + (volume.MiddleBackup ? stated / 2 : stated) * per_sector, boot);
  }
}

class Stopper : public DiskSearchObserver {
 public:
  explicit Stopper(int stop_after_calls) : left_(stop_after_calls) {}
  void Percent(int percent) override { percents_.push_back(percent); }
  bool StopRequested() override { return left_-- <= 0; }
  std::vector<int> percents_;

 private:
  int left_;
};

struct FoundVolume {
  std::uint64_t Offset;
  std::uint64_t Length;
  bool Primary;
  bool Backup;
  friend bool operator==(const FoundVolume&, const FoundVolume&) = default;
};

std::ostream& operator<<(std::ostream& out, const FoundVolume& v) {
  return out << "{" << v.Offset << ", " << v.Length << ", " << v.Primary << ", " << v.Backup << "}";
}

std::vector<FoundVolume> Search(const MemorySource& disk,
                                const std::vector<platform::PartitionSpan>& partitions = {}) {
  DiskSearchObserver never_stopped;
  const DiskSearchResult result = SearchDiskForVolumes(disk, never_stopped, partitions);
  EXPECT_FALSE(result.Stopped);
  std::vector<FoundVolume> found;
  for (const LostVolume& v : result.Volumes) {
    found.push_back({v.Offset, v.Length, v.PrimaryFound, v.BackupFound});
  }
  return found;
}

struct SearchCase {
  const char* Name;
  std::vector<OldVolume> Volumes;
  std::vector<FoundVolume> Expected;
};

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kCylinder = kOldCylinderSectors * 512;

class SearchCases : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchCases, FindsEachVolumeOnce) {
  DiskImageBuilder disk(kDiskSectors);
  // Today's table: one partition at 16 MiB, none at 1 MiB.
  disk.Gpt({{0, 16 * kMiBSectors, kDiskSectors - 34}});
  for (const OldVolume& volume : GetParam().Volumes) {
    Put(disk, volume);
  }
  MemorySource source(disk.Image());
  EXPECT_EQ(Search(source, platform::ReadPartitionTable(source)), GetParam().Expected);
}

// Cylinders of an old geometry, in sectors.
constexpr std::uint64_t Cylinders(std::uint64_t count, std::uint64_t heads, std::uint64_t track) {
  return count * heads * track;
}

INSTANTIATE_TEST_SUITE_P(
    Disks, SearchCases,
    ::testing::Values(
        SearchCase{"BootSectorAndBackupAgreeAsOneVolume",
                   {{kMiBSectors, 15 * kMiBSectors}},
                   {{kMiB, 15 * kMiB, true, true}}},
        SearchCase{"PrimaryOverwrittenBackupGivesTheVolume",
                   {{kMiBSectors, 15 * kMiBSectors, 512, false, true}},
                   {{kMiB, 15 * kMiB, false, true}}},
        // An old disk: the first partition on sector 63 ending on a
        // cylinder, a logical one a track into the next cylinder whose boot
        // sector is gone.
        SearchCase{"OldTrackAndCylinderPlaces",
                   {{63, kOldCylinderSectors - 63},
                    {kOldCylinderSectors + 63, kOldCylinderSectors - 63, 512, false, true}},
                   {{63 * 512, kCylinder - 63 * 512, true, true},
                    {kCylinder + 63 * 512, kCylinder - 63 * 512, false, true}}},
        // The backup of a 4096-byte-sector volume fills the last 4 KiB.
        SearchCase{"FourKiBSectorsPrimaryAndBackup",
                   {{2 * kMiBSectors, 6 * kMiBSectors, 4096, true, true},
                    {8 * kMiBSectors, 4 * kMiBSectors, 4096, false, true}},
                   {{2 * kMiB, 6 * kMiB, true, true}, {8 * kMiB, 4 * kMiB, false, true}}},
        // Stated as larger than the disk: cut to what the disk holds.
        SearchCase{"VolumeCutToTheDisk",
                   {{20 * kMiBSectors, 40 * kMiBSectors, 512, true, false}},
                   {{20 * kMiB, 12 * kMiB, true, false}}},
        SearchCase{"NothingOnAnEmptyDisk", {}, {}},
        // Old geometries with fewer heads or tracks of 32 sectors: a volume
        // a track into a cylinder, ending on a later one, its boot sector gone.
        SearchCase{
            "SixteenHeadCylinders",
            {{Cylinders(2, 16, 63) + 63, Cylinders(3, 16, 63) - 63, 512, false, true}},
            {{(Cylinders(2, 16, 63) + 63) * 512, (Cylinders(3, 16, 63) - 63) * 512, false, true}}},
        SearchCase{"TwoHundredFortyHeadCylinders",
                   {{Cylinders(1, 240, 63) + 63, Cylinders(1, 240, 63) - 63, 512, false, true}},
                   {{(Cylinders(1, 240, 63) + 63) * 512, (Cylinders(1, 240, 63) - 63) * 512, false,
                     true}}},
        SearchCase{
            "ThirtyTwoSectorTracks",
            {{Cylinders(5, 32, 32) + 32, Cylinders(4, 32, 32) - 32, 512, false, true}},
            {{(Cylinders(5, 32, 32) + 32) * 512, (Cylinders(4, 32, 32) - 32) * 512, false, true}}},
        // Very old volumes keep the backup in their middle sector: in today's
        // partition, and in a volume from the first track to the disk's end.
        SearchCase{
            "MiddleBackupInAPartitionListedToday",
            {{16 * kMiBSectors, kDiskSectors - 33 - 16 * kMiBSectors, 512, false, true, true}},
            {{16 * kMiB, (kDiskSectors - 33 - 16 * kMiBSectors) * 512, false, true}}},
        SearchCase{"MiddleBackupOfAVolumeFromTheFirstTrack",
                   {{63, kDiskSectors - 63, 512, false, true, true}},
                   {{63 * 512, (kDiskSectors - 63) * 512, false, true}}},
        // Its boot sector and its middle copy agree: one volume.
        SearchCase{"MiddleBackupBesideItsBootSector",
                   {{63, kDiskSectors - 63, 512, true, true, true}},
                   {{63 * 512, (kDiskSectors - 63) * 512, true, true}}}),
    [](const ::testing::TestParamInfo<SearchCase>& param) { return param.param.Name; });

TEST(LostVolumeSearch, BootSectorsWithImpossibleGeometryAreNotVolumes) {
  DiskImageBuilder disk(kDiskSectors);
  const auto bad = [&](NtfsImageBuilder builder, std::uint64_t at) {
    disk.PutVolume(at, builder.TotalSectors(2047).MftCluster(4).BootSector());
  };
  bad(NtfsImageBuilder().BytesPerSector(300), kMiBSectors);
  bad(NtfsImageBuilder().SectorsPerClusterByte(0), 2 * kMiBSectors);
  bad(NtfsImageBuilder().OemId("EXFAT"), 3 * kMiBSectors);
  MemorySource source(disk.Image());
  EXPECT_TRUE(Search(source).empty());
}

TEST(LostVolumeSearch, ReadsAFewAlignedBlocksAMiBInDiskOrder) {
  DiskImageBuilder disk(kDiskSectors);
  MemorySource source(disk.Image());
  (void)Search(source);
  const auto& reads = source.Reads();
  ASSERT_FALSE(reads.empty());
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].Offset % 4096, 0U);
    if (i > 0) {
      EXPECT_GT(reads[i].Offset, reads[i - 1].Offset);
    }
    bytes += reads[i].Size;
  }
  // On so small a disk the old geometries' cylinders (the smallest of half a
  // MiB) cost more than the MiB places; see the large disk below.
  EXPECT_LE(bytes, 32 * kMiB / 10);
  EXPECT_EQ(source.HoldsBegun(), 1);
  EXPECT_EQ(source.UnheldReads(), 0);
}

// A disk of zeros that only counts its reads, as large as real disks are.
class CountingDisk final : public platform::VolumeSource {
 public:
  explicit CountingDisk(std::uint64_t size) : size_(size) {}
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    ++reads_;
    std::fill(buffer.begin(), buffer.end(), 0);
    return byte_offset + buffer.size() <= size_;
  }
  std::optional<std::uint64_t> Size() const override { return size_; }
  bool Exists() const override { return true; }
  std::string DisplayPath() const override { return "counted"; }
  const platform::SourceLocation* Location() const override { return nullptr; }
  std::uint64_t Reads() const { return reads_; }

 private:
  std::uint64_t size_;
  mutable std::uint64_t reads_ = 0;
};

// Two reads a MiB and three a 255 x 63 cylinder, and for the old layouts a
// bounded number more (KELVARA_SEARCH_DISK_GIB=2048 prints a 2 TiB disk's): the
// cylinders of the small old geometries lie only in a disk's first 1024 of
// them, and the middles looked at are a few per partition.
TEST(LostVolumeSearch, ReadsTwoBlocksAMiBAndABoundedExtraOnALargeDisk) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::uint64_t size =
      (std::getenv("KELVARA_SEARCH_DISK_GIB") != nullptr
           ? std::strtoull(std::getenv("KELVARA_SEARCH_DISK_GIB"), nullptr, 10)
           : 16) *
      kGiB;
  const CountingDisk disk(size);
  DiskSearchObserver never_stopped;
  const std::vector<platform::PartitionSpan> partitions = {{1, kMiB, size / 2},
                                                           {2, kMiB + size / 2, size / 4}};
  (void)SearchDiskForVolumes(disk, never_stopped, partitions);
  constexpr std::uint64_t kOldLayoutReads = 40000;
  std::printf("[ figures ] %llu GiB disk: %llu reads (%.3f a MiB)\n",
              static_cast<unsigned long long>(size / kGiB),
              static_cast<unsigned long long>(disk.Reads()),
              static_cast<double>(disk.Reads()) / static_cast<double>(size / kMiB));
  EXPECT_LE(disk.Reads(), 2 * (size / kMiB) + 3 * (size / kCylinder) + 1 + kOldLayoutReads);
}

TEST(LostVolumeSearch, StopEndsTheSearchWithWhatWasFound) {
  DiskImageBuilder disk(65 * kMiBSectors);  // two windows of reads: 64 MiB and the rest
  Put(disk, {kMiBSectors, 15 * kMiBSectors});
  Put(disk, {64 * kMiBSectors, kMiBSectors});
  MemorySource source(disk.Image());
  EXPECT_EQ(Search(source).size(), 2U);
  source.ClearLog();
  Stopper stopper(1);  // stops before the second window
  const DiskSearchResult result = SearchDiskForVolumes(source, stopper);
  EXPECT_TRUE(result.Stopped);
  ASSERT_EQ(result.Volumes.size(), 1U);
  EXPECT_EQ(result.Volumes[0].Offset, kMiB);
  EXPECT_EQ(stopper.percents_, (std::vector<int>{98}));
  for (const MemorySource::Read& read : source.Reads()) {
    EXPECT_LT(read.Offset, 64 * kMiB);
  }
}

// The disk as an image file, as a user names it.
class AppendTest : public ::testing::Test {
 protected:
  std::string WriteDisk(const DiskImageBuilder& disk) {
    const std::string path = folder_ / "disk.img";
    testing::WriteFile(path, disk.Image());
    return path;
  }

  testing::TempFolder folder_;
};

TEST_F(AppendTest, OldVolumeListedAfterTodaysWithItsPlaceAndOnlyOnce) {
  DiskImageBuilder disk(kDiskSectors);
  disk.Gpt({{0, 16 * kMiBSectors, kDiskSectors - 34}});
  Put(disk, {kMiBSectors, 15 * kMiBSectors});
  Put(disk, {16 * kMiBSectors, kDiskSectors - 34 - 16 * kMiBSectors});  // today's volume
  const std::string path = WriteDisk(disk);

  platform::DriveTable table = platform::DriveTableOfSources({path});
  ASSERT_EQ(table.Entries().size(), 1U);
  EXPECT_EQ(DisksToSearch({path}), std::vector<std::string>{path});
  DiskSearchObserver observer;
  EXPECT_TRUE(AppendLostVolumes(table, DisksToSearch({path}), observer));

  const std::vector<DriveBoxItem> items = FillDriveBox(table);
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].SourcePath, path + "#1");
  EXPECT_EQ(items[0].Note, "");
  EXPECT_EQ(items[1].Drive, "D:");
  EXPECT_EQ(items[1].SourcePath, path + "@1048576");
  EXPECT_EQ(items[1].Note,
            "old NTFS volume at byte 1048576 (1 MiB), 15 MiB, no longer in the partition table");

  ScanSession session;
  session.Drives = &table;
  EXPECT_EQ(DriveBoxChange(session, "D:")[0], "DriveSize=15 Mb");
  EXPECT_EQ(session.Geometry.SectorCount, 15 * 2048 - 1);
}

TEST_F(AppendTest, OverwrittenBootSectorIsReadFromTheBackup) {
  DiskImageBuilder disk(kDiskSectors);
  // A new partition of another file system starts where the old volume did,
  // and its first sector no longer holds the boot sector.
  disk.Mbr({{0x0C, kMiBSectors, 8 * kMiBSectors}});
  Put(disk, {kMiBSectors, 15 * kMiBSectors, 512, false, true});
  const std::string path = WriteDisk(disk);

  platform::DriveTable table = platform::DriveTableOfSources({path});
  EXPECT_TRUE(table.Entries().empty());
  DiskSearchObserver observer;
  EXPECT_TRUE(AppendLostVolumes(table, DisksToSearch({path}), observer));
  ASSERT_EQ(table.Entries().size(), 1U);
  EXPECT_EQ(table.Entries()[0].Note,
            "old NTFS volume at byte 1048576 (1 MiB), 15 MiB, where partition 1 now begins; its "
            "boot sector was overwritten and is read from the backup at its end");
  const platform::VolumeSource& volume = *table.Entries()[0].Source;
  EXPECT_TRUE(platform::HasNtfsOemId(volume));
  ScanSession session;
  session.Drives = &table;
  session.SelectedDrive = "C:";
  EXPECT_TRUE(ProbeBootSector(session));
  EXPECT_EQ(session.Geometry.MFTStart.Value(), 4);
  // Only the first sector is taken from the backup.
  std::vector<std::uint8_t> second(512, 0xFF);
  EXPECT_TRUE(volume.ReadAt(512, second));
  EXPECT_EQ(second, std::vector<std::uint8_t>(512, 0));
}

// A partition image whose first sector now holds something else is listed as
// today's volume through its backup boot sector; the search must not list it
// a second time as an old volume at byte 0.
TEST_F(AppendTest, ImageWithoutTableWhoseFirstSectorWasOverwrittenIsListedOnce) {
  DiskImageBuilder disk(4 * kMiBSectors);
  Put(disk, {0, 4 * kMiBSectors, 512, false, true});
  const std::string path = WriteDisk(disk);
  platform::DriveTable table = platform::DriveTableOfSources({path});
  DiskSearchObserver observer;
  EXPECT_TRUE(AppendLostVolumes(table, DisksToSearch({path}), observer));
  ASSERT_EQ(table.Entries().size(), 1U);
  EXPECT_EQ(table.Entries()[0].Source->DisplayPath(), path);
  EXPECT_EQ(table.Entries()[0].Note, "");
}

// Records the disks the search begins and the ones it skips.
class DiskLog : public DiskSearchObserver {
 public:
  void DiskStarted(const std::string& path) override { lines.push_back("searched " + path); }
  void DiskSkipped(const std::string& path, const std::string& reason) override {
    lines.push_back("skipped " + path + ": " + reason);
  }
  std::vector<std::string> lines;
};

TEST_F(AppendTest, DiskThatCannotBeOpenedIsNamedAndSkippedAndEachDiskSearchedOnce) {
  DiskImageBuilder disk(kDiskSectors);
  disk.Gpt({{0, 16 * kMiBSectors, kDiskSectors - 34}});
  Put(disk, {kMiBSectors, 15 * kMiBSectors});
  const std::string path = WriteDisk(disk);
  // The same disk through a link, as /dev/disk/by-id names a device.
  const std::string link = folder_ / "by-id";
  std::filesystem::create_symlink(path, link);
  EXPECT_EQ(DisksToSearch({path, link, path}), std::vector<std::string>{path});

  // A disk that went away (or may not be read) between listing and search.
  const std::string gone = folder_ / "gone";
  platform::DriveTable table;
  DiskLog log;
  EXPECT_TRUE(AppendLostVolumes(table, {gone, path}, log));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"skipped " + gone + ": no such file or device",
                                                 "searched " + path}));
  ASSERT_EQ(table.Entries().size(), 1U);
  EXPECT_EQ(table.Entries()[0].Source->DisplayPath(), path + "@1048576");
}

// Stops the search at its stop_at-th question after the first disk began
// (0: never), and logs each disk begun and each one not searched to its end.
class StopAfter : public DiskLog {
 public:
  explicit StopAfter(int stop_at) : stop_at_(stop_at) {}
  bool StopRequested() override { return started_ && ++asked_ == stop_at_; }
  void DiskStarted(const std::string& path) override {
    started_ = true;
    DiskLog::DiskStarted(path);
  }
  void DiskNotSearched(const std::string& path, SearchCut cut) override {
    lines.push_back(path + ": " + NotSearchedText(cut));
  }
  int asked_ = 0;

 private:
  int stop_at_;
  bool started_ = false;
};

TEST_F(AppendTest, StoppedSearchTellsTheDisksItDidNotSearchToTheirEnd) {
  std::vector<std::string> disks;
  for (const char* name : {"a.img", "b.img", "c.img"}) {
    DiskImageBuilder disk(kDiskSectors);
    disk.Gpt({{0, 16 * kMiBSectors, kDiskSectors - 34}});
    Put(disk, {kMiBSectors, 15 * kMiBSectors});
    disks.push_back(folder_ / name);
    testing::WriteFile(disks.back(), disk.Image());
  }
  // The questions one whole search of the first disk asks.
  StopAfter counter(0);
  platform::DriveTable whole;
  EXPECT_TRUE(AppendLostVolumes(whole, {disks[0]}, counter));
  ASSERT_EQ(whole.Entries().size(), 1U);
  const int per_disk = counter.asked_;
  ASSERT_GT(per_disk, 0);

  // Stopped right after the first disk: its volume is listed, the others
  // were never reached.
  StopAfter after_first(per_disk + 1);
  platform::DriveTable table;
  EXPECT_FALSE(AppendLostVolumes(table, disks, after_first));
  EXPECT_EQ(after_first.lines,
            (std::vector<std::string>{"searched " + disks[0],
                                      disks[1] + ": not searched: the search was stopped",
                                      disks[2] + ": not searched: the search was stopped"}));
  ASSERT_EQ(table.Entries().size(), 1U);
  EXPECT_EQ(table.Entries()[0].Source->DisplayPath(), disks[0] + "@1048576");

  // Stopped inside the first disk: it was searched only in part.
  StopAfter inside_first(1);
  platform::DriveTable cut;
  EXPECT_FALSE(AppendLostVolumes(cut, disks, inside_first));
  EXPECT_EQ(inside_first.lines,
            (std::vector<std::string>{
                "searched " + disks[0],
                disks[0] + ": searched only in part: the search was stopped before its end",
                disks[1] + ": not searched: the search was stopped",
                disks[2] + ": not searched: the search was stopped"}));
}

TEST_F(AppendTest, FullDriveTableTellsTheVolumesAndDisksItCouldNotList) {
  // Two disks of two old volumes each, and a table with one letter left:
  // the first volume takes it, and neither the second volume nor the second
  // disk may pass for "no volume there".
  std::vector<std::string> disks;
  for (const char* name : {"a.img", "b.img"}) {
    DiskImageBuilder disk(kDiskSectors);
    Put(disk, {kMiBSectors, 7 * kMiBSectors});
    Put(disk, {8 * kMiBSectors, 7 * kMiBSectors});
    disks.push_back(folder_ / name);
    testing::WriteFile(disks.back(), disk.Image());
  }
  platform::DriveTable table;
  while (table.Entries().size() < 23) {  // C: to Y:
    ASSERT_TRUE(table.Add(platform::MakeFileSource({disks[1], 0, 0, 0})));
  }
  StopAfter never(0);
  EXPECT_TRUE(AppendLostVolumes(table, disks, never));
  ASSERT_EQ(table.Entries().size(), 24U);
  EXPECT_EQ(table.Entries().back().Source->DisplayPath(), disks[0] + "@1048576");
  EXPECT_EQ(never.lines,
            (std::vector<std::string>{
                "searched " + disks[0],
                disks[0] +
                    ": not every volume found is listed: every drive letter from C: to Z: is taken",
                disks[1] + ": not searched: every drive letter from C: to Z: is taken"}));
}

TEST_F(AppendTest, PartitionImagesAndNtfsAtTheStartAreNotSearched) {
  DiskImageBuilder disk(4 * kMiBSectors);
  Put(disk, {0, 4 * kMiBSectors});
  const std::string path = WriteDisk(disk);
  EXPECT_TRUE(DisksToSearch({path, folder_ / "missing.img"}).empty());
}

}  // namespace
}  // namespace kelvara::engine
