#include "engine/boot_sector.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/volume_reader.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/ntfs_image_builder.h"

namespace kelvara::engine {
namespace {

using testing::MemorySource;
using testing::NtfsImageBuilder;

struct FieldCase {
  const char* Name;
  std::uint64_t Value;
  std::int32_t Stored;
};

class EightByteField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EightByteField, ConvertsThroughThirtyTwoBitHexText) {
  std::array<std::uint8_t, 8> field{};
  for (std::size_t i = 0; i < 8; ++i) {
    field[i] = static_cast<std::uint8_t>(GetParam().Value >> (8 * i));
  }
  EXPECT_EQ(EightByteFieldTo32(field), GetParam().Stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EightByteField,
    ::testing::Values(FieldCase{"Zero", 0, 0}, FieldCase{"SmallStaysTheSame", 976773167, 976773167},
                      FieldCase{"LargestPositive", 0x7FFFFFFF, 2147483647},
                      FieldCase{"TwoToThe31WrapsNegative", 0x80000000, -2147483647 - 1},
                      FieldCase{"AllOnesIsMinusOne", 0xFFFFFFFF, -1},
                      FieldCase{"NineDigitsKeepTheLeadingEight", 0x15D50A3AF, 0x15D50A3A},
                      FieldCase{"TwoToThe32", 0x100000000, 0x10000000},
                      FieldCase{"SixteenDigits", 0xFFFFFFFFFFFFFFFF, -1},
                      FieldCase{"SixteenDigitsPositive", 0x123456789ABCDEF0, 0x12345678}),
    [](const auto& row) { return std::string(row.param.Name); });

struct ClusterByteCase {
  const char* Name;
  std::uint8_t Byte;
  std::int32_t Sectors;  // 0: no usable value
};

class SectorsPerClusterByte : public ::testing::TestWithParam<ClusterByteCase> {};

TEST_P(SectorsPerClusterByte, Decodes) {
  const auto decoded = DecodeSectorsPerCluster(GetParam().Byte);
  EXPECT_EQ(decoded.value_or(0), GetParam().Sectors);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorsPerClusterByte,
                         ::testing::Values(ClusterByteCase{"Zero", 0, 0},
                                           ClusterByteCase{"One", 1, 1},
                                           ClusterByteCase{"Eight", 8, 8},
                                           ClusterByteCase{"PlainUpTo128", 128, 128},
                                           ClusterByteCase{"NegativeOne", 0xFF, 2},
                                           ClusterByteCase{"TwoMiBOf512", 0xF4, 4096},
                                           ClusterByteCase{"TwoMiBOf4096", 0xF7, 512},
                                           ClusterByteCase{"TwoHundredFiftySixSectors", 0xF8, 256},
                                           ClusterByteCase{"BeyondTwoMiB", 0xF3, 0},
                                           ClusterByteCase{"HugeShift", 0x81, 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

// A session whose drive C: is the given image.
class ProbeTest : public ::testing::Test {
 protected:
  void Use(const NtfsImageBuilder& builder, std::uint32_t logical_sector = 512) {
    source_ = std::make_shared<MemorySource>(builder.Build(), logical_sector);
    table_ = {};
    table_.Add(source_);
    session_.Drives = &table_;
    session_.SelectedDrive = "C:";
  }

  std::shared_ptr<MemorySource> source_;
  platform::DriveTable table_;
  ScanSession session_;
};

TEST_F(ProbeTest, FillsTheGeometryFromTheBootSector) {
  Use(NtfsImageBuilder()
          .BytesPerSector(512)
          .SectorsPerClusterByte(8)
          .TotalSectors(20971519)
          .MftCluster(786432));
  ASSERT_TRUE(ProbeBootSector(session_));
  const VolumeGeometry& g = session_.Geometry;
  EXPECT_EQ(g.BytesPerSector, 512);
  EXPECT_EQ(g.SectorPerCluster, 8);
  EXPECT_EQ(g.BytesPerCluster, 4096);
  EXPECT_EQ(g.SectorCount, 20971519);
  EXPECT_EQ(g.ClusterCount, 2621439);
  EXPECT_EQ(g.MFTStart, 786432);
  // Sector 0 is read once, with the first size tried.
  ASSERT_EQ(source_->Reads().size(), 1u);
  EXPECT_EQ(source_->Reads()[0].Size, 512u);
}

TEST_F(ProbeTest, FindsTheReadSizeOfADiskWith4096ByteSectors) {
  Use(NtfsImageBuilder().BytesPerSector(4096).SectorsPerClusterByte(1).TotalSectors(1000).ImageSize(
          16 * 4096),
      4096);
  ASSERT_TRUE(ProbeBootSector(session_));
  EXPECT_EQ(session_.Geometry.BytesPerSector, 4096);
  EXPECT_EQ(session_.Geometry.BytesPerCluster, 4096);
  std::vector<std::size_t> sizes;
  for (const auto& read : source_->Reads()) {
    EXPECT_EQ(read.Offset, 0u);
    sizes.push_back(read.Size);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 1024, 1536, 2048, 2560, 3072, 3584, 4096}));
}

TEST_F(ProbeTest, UnreadableSectorZeroFailsAfterEightSizes) {
  Use(NtfsImageBuilder());
  source_->RefuseSector(0);
  EXPECT_FALSE(ProbeBootSector(session_));
  EXPECT_EQ(source_->Opens(), 8);
  EXPECT_EQ(session_.Geometry.BytesPerSector, 4096);  // the last size tried
}

struct RefusalCase {
  const char* Name;
  NtfsImageBuilder Boot;
};

class ProbeRefusal : public ProbeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProbeRefusal, FailsCleanly) {
  Use(GetParam().Boot);
  EXPECT_FALSE(ProbeBootSector(session_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeRefusal,
    ::testing::Values(
        RefusalCase{"MftClusterZero", NtfsImageBuilder().MftCluster(0)},
        RefusalCase{"BytesPerSector256", NtfsImageBuilder().BytesPerSector(256)},
        RefusalCase{"BytesPerSectorZero", NtfsImageBuilder().BytesPerSector(0)},
        RefusalCase{"SectorsPerClusterZero", NtfsImageBuilder().SectorsPerClusterByte(0)},
        RefusalCase{"ClusterBeyondTwoMiB", NtfsImageBuilder().SectorsPerClusterByte(0xF3)}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(ProbeTest, BytesPerSectorBelow512IsKeptAfterTheFailure) {
  Use(NtfsImageBuilder().BytesPerSector(256));
  EXPECT_FALSE(ProbeBootSector(session_));
  EXPECT_EQ(session_.Geometry.BytesPerSector, 256);
  EXPECT_EQ(session_.Geometry.MFTStart, 0);
}

TEST_F(ProbeTest, TwoToThe31SectorsMakeEveryLaterReadFail) {
  Use(NtfsImageBuilder().TotalSectors(2147483648u).SectorsPerClusterByte(8));
  ASSERT_TRUE(ProbeBootSector(session_));
  EXPECT_EQ(session_.Geometry.SectorCount, -2147483647 - 1);
  EXPECT_LT(session_.Geometry.ClusterCount, 0);
  source_->ClearLog();
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(ReadSectors(session_, 0, buffer.data(), 512));
  EXPECT_FALSE(ReadSectors(session_, 8, buffer.data(), 512));
  EXPECT_EQ(source_->Opens(), 0);
}

// Clusters of 2 MiB: the sectors-per-cluster byte 0xF4 means 2^12 sectors.
// Read as the plain number 244, cluster 1 would start at sector 244 instead
// of sector 4096, and every later read would land in the wrong place.
TEST_F(ProbeTest, LargeClustersAreReadWhereTheyLie) {
  constexpr std::uint64_t kTwoMiB = 2 * 1024 * 1024;
  const std::vector<std::uint8_t> marker(512, 0x5A);
  NtfsImageBuilder builder;
  builder.SectorsPerClusterByte(0xF4)
      .TotalSectors(3 * 4096 - 1)
      .MftCluster(1)
      .ImageSize(3 * kTwoMiB);
  builder.PutCluster(1, marker);
  ASSERT_EQ(builder.ClusterOffset(1), kTwoMiB);
  Use(builder);

  ASSERT_TRUE(ProbeBootSector(session_));
  const VolumeGeometry& g = session_.Geometry;
  EXPECT_EQ(g.SectorPerCluster, 4096);
  EXPECT_EQ(g.BytesPerCluster, 2097152);
  EXPECT_EQ(g.ClusterCount, 2);

  std::vector<std::uint8_t> buffer(512);
  const auto sector = static_cast<std::uint32_t>(ClusterToSector(session_, g.MFTStart));
  ASSERT_TRUE(ReadSectors(session_, sector, buffer.data(), 512));
  EXPECT_EQ(buffer, marker);
}

}  // namespace
}  // namespace kelvara::engine
