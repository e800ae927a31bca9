/*
 * Checks what a user is told about a drive: the lines shown when one is selected, the items of the
 * drive box and the wording and rounding of sizes. The drive tests put in-memory NTFS images in a
 * table, select one by letter through DriveBoxChange, then compare both the lines returned and
 * what the call left in the session. Letters follow the order of adding, from C: on, so the order
 * of the Add calls decides which image a letter means. The size functions are tested on plain
 * numbers, without a table.
 */
#include "engine/scan/drive_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/ntfs_image_builder.h"

namespace kelvara::engine {
namespace {

using testing::MemorySource;
using testing::NtfsImageBuilder;
using Lines = std::vector<std::string>;

class DriveInfoTest : public ::testing::Test {
 protected:
  DriveInfoTest() { session_.Drives = &table_; }

  // A small image standing for a device whose size cannot be told, so that
  // the geometry is shown as the boot sector states it.
  std::shared_ptr<MemorySource> Add(const NtfsImageBuilder& builder) {
    auto source = std::make_shared<MemorySource>(builder.Build());
    source->SetSize(std::nullopt);
    table_.Add(source);
    // The table and the caller share the source, so a test can still change it after it was added,
    // as the calls of SetExists, FailOpen and SetSize do.
    return source;
  }

  // Declared before session_, which points to it, so it is destroyed after the session and the
  // pointer holds for the session's whole life.
  platform::DriveTable table_;
  ScanSession session_;
};

TEST_F(DriveInfoTest, NineLinesForATenGiBVolume) {
  // One sector short of 10 GiB. 20971519 / 8 leaves 2621439 whole clusters; at 4096 bytes each
  // they make 10239.996 MiB, shown as 10240.
  Add(NtfsImageBuilder()
          .BytesPerSector(512)
          .SectorsPerClusterByte(8)
          .TotalSectors(20971519)
          .MftCluster(786432));
  EXPECT_EQ(DriveBoxChange(session_, "C:"),
            (Lines{"DriveSize=10240 Mb", "", "BytesPerSector=512", "BytesPerCluster=4096",
                   "SectorPerCluster=8", "SectorCount=20971519", "ClusterCount=2621439",
                   "MFTStart=786432", ""}));
  EXPECT_EQ(session_.SelectedDrive, "C:");
}

TEST_F(DriveInfoTest, MissingDriveIsNotFoundAndKeepsTheGeometry) {
  Add(NtfsImageBuilder());
  // A marker value: still finding 123 after the call shows that a drive not found leaves the
  // geometry alone, although SelectedDrive does change.
  session_.Geometry.MFTStart = ClusterNumber(123);
  EXPECT_EQ(DriveBoxChange(session_, "E:"), (Lines{"Drive E: not found!"}));
  EXPECT_EQ(session_.SelectedDrive, "E:");
  EXPECT_EQ(session_.Geometry.MFTStart.Value(), 123);

  auto gone = Add(NtfsImageBuilder());
  gone->SetExists(false);
  EXPECT_EQ(DriveBoxChange(session_, "D:"), (Lines{"Drive D: not found!"}));
  // Existence is asked first, so a source that is gone is never opened.
  EXPECT_EQ(gone->Opens(), 0);
}

// An MFT at cluster 0, zero sectors per cluster and a source that will not open all end in the
// same line, told apart only by the letter.
TEST_F(DriveInfoTest, FailedProbeIsAccessDenied) {
  Add(NtfsImageBuilder().MftCluster(0));
  Add(NtfsImageBuilder().SectorsPerClusterByte(0));
  Add(NtfsImageBuilder())->FailOpen(true);
  EXPECT_EQ(DriveBoxChange(session_, "C:"), (Lines{"Access to boot sector C: denied!"}));
  EXPECT_EQ(DriveBoxChange(session_, "D:"), (Lines{"Access to boot sector D: denied!"}));
  EXPECT_EQ(DriveBoxChange(session_, "E:"), (Lines{"Access to boot sector E: denied!"}));
}

// Read as 32 bits, a volume of 1200 GiB showed "DriveSize=-868352 Mb".
TEST_F(DriveInfoTest, VolumesPastTwoToThe31SectorsShowTheirSize) {
  // 1 GiB is 2^21 sectors of 512 bytes, so this is 2516582400 sectors, past the 2147483647 a
  // signed 32-bit number holds. Divided by 2048 it gives 1228800 Mb, and by 8 the cluster count.
  Add(NtfsImageBuilder()
          .TotalSectors(std::uint64_t{1200} << 21)
          .SectorsPerClusterByte(8)
          .MftCluster(786432));
  const Lines lines = DriveBoxChange(session_, "C:");
  // ASSERT rather than EXPECT: a shorter list must end the test before the lines are indexed.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "DriveSize=1228800 Mb");
  EXPECT_EQ(lines[5], "SectorCount=2516582400");
  EXPECT_EQ(lines[6], "ClusterCount=314572800");
}

// An image shorter than its boot sector states: the lines show what it
// holds, and the probe's note says what was cut.
TEST_F(DriveInfoTest, AVolumeCutToItsSourceShowsTheSizeHeld) {
  // The SetSize after Add replaces the unknown size Add gave the source. 1 MiB holds 2048 sectors,
  // far fewer than the boot sector states.
  Add(NtfsImageBuilder().TotalSectors(std::uint64_t{1200} << 21).ImageSize(1 << 20))
      ->SetSize(1 << 20);
  const Lines lines = DriveBoxChange(session_, "C:");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "DriveSize=1 Mb");
  EXPECT_EQ(lines[5], "SectorCount=2048");
  EXPECT_NE(session_.GeometryNote.find("states 2516582400 sectors"), std::string::npos);
}

TEST_F(DriveInfoTest, FillDriveBoxListsTheDrivesInLetterOrder) {
  Add(NtfsImageBuilder());
  Add(NtfsImageBuilder());
  const auto items = FillDriveBox(table_);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Drive, "C:");
  EXPECT_EQ(items[1].Drive, "D:");
  EXPECT_EQ(items[1].SourcePath, "memory");
  // Add left the size unknown, so the item is compared with what its source answers, not with a
  // number.
  EXPECT_EQ(items[1].Bytes, table_.Entries()[1].Source->Size());
  EXPECT_TRUE(FillDriveBox(platform::DriveTable{}).empty());
}

