// Each found file's condition from today's allocation: the byte ranges in
// use, the share of a file's bytes in them, and a small in-memory volume
// formatted anew (its own MFT and $Bitmap) over the clusters of old files.

#include "engine/scan/file_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/allocation_ranges.h"
#include "engine/records/mft_record.h"
#include "engine/today/today_allocation.h"
#include "engine/today/volume_overlaps.h"
#include "platform/drive_table.h"
#include "tests/fixtures/disk_image_builder.h"
#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/recording_observer.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::engine {
namespace {

using testing::MemoryVolume;
using testing::MftRecordBuilder;
using testing::NtfsImageBuilder;
using testing::RecordingObserver;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kCluster = 4096;
constexpr std::int64_t kRecord = 1024;
constexpr std::int64_t kClusters = 32;

TEST(AllocationRangesTest, BytesInUseAcrossMergedRangesAndBitmaps) {
  AllocationRanges ranges;
  ranges.Add(100, 50);  // [100, 150)
  ranges.Add(140, 20);  // overlaps: [100, 160)
  ranges.Add(0, 10);
  ranges.Add(-5, 10);  // refused
  ranges.Add(20, 0);   // nothing
  // Bits 0, 2 and 8 to 15 of a bitmap of 512-byte units from byte 1000.
  const Bytes bitmap = {0x05, 0xFF};
  ranges.AddSetBits(bitmap, 0, 16, 1000, 512);
  ranges.Seal();
  struct Case {
    std::int64_t Start, Length, InUse;
  };
  for (const Case& c :
       {Case{0, 10, 10}, Case{5, 100, 10}, Case{0, 200, 70}, Case{150, 20, 10}, Case{160, 500, 0},
        Case{1000, 512, 512}, Case{1512, 512, 0}, Case{1000, 3 * 512, 1024},
        Case{1000 + 8 * 512, 8 * 512, 8 * 512}, Case{1000 + 16 * 512, 100, 0}, Case{-1, 10, 0}}) {
    EXPECT_EQ(ranges.InUseBytes(c.Start, c.Length), c.InUse) << c.Start << "+" << c.Length;
  }
  EXPECT_EQ(ranges.Count(), 5U);  // [0,10), [100,160), bit 0, bit 2, bits 8 to 15
}

// Another file system's ranges moved to the old volume's byte positions:
// a partition that starts inside the volume (shift > 0) or before it (< 0).
TEST(AllocationRangesTest, RangesMovedAndCutToTheVolume) {
  AllocationRanges other;
  other.Add(0, 100);
  other.Add(1000, 50);
  other.Add(5000, std::numeric_limits<std::int64_t>::max());  // to the 64-bit end
  other.Seal();
  struct Case {
    std::int64_t Shift, Limit;
    std::vector<std::pair<std::int64_t, std::int64_t>> InUse;  // start, bytes in use from there
  };
  for (const Case& c : {Case{200, 2000, {{200, 100}, {300, 0}, {1200, 50}, {1250, 0}}},
                        Case{-50, 2000, {{0, 50}, {50, 0}, {950, 50}, {1000, 0}}},
                        Case{-1020, 4000, {{0, 30}, {30, 0}, {3980, 20}, {3970, 20}}},
                        Case{100, 1120, {{100, 100}, {1100, 20}}}, Case{-6000, 10, {{0, 10}}}}) {
    AllocationRanges moved;
    moved.AddShifted(other, c.Shift, c.Limit);
    moved.Seal();
    for (const auto& [start, bytes] : c.InUse) {
      EXPECT_EQ(moved.InUseBytes(start, 100), bytes) << c.Shift << " at " << start;
    }
    EXPECT_EQ(moved.InUseBytes(c.Limit, 1000), 0) << c.Shift << ": nothing past the limit";
  }
  EXPECT_EQ(MoveWithin(10, 20, std::numeric_limits<std::int64_t>::max(), 500).Start, 500);
}

TEST(ConditionOfTest, ShareOfTheFileBytesInClustersInUse) {
  AllocationRanges in_use;
  in_use.Add(10 * kCluster, 2 * kCluster);  // clusters 10 and 11
  in_use.Seal();
  struct Case {
    const char* What;
    std::vector<DataRun> Runs;
    std::int64_t Size;
    FileCondition Expected;
  };
  const std::vector<Case> cases = {
      {"clear of the clusters in use",
       {{ClusterNumber(20), 4, false}},
       4 * kCluster,
       {FileState::Intact, 0}},
      {"all in use", {{ClusterNumber(10), 2, false}}, 2 * kCluster, {FileState::Overwritten, 0}},
      {"one cluster of four",
       {{ClusterNumber(11), 4, false}},
       4 * kCluster,
       {FileState::PartlyOverwritten, 25}},
      // The clusters past the file's size hold none of its bytes.
      {"slack past the size",
       {{ClusterNumber(8), 4, false}},
       2 * kCluster + 1,
       {FileState::PartlyOverwritten, 1}},
      {"a sparse run holds no cluster",
       {{ClusterNumber(0), 5, true}, {ClusterNumber(11), 1, false}},
       6 * kCluster,
       {FileState::Overwritten, 0}},
      {"only sparse", {{ClusterNumber(0), 5, true}}, 5 * kCluster, {FileState::Intact, 0}},
      {"a sliver stays partly overwritten",
       {{ClusterNumber(11), 1000, false}},
       1000 * kCluster,
       {FileState::PartlyOverwritten, 1}},
      {"nearly all stays partly overwritten",
       {{ClusterNumber(10), 2, false}, {ClusterNumber(30), 1, false}},
       2 * kCluster + 10,
       {FileState::PartlyOverwritten, 99}},
  };
  for (const Case& c : cases) {
    TMFTFile file;
    file.RunList = c.Runs;
    file.DataSize = c.Size;
    EXPECT_EQ(ConditionOf(file, kCluster, in_use), c.Expected) << c.What;
  }
  TMFTFile resident;
  resident.DataResident = true;
  EXPECT_EQ(ConditionOf(resident, kCluster, in_use).State, FileState::Intact);
  TMFTFile damaged;
  damaged.RecordDamaged = true;
  EXPECT_EQ(ConditionOf(damaged, kCluster, in_use).State, FileState::Unknown);
}

// The body (from byte 16 of the attribute) of a resident attribute holding value.
Bytes ResidentBody(const Bytes& value) {
  Bytes body(8, 0);
  demo::PutLE(body, 0, value.size(), 4);
  demo::PutLE(body, 4, 24, 2);
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

// A run list of one run of count clusters at start (both below 128).
Bytes OneRun(std::uint8_t start, std::uint8_t count) {
  return {0x11, count, start, 0x00};
}

MftRecordBuilder DataFile(std::uint32_t number, std::string_view name, std::int64_t size,
                          const Bytes& runs) {
  MftRecordBuilder record;
  record.RecordNumber(number).FileName(5, name).NonResidentData(size, runs).EndMarker();
  return record;
}

// The first 17 KiB of a FAT32 volume of total_sectors of 512 bytes and
// clusters of 4 KiB: its boot sector, two FATs of one sector at 16 KiB, whose
// entries mark clusters 2 (the root folder), 5 and 6 in use; its data area
// (cluster 2) begins at sector 34.
Bytes Fat32Start(std::uint32_t total_sectors) {
  Bytes start(34 * 512, 0);
  const std::string type = "FAT32   ";
  std::copy(type.begin(), type.end(), start.begin() + 82);
  demo::PutLE(start, 11, 512, 2);
  start[13] = 8;
  demo::PutLE(start, 14, 32, 2);  // reserved sectors: the FAT at 16 KiB
  start[16] = 2;                  // two FATs
  demo::PutLE(start, 32, total_sectors, 4);
  demo::PutLE(start, 36, 1, 4);  // one sector each
  constexpr std::size_t kFat = 32 * 512;
  demo::PutLE(start, kFat, 0x0FFFFFF8, 4);
  demo::PutLE(start, kFat + 4, 0x0FFFFFFF, 4);
  demo::PutLE(start, kFat + 8, 0x0FFFFFFF, 4);  // cluster 2: the root folder
  demo::PutLE(start, kFat + 20, 6, 4);          // a file in clusters 5 and 6
  demo::PutLE(start, kFat + 24, 0x0FFFFFFF, 4);
  return start;
}

// A volume of 32 clusters of 4 KiB formatted anew: its MFT in clusters 4 and
// 5 (records 0 to 7, all in use), its $Bitmap marking clusters 0 to 5 and
// today's file, record 7, in clusters 10 and 11. The old MFT image holds
// records of files whose clusters lie around those.
class TodayVolumeTest : public ::testing::Test {
 protected:
  TodayVolumeTest() : volume_(kClusters, 512, 8) {
    const Bytes boot = NtfsImageBuilder().TotalSectors(kClusters * 8).MftCluster(4).BootSector();
    std::copy(boot.begin(), boot.end(), volume_.Cluster(0).begin());
    mft_record_.RecordNumber(0)
        .NonResidentData(2 * kCluster, OneRun(4, 2))
        .Attribute(0xB0, ResidentBody({0xFF}))
        .EndMarker();
    bitmap_record_.RecordNumber(6).ResidentData({0x3F, 0x0C, 0x00, 0x00}).EndMarker();
    todays_file_ = DataFile(7, "new.bin", 2 * kCluster, OneRun(10, 2)).Build();
    PutRecord(0, mft_record_.Build());
    PutRecord(6, bitmap_record_.Build());
    PutRecord(7, todays_file_);

    ScanSession& session = volume_.Session();
    session.Geometry.BytesPerRecord = kRecord;
    session.Catalog.Clear();
    AddOld("overwritten.bin", DataFile(40, "overwritten.bin", 2 * kCluster, OneRun(10, 2)).Build());
    AddOld("quarter.bin", DataFile(41, "quarter.bin", 4 * kCluster, OneRun(11, 4)).Build());
    AddOld("intact.bin", DataFile(42, "intact.bin", 2 * kCluster, OneRun(20, 2)).Build());
    AddOld("resident.txt", MftRecordBuilder()
                               .RecordNumber(43)
                               .FileName(5, "resident.txt")
                               .ResidentData(Bytes(100, 7))
                               .EndMarker()
                               .Build());
    AddOld("new.bin", todays_file_);
    // An old record whose number today's file took, read before the format.
    AddOld("old7.bin", DataFile(7, "old7.bin", 2 * kCluster, OneRun(10, 2)).Build());
  }

  void PutRecord(std::int64_t number, const Bytes& record) {
    const auto at = static_cast<std::size_t>(4 * kCluster + number * kRecord);
    std::copy(record.begin(), record.end(),
              volume_.Source().Bytes().begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Appends a record to the MFT image, fixed up as the scan leaves it, and
  // catalogues it under name.
  void AddOld(const std::string& name, const Bytes& record) {
    ScanSession& session = volume_.Session();
    if (session.MFTImage.empty()) {
      session.MFTImage.assign(kRecord, 0);  // offset 0 stands for no record
    }
    const auto offset = static_cast<std::int64_t>(session.MFTImage.size());
    session.MFTImage.insert(session.MFTImage.end(), record.begin(), record.end());
    ApplyFixups(session.MFTImage, static_cast<ImagePos>(offset), kRecord);
    session.MFTImageSize = static_cast<std::int64_t>(session.MFTImage.size());
    const auto section = session.Catalog.FindOrAddSection("C:\\");
    ASSERT_TRUE(session.Catalog.AddEntry(section, name, CatalogEntry{offset, 1, {}}));
    offsets_[name] = offset;
  }

  std::string StateOf(const std::string& name) {
    return FileConditionText(volume_.Session().States.Of(offsets_.at(name)));
  }

  MemoryVolume volume_;
  MftRecordBuilder mft_record_;
  MftRecordBuilder bitmap_record_;
  Bytes todays_file_;
  std::map<std::string, std::int64_t> offsets_;
  RecordingObserver observer_;
};

TEST_F(TodayVolumeTest, EachFileFromTodaysBitmap) {
  DecideFileStates(volume_.Session(), observer_);
  EXPECT_EQ(volume_.Session().States.UnknownReason, "");
  EXPECT_EQ(StateOf("overwritten.bin"), "overwritten");
  EXPECT_EQ(StateOf("quarter.bin"), "partly overwritten 25%");
  EXPECT_EQ(StateOf("intact.bin"), "intact");
  EXPECT_EQ(StateOf("resident.txt"), "intact");
  // Today's own file lies in clusters in use: its own.
  EXPECT_EQ(StateOf("new.bin"), "intact");
  // Its record number is in use today, but the record there is another.
  EXPECT_EQ(StateOf("old7.bin"), "overwritten");
  const FileStateCounts counts = CountFileStates(volume_.Session());
  EXPECT_EQ(counts.Intact, 3);
  EXPECT_EQ(counts.Damaged, 3);
  EXPECT_EQ(counts.Unknown, 0);

  // A find.ini line without a value is no file (the list shows no row for
  // it), and one without a record does not take record 0's state.
  ScanSession& session = volume_.Session();
  const auto section = session.Catalog.FindOrAddSection("C:\\");
  session.Catalog.AppendStoredLine(section, "no value", "");
  session.Catalog.AppendStoredLine(section, "no record", "0#5#2024-05-17 14:05:00");
  session.States.Set(0, {FileState::Intact, 0});
  EXPECT_EQ(session.States.Of(0).State, FileState::Unknown);
  const FileStateCounts with_lines = CountFileStates(session);
  EXPECT_EQ(with_lines.Intact, 3);
  EXPECT_EQ(with_lines.Damaged, 3);
  EXPECT_EQ(with_lines.Unknown, 1);
}

// The fixture's old records were in use when today's MFT gave them up: a
// format. Every old file is deleted, today's own file is new.
TEST_F(TodayVolumeTest, AfterAFormatOldFilesAreDeletedAndTodaysNew) {
  DecideFileStates(volume_.Session(), observer_);
  const FileStates& states = volume_.Session().States;
  EXPECT_TRUE(states.Formatted);
  EXPECT_EQ(states.LifeOf(offsets_.at("new.bin")), FileLife::New);
  for (const char* old :
       {"overwritten.bin", "quarter.bin", "intact.bin", "resident.txt", "old7.bin"}) {
    EXPECT_EQ(states.LifeOf(offsets_.at(old)), FileLife::Deleted) << old;
  }
  const FileLifeCounts counts = CountFileLives(volume_.Session());
  EXPECT_EQ(counts.Deleted, 5);
  EXPECT_EQ(counts.New, 1);
}

// A volume in use: today's records 2 to 4 (a file in the root, a folder and
// a file in it) and a deleted record. A file in use is deleted when the folder
// above it is not one of today's live records, however its chain goes.
TEST_F(TodayVolumeTest, OnAVolumeInUseLivesFollowTodaysRecordsAndTheirFolders) {
  // The builder's parent references name sequence number 1.
  const auto record = [](std::uint32_t number, std::uint64_t parent, std::string_view name,
                         bool in_use, std::uint16_t sequence = 1) {
    return MftRecordBuilder()
        .RecordNumber(number)
        .FileName(parent, name)
        .ResidentData({1, 2})
        .EndMarker()
        .SetU16(22, in_use ? 1 : 0)
        .SetU16(16, sequence)
        .Build();
  };
  struct Case {
    const char* What;
    Bytes Folder;          // record 3, today's and in the image
    std::uint64_t Parent;  // of the file in it, record 4
    FileLife FileInFolder;
  };
  const std::vector<Case> cases = {
      {"a live folder", record(3, 5, "Docs", true), 3, FileLife::Live},
      {"a deleted folder", record(3, 5, "Docs", false), 3, FileLife::Deleted},
      {"a folder that is its own parent", record(3, 3, "Docs", true), 3, FileLife::Deleted},
      {"the folder's record in a later life", record(3, 5, "Docs", true, 2), 3, FileLife::Deleted},
      {"a parent the image holds no record of", record(3, 5, "Docs", true), 9, FileLife::Live},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScanSession& session = volume_.Session();
    session.Catalog.Clear();
    session.MFTImage.clear();
    offsets_.clear();
    const Bytes in_root = record(2, 5, "b.txt", true);
    const Bytes in_folder = record(4, c.Parent, "a.txt", true);
    const Bytes deleted = record(30, 5, "gone.txt", false);
    PutRecord(2, in_root);
    PutRecord(3, c.Folder);
    PutRecord(4, in_folder);
    AddOld("b.txt", in_root);
    AddOld("Docs", c.Folder);
    AddOld("a.txt", in_folder);
    AddOld("gone.txt", deleted);
    AddOld("new.bin", todays_file_);
    DecideFileStates(session, observer_);
    const FileStates& states = session.States;
    EXPECT_FALSE(states.Formatted);
    EXPECT_EQ(states.LifeOf(offsets_.at("b.txt")), FileLife::Live);
    EXPECT_EQ(states.LifeOf(offsets_.at("new.bin")), FileLife::Live);
    EXPECT_EQ(states.LifeOf(offsets_.at("gone.txt")), FileLife::Deleted);
    EXPECT_EQ(states.LifeOf(offsets_.at("a.txt")), c.FileInFolder);
  }
}

TEST_F(TodayVolumeTest, UnreadableAllocationLeavesEveryFileUnknownWithItsReason) {
  struct Case {
    const char* What;
    std::function<void()> Break;
    const char* Reason;
  };
  const std::vector<Case> cases = {
      {"no file system",
       [&] { std::fill(volume_.Cluster(0).begin(), volume_.Cluster(0).end(), 0); },
       "no file system"},
      {"$MFT damaged", [&] { volume_.Cluster(4)[0] = 'X'; }, "($MFT) is damaged"},
      {"$MFT of another number",
       [&] { PutRecord(0, MftRecordBuilder(mft_record_).RecordNumber(3).Build()); },
       "($MFT) is damaged"},
      {"$Bitmap damaged", [&] { PutRecord(6, Bytes(kRecord, 0)); }, "$Bitmap record is damaged"},
      {"cluster bitmap short",
       [&] {
         PutRecord(6, MftRecordBuilder().RecordNumber(6).ResidentData({0x3F}).EndMarker().Build());
       },
       "shorter than the volume"},
      {"MFT runs past the volume",
       [&] {
         PutRecord(0, MftRecordBuilder()
                          .RecordNumber(0)
                          .NonResidentData(2 * kCluster, {0x21, 0x02, 0x00, 0x10, 0x00})
                          .Attribute(0xB0, ResidentBody({0xFF}))
                          .EndMarker()
                          .Build());
       },
       "$Bitmap record could not be read"},
      {"exFAT garbage",
       [&] {
         const std::string id = "EXFAT   ";
         std::copy(id.begin(), id.end(), volume_.Cluster(0).begin() + 3);
       },
       "exFAT"},
  };
  const Bytes pristine = volume_.Source().Bytes();
  for (const Case& c : cases) {
    volume_.Source().Bytes() = pristine;
    c.Break();
    DecideFileStates(volume_.Session(), observer_);
    EXPECT_NE(volume_.Session().States.UnknownReason.find(c.Reason), std::string::npos)
        << c.What << ": " << volume_.Session().States.UnknownReason;
    EXPECT_EQ(StateOf("intact.bin"), "unknown") << c.What;
    EXPECT_EQ(CountFileStates(volume_.Session()).Unknown, 6) << c.What;
    // The records say in use: where today's NTFS could not be read that
    // tells nothing; where no NTFS is in use today, every old file is deleted.
    const FileStates& states = volume_.Session().States;
    const bool ntfs_today =
        std::string_view(c.What) != "no file system" && std::string_view(c.What) != "exFAT garbage";
    EXPECT_EQ(states.Formatted, !ntfs_today) << c.What;
    EXPECT_EQ(states.LifeOf(offsets_.at("intact.bin")),
              ntfs_today ? FileLife::Unknown : FileLife::Deleted)
        << c.What;
  }
}

TEST_F(TodayVolumeTest, StopLeavesTheFilesNotReachedUnknown) {
  volume_.Session().ScanRunning = false;
  DecideFileStates(volume_.Session(), observer_);
  EXPECT_FALSE(volume_.Session().States.UnknownReason.empty());
  EXPECT_EQ(StateOf("intact.bin"), "unknown");
}

// Today's NTFS was made smaller than the old volume: it reaches only clusters
// 0 to 15. What lies past its end is not known, so a file with any byte there
// reads unknown, while one wholly inside keeps what the bitmap says of it.
TEST_F(TodayVolumeTest, FilesPastTheEndOfASmallerFileSystemReadUnknown) {
  const Bytes boot = NtfsImageBuilder().TotalSectors(16 * 8 - 1).MftCluster(4).BootSector();
  std::copy(boot.begin(), boot.end(), volume_.Cluster(0).begin());
  AddOld("straddle.bin", DataFile(44, "straddle.bin", 4 * kCluster, OneRun(14, 4)).Build());
  DecideFileStates(volume_.Session(), observer_);
  EXPECT_EQ(volume_.Session().States.UnknownReason,
            "today's NTFS ends at 65536 bytes; the old volume is 131072 bytes");
  EXPECT_EQ(StateOf("intact.bin"), "unknown");  // clusters 20 and 21
  EXPECT_EQ(StateOf("straddle.bin"), "unknown");
  EXPECT_EQ(StateOf("overwritten.bin"), "overwritten");
  EXPECT_EQ(StateOf("quarter.bin"), "partly overwritten 25%");
  EXPECT_EQ(StateOf("resident.txt"), "intact");
  EXPECT_EQ(StateOf("new.bin"), "intact");
}

// The volume of the fixture as an old volume found at byte 64 KiB of a disk
// whose table was made anew: partition 1 of today's table lies over its
// clusters 16 to 31.
class LostVolumeOverlapTest : public TodayVolumeTest {
 protected:
  static constexpr std::uint64_t kVolumeSector = 128;
  static constexpr std::uint64_t kPartitionSector = kVolumeSector + 16 * 8;

  // Writes the disk and selects the old volume in it through source.
  void SelectOnDisk(const std::function<std::shared_ptr<platform::VolumeSource>(
                        std::shared_ptr<platform::VolumeSource>)>& wrap = nullptr) {
    testing::DiskImageBuilder disk(kPartitionSector + 256);
    disk.Mbr({{0x0C, kPartitionSector, 256}});
    disk.PutVolume(kVolumeSector, volume_.Source().Bytes());
    disk.PutVolume(kPartitionSector, partition_start_);
    Bytes image = disk.Image();
    if (wipe_first_sector_) {
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(kVolumeSector * 512), 512, 0);
    }
    const std::string path = folder_ / "disk.img";
    testing::WriteFile(path, image);
    platform::SourceLocation location{path, kVolumeSector * 512, kClusters * kCluster, 0};
    location.FoundBySearch = true;
    std::shared_ptr<platform::VolumeSource> source = platform::MakeFileSource(location);
    if (wrap) {
      source = wrap(source);
    }
    ASSERT_TRUE(table_.Add(source));
    volume_.Session().Drives = &table_;
    volume_.Session().SelectedDrive = "C:";
  }

  bool wipe_first_sector_ = false;
  // Written where partition 1 begins, over the old volume's bytes.
  Bytes partition_start_;
  testing::TempFolder folder_;
  platform::DriveTable table_;
};

TEST_F(LostVolumeOverlapTest, FilesUnderAPartitionWithoutAFileSystemReadUnknown) {
  SelectOnDisk();
  DecideFileStates(volume_.Session(), observer_);
  EXPECT_EQ(volume_.Session().States.UnknownReason,
            "partition 1 of today's table (sectors 256..511) lies over this volume, and its "
            "allocation cannot be read: no file system in use today was found at the volume's "
            "start, so what else may have written over it cannot be told");
  EXPECT_EQ(StateOf("intact.bin"), "unknown");  // clusters 20 and 21
  // Wholly before the partition: judged as before.
  EXPECT_EQ(StateOf("overwritten.bin"), "overwritten");
  EXPECT_EQ(StateOf("quarter.bin"), "partly overwritten 25%");
  EXPECT_EQ(StateOf("new.bin"), "intact");
  EXPECT_EQ(StateOf("resident.txt"), "intact");
  EXPECT_TRUE(std::any_of(observer_.log.begin(), observer_.log.end(), [](const std::string& line) {
    return line.find("partition 1 of today's table") != std::string::npos;
  }));
}

// Partition 1 holds FAT32 today (see Fat32Start): its boot sector and FATs
// over the old clusters 16 to 20, its clusters 5 and 6 over bytes 93 KiB to
// 101 KiB of the old volume. The old volume's bytes there are judged by its FAT.
TEST_F(LostVolumeOverlapTest, FilesUnderAPartitionAreJudgedByItsFileSystem) {
  partition_start_ = Fat32Start(256);
  AddOld("under fat.bin", DataFile(45, "under fat.bin", kCluster, OneRun(16, 1)).Build());
  AddOld("under data.bin", DataFile(46, "under data.bin", 2 * kCluster, OneRun(23, 2)).Build());
  AddOld("under free.bin", DataFile(47, "under free.bin", 2 * kCluster, OneRun(28, 2)).Build());
  // A file of the NTFS at the volume's start (record 7 in use there) whose
  // clusters the partition's file has taken since.
  const Bytes todays_under = DataFile(7, "todays under.bin", 2 * kCluster, OneRun(23, 2)).Build();
  PutRecord(7, todays_under);
  AddOld("todays under.bin", todays_under);
  SelectOnDisk();
  DecideFileStates(volume_.Session(), observer_);
  EXPECT_EQ(volume_.Session().States.UnknownReason, "");
  EXPECT_EQ(StateOf("under fat.bin"), "overwritten");
  EXPECT_EQ(StateOf("under data.bin"), "partly overwritten 88%");  // 7 KiB of 8
  EXPECT_EQ(StateOf("under free.bin"), "intact");
  EXPECT_EQ(StateOf("todays under.bin"), "partly overwritten 88%");
  EXPECT_EQ(StateOf("overwritten.bin"), "overwritten");
  EXPECT_EQ(CountFileStates(volume_.Session()).Unknown, 0);
}

// A volume whose first sector was overwritten reads it from its backup boot
// sector; today's file system is what overwrote it, not the old NTFS the
// backup describes.
TEST_F(LostVolumeOverlapTest, TodaysFirstSectorIsReadFromTheDiskNotFromTheBackup) {
  class BootFromBackup final : public platform::ForwardingSource {
   public:
    BootFromBackup(std::shared_ptr<platform::VolumeSource> disk, Bytes boot)
        : ForwardingSource(std::move(disk)), boot_(std::move(boot)) {}
    bool ReadAt(std::uint64_t at, std::span<std::uint8_t> buffer) const override {
      const bool read = ForwardingSource::ReadAt(at, buffer);
      for (std::uint64_t i = at; i < boot_.size() && i - at < buffer.size(); ++i) {
        buffer[i - at] = boot_[i];
      }
      return read;
    }

   private:
    Bytes boot_;
  };
  wipe_first_sector_ = true;
  const Bytes boot(volume_.Cluster(0).begin(), volume_.Cluster(0).begin() + 512);
  SelectOnDisk([&](std::shared_ptr<platform::VolumeSource> disk) {
    return std::make_shared<BootFromBackup>(std::move(disk), boot);
  });
  DecideFileStates(volume_.Session(), observer_);
  EXPECT_NE(volume_.Session().States.UnknownReason.find("no file system"), std::string::npos)
      << volume_.Session().States.UnknownReason;
  EXPECT_EQ(StateOf("overwritten.bin"), "unknown");
  EXPECT_EQ(StateOf("new.bin"), "unknown");
}

TEST(UnknownSpansTest, PartitionsOfTodayAndTheEndOfTodaysFileSystem) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  constexpr std::int64_t kVolume = 16 * kMiB;  // the old volume, at 1 MiB of its disk
  const auto at_one_mib = [](std::vector<platform::PartitionSpan> partitions) {
    return std::optional<DiskPlace>(DiskPlace{kMiB, 512, std::move(partitions), {}, {}});
  };
  const std::string half = "today's NTFS ends at 8 MiB; the old volume is 16 MiB";
  struct Case {
    const char* What;
    std::string FileSystem;
    std::int64_t TodayBytes;
    std::optional<DiskPlace> Place;
    std::vector<UnknownSpan> Expected;
  };
  const std::vector<Case> cases = {
      {"another source, today as large", "NTFS", kVolume, std::nullopt, {}},
      {"today's size not stated", "NTFS", 0, std::nullopt, {}},
      {"another source, today smaller",
       "NTFS",
       8 * kMiB,
       std::nullopt,
       {{8 * kMiB, kVolume, half}}},
      {"a partition over the second half",
       "NTFS",
       kVolume,
       at_one_mib({{2, 9 * kMiB, 32 * kMiB}}),
       {{8 * kMiB, kVolume,
         "partition 2 of today's table (sectors 18432..83967) lies over this volume", 2}}},
      {"a partition over the volume's start",
       "NTFS",
       kVolume,
       at_one_mib({{1, kMiB / 2, 4 * kMiB}}),
       {{0, 3 * kMiB + kMiB / 2,
         "partition 1 of today's table (sectors 1024..9215) lies over this volume", 1}}},
      // Today's exFAT fills 4 MiB of the 6 MiB partition that starts where the
      // volume did; past the partition no partition of today lies.
      {"today's file system in a partition at the volume's start",
       "exFAT",
       4 * kMiB,
       at_one_mib({{1, kMiB, 6 * kMiB}}),
       {{4 * kMiB, 6 * kMiB, "today's exFAT ends at 4 MiB; the old volume is 16 MiB"}}},
      {"no table today", "NTFS", 8 * kMiB, at_one_mib({}), {{8 * kMiB, kVolume, half}}},
      {"partitions clear of the volume",
       "NTFS",
       kVolume,
       at_one_mib({{1, 0, kMiB}, {2, 17 * kMiB, kMiB}}),
       {}},
  };
  for (const Case& c : cases) {
    TodayAllocation today;
    today.FileSystem = c.FileSystem;
    today.Bytes = c.TodayBytes;
    EXPECT_EQ(UnknownSpansOver(kVolume, today, c.Place), c.Expected) << c.What;
  }
}

// exFAT and FAT32 made over a volume of 64 clusters of 4 KiB: each one's
// own structures before its data area, and the clusters its bitmap or FAT
// marks, are in use; nothing else is.
TEST(OtherFileSystemsToday, ExfatBitmapAndFat32Fat) {
  struct Case {
    const char* Name;
    std::function<void(MemoryVolume&)> Make;
    std::int64_t DataStart;                  // the first byte of cluster 2
    std::vector<std::int64_t> UsedClusters;  // from cluster 2 on
    std::vector<std::int64_t> FreeClusters;
  };
  const std::vector<Case> cases = {
      {"exFAT",
       [](MemoryVolume& volume) {
         Bytes boot(512, 0);
         const std::string name = "EXFAT   ";
         std::copy(name.begin(), name.end(), boot.begin() + 3);
         demo::PutLE(boot, 80, 8, 4);   // FAT at sector 8
         demo::PutLE(boot, 84, 8, 4);   // 8 sectors long
         demo::PutLE(boot, 88, 32, 4);  // cluster heap at sector 32 (16 KiB)
         demo::PutLE(boot, 92, 60, 4);  // clusters
         demo::PutLE(boot, 96, 4, 4);   // root directory in cluster 4
         boot[108] = 9;                 // 512-byte sectors
         boot[109] = 3;                 // 8 per cluster
         std::copy(boot.begin(), boot.end(), volume.Cluster(0).begin());
         // Heap cluster n lies at volume cluster n + 2; the bitmap in cluster
         // 2 marks clusters 2 to 4 (bitmap, up-case table, root) and 10.
         volume.Cluster(4)[0] = 0x07;
         volume.Cluster(4)[1] = 0x01;
         Bytes entry(32, 0);
         entry[0] = 0x81;
         demo::PutLE(entry, 20, 2, 4);
         demo::PutLE(entry, 24, 8, 8);
         std::copy(entry.begin(), entry.end(), volume.Cluster(6).begin());
       },
       16384,
       {2, 3, 4, 10},
       {5, 9, 11, 61}},
      {"FAT32",
       [](MemoryVolume& volume) {
         const Bytes fat32 = Fat32Start(512);
         std::copy(fat32.begin(), fat32.end(), volume.Source().Bytes().begin());
       },
       34 * 512,
       {2, 5, 6},
       {3, 4, 7, 40}},
  };
  for (const Case& c : cases) {
    MemoryVolume volume(kClusters, 512, 8);
    c.Make(volume);
    RecordingObserver observer;
    const TodayAllocation today = ReadTodayAllocation(volume.Session(), observer);
    ASSERT_TRUE(today.Known) << c.Name << ": " << today.UnknownReason;
    EXPECT_EQ(today.FileSystem, c.Name);
    EXPECT_EQ(today.InUse.InUseBytes(0, c.DataStart), c.DataStart) << c.Name;
    for (const std::int64_t cluster : c.UsedClusters) {
      EXPECT_EQ(today.InUse.InUseBytes(c.DataStart + (cluster - 2) * kCluster, kCluster), kCluster)
          << c.Name << " cluster " << cluster;
    }
    for (const std::int64_t cluster : c.FreeClusters) {
      EXPECT_EQ(today.InUse.InUseBytes(c.DataStart + (cluster - 2) * kCluster, kCluster), 0)
          << c.Name << " cluster " << cluster;
    }
  }
}

// An exFAT volume of 512-byte clusters (4200 of them, so that its allocation
// bitmap takes two clusters) whose root directory and bitmap are scattered:
// the root in clusters 2 and 7, the bitmap's entry in 7; the bitmap in
// clusters 5 and 9, with cluster 6 between them full of set bits that a
// read of consecutive clusters would take for its second half.
class ExfatChainsTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kFat = 8;  // sector of the first FAT
  static constexpr std::int64_t kFatSectors = 40;
  static constexpr std::int64_t kHeap = 96;  // sector of cluster 2
  static constexpr std::int64_t kHeapClusters = 4200;
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;

  ExfatChainsTest() : volume_(4300, 512, 1) {
    Bytes boot(512, 0);
    const std::string name = "EXFAT   ";
    std::copy(name.begin(), name.end(), boot.begin() + 3);
    demo::PutLE(boot, 72, kHeap + kHeapClusters, 8);
    demo::PutLE(boot, 80, kFat, 4);
    demo::PutLE(boot, 84, kFatSectors, 4);
    demo::PutLE(boot, 88, kHeap, 4);
    demo::PutLE(boot, 92, kHeapClusters, 4);
    demo::PutLE(boot, 96, 2, 4);
    boot[108] = 9;
    boot[109] = 0;
    std::copy(boot.begin(), boot.end(), volume_.Cluster(0).begin());
    for (const auto& [cluster, next] : std::map<std::int64_t, std::uint32_t>{
             {0, 0xFFFFFFF8}, {1, kEnd}, {2, 7}, {7, kEnd}, {5, 9}, {9, kEnd}}) {
      SetFat(kFat, cluster, next);
    }
    FillWithFileEntries(2);
    FillWithFileEntries(7);
    Bytes entry(32, 0);
    entry[0] = 0x81;
    demo::PutLE(entry, 20, 5, 4);
    demo::PutLE(entry, 24, kHeapClusters / 8, 8);
    std::copy(entry.begin(), entry.end(), HeapCluster(7).begin() + 64);
    HeapCluster(7)[96] = 0;    // the end of the directory
    HeapCluster(5)[0] = 0xA9;  // clusters 2, 5, 7 and 9
    HeapCluster(9)[0] = 0x01;  // cluster 4098
    std::fill(HeapCluster(6).begin(), HeapCluster(6).end(), 0xFF);
  }

  std::span<std::uint8_t> HeapCluster(std::int64_t cluster) {
    return volume_.Cluster(kHeap + cluster - 2);
  }
  void SetFat(std::int64_t fat_sector, std::int64_t cluster, std::uint32_t next) {
    demo::PutLE(volume_.Source().Bytes(), static_cast<std::size_t>(fat_sector * 512 + cluster * 4),
                next, 4);
  }
  void FillWithFileEntries(std::int64_t cluster) {
    for (std::size_t at = 0; at < 512; at += 32) {
      HeapCluster(cluster)[at] = 0x85;
    }
  }
  // Whether the heap cluster is in use today.
  static bool Used(const TodayAllocation& today, std::int64_t cluster) {
    return today.InUse.InUseBytes((kHeap + cluster - 2) * 512, 512) == 512;
  }

  MemoryVolume volume_;
};

TEST_F(ExfatChainsTest, RootAndBitmapFollowTheirChains) {
  struct Case {
    const char* What;
    std::function<void()> Change;
    const char* Reason;  // nullptr: read
    bool Cluster4099Used = false;
  };
  const std::vector<Case> cases = {
      {"chains in the first FAT", [] {}, nullptr},
      {"the second FAT and bitmap active",
       [&] {
         auto& bytes = volume_.Source().Bytes();
         std::copy_n(bytes.begin() + kFat * 512, kFatSectors * 512,
                     bytes.begin() + (kFat + kFatSectors) * 512);
         SetFat(kFat, 2, kEnd);  // the first FAT's chains are stale
         SetFat(kFat, 5, 6);
         volume_.Cluster(0)[106] = 1;
         HeapCluster(7)[64 + 1] = 1;
       },
       nullptr},
      // As the FAT holds no chain for the bitmap, it lies in clusters 5 and 6.
      {"no chain for the bitmap", [&] { SetFat(kFat, 5, 0); }, nullptr, true},
      {"the bitmap's chain circles", [&] { SetFat(kFat, 5, 5); }, "chain is broken"},
      {"the bitmap's chain ends early", [&] { SetFat(kFat, 5, kEnd); }, "chain is broken"},
      {"the bitmap's chain leaves the heap", [&] { SetFat(kFat, 5, 5000); }, "chain is broken"},
      {"the root's chain circles without the entry",
       [&] {
         FillWithFileEntries(7);
         SetFat(kFat, 7, 2);
       },
       "not found in its root directory"},
      {"the root's chain ends before the entry", [&] { SetFat(kFat, 2, kEnd); },
       "not found in its root directory"},
  };
  const Bytes pristine = volume_.Source().Bytes();
  for (const Case& c : cases) {
    volume_.Source().Bytes() = pristine;
    c.Change();
    RecordingObserver observer;
    const TodayAllocation today = ReadTodayAllocation(volume_.Session(), observer);
    if (c.Reason != nullptr) {
      EXPECT_FALSE(today.Known) << c.What;
      EXPECT_NE(today.UnknownReason.find(c.Reason), std::string::npos)
          << c.What << ": " << today.UnknownReason;
      continue;
    }
    ASSERT_TRUE(today.Known) << c.What << ": " << today.UnknownReason;
    EXPECT_EQ(today.Bytes, (kHeap + kHeapClusters) * 512) << c.What;
    for (const std::int64_t cluster : {2, 5, 7, 9, 4098}) {
      EXPECT_TRUE(Used(today, cluster)) << c.What << " cluster " << cluster;
    }
    for (const std::int64_t cluster : {3, 6, 8, 4097}) {
      EXPECT_FALSE(Used(today, cluster)) << c.What << " cluster " << cluster;
    }
    EXPECT_EQ(Used(today, 4099), c.Cluster4099Used) << c.What;
  }
}

}  // namespace
}  // namespace kelvara::engine