// What a screen reader says of a volume's size.
TEST(VolumeSizeText, BinaryUnitsWithAtMostOneDecimal) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kGiB = kKiB * kKiB * kKiB;
  // The last row is one byte short of 2^64, which is 16777216 TiB; rounding must reach that
  // without overflowing.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {kKiB, "1 KiB"},
      {8 * kKiB * kKiB, "8 MiB"},
      {4 * kGiB + kGiB / 2, "4.5 GiB"},
      {4 * kGiB + kGiB / 100, "4 GiB"},                 // 4.01: no decimal shown
      {kGiB * 1024 - kGiB / 50, "1 TiB"},               // 1023.98 GiB rounds up a unit
      {std::uint64_t{5000} * kGiB * 1024, "5000 TiB"},  // no unit past TiB
      {~std::uint64_t{0}, "16777216 TiB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(VolumeSizeText(bytes), text) << bytes;
  }
}

struct SizeCase {
  // Becomes part of the test's name, so it must be unique among the rows and use only letters and
  // digits.
  const char* Name;
  std::int64_t Clusters;
  std::int64_t ClusterBytes;
  std::int64_t Mb;
};

class DriveSize : public ::testing::TestWithParam<SizeCase> {};

// A tie goes to the even neighbour: 5 clusters of 512 KiB are 2.5 and give 2, while 7 are 3.5 and
// give 4. Other values go to the nearest, as 3906.25 does to 3906.
TEST_P(DriveSize, RoundsHalfToEven) {
  EXPECT_EQ(DriveSizeMb(GetParam().Clusters, GetParam().ClusterBytes), GetParam().Mb);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveSize,
                         ::testing::Values(SizeCase{"JustBelowUp", 2621439, 4096, 10240},
                                           SizeCase{"QuarterDown", 1000000, 4096, 3906},
                                           SizeCase{"HalfToEvenDown", 5, 524288, 2},  // 2.5
                                           SizeCase{"HalfToEvenUp", 7, 524288, 4},    // 3.5
                                           SizeCase{"NegativeHalf", -5, 524288, -2},  // -2.5
                                           SizeCase{"NegativeBelowHalf", -3, 4096, 0},
                                           SizeCase{"Largest32Bit", 2147483647, 2097152,
                                                    4294967294},
                                           // 2^62 bytes: the product leaves 64 bits only
                                           // just not, and no step of the sum does.
                                           SizeCase{"TwoToThe62Bytes", std::int64_t{1} << 41,
                                                    2097152, std::int64_t{1} << 42},
                                           SizeCase{"TwelveTB", 2929687500, 4096, 11444092},
                                           SizeCase{"Zero", 0, 4096, 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace kelvara::engine
