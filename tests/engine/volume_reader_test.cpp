/*
 * Checks sector reads, cluster conversions and read advice against an in-memory source with a
 * known fill, so the bytes returned show which sectors were read. The fixture builds a session
 * whose drive table holds that source, and its Read helper passes the session to ReadSectors with
 * a freshly marked buffer. Tests change the session's geometry or selected drive first, then
 * compare the buffer and the source's record of opens, reads and advice. That record grows over a
 * whole test, so the expected counts cover the calls made so far.
 */
#include "engine/volume/volume_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "tests/fixtures/memory_source.h"

namespace kelvara::engine {
namespace {

using testing::MemorySource;

// A volume of 64 sectors of 512 bytes, each sector filled with its number + 1,
// as drive C: of the session.
class VolumeReaderTest : public ::testing::Test {
 protected:
  // Byte i holds i / 512 + 1: byte 1536 opens sector 3 and holds 4, and sector 63 holds 64. No
  // sector holds 0 or 0xCC, so data, zeroed bytes and untouched bytes cannot be confused.
  VolumeReaderTest() {
    std::vector<std::uint8_t> bytes(64 * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
    }
    source_ = std::make_shared<MemorySource>(std::move(bytes));
    table_.Add(source_);
    // The session keeps a plain pointer to the table. table_ is declared before session_, so it is
    // destroyed after it.
    session_.Drives = &table_;
    session_.SelectedDrive = "C:";
    session_.Geometry.BytesPerSector = 512;
    session_.Geometry.SectorPerCluster = 8;
    session_.Geometry.SectorCount = 64;
  }

  // Reads into a buffer that held 0xCC before, so untouched bytes show.
  bool Read(std::int64_t sector, std::int32_t count) {
    // The 16 extra bytes form a guard behind count, and they also give a read of zero bytes a real
    // buffer. count must not be negative, as it is cast to an unsigned size.
    buffer_.assign(static_cast<std::size_t>(count) + 16, 0xCC);
    return ReadSectors(session_, SectorNumber(sector), buffer_.data(), count);
  }

  // The range is half open, [from, to), and to must not pass the end of the buffer. An empty range
  // gives true.
  bool BufferIs(std::uint8_t value, std::size_t from, std::size_t to) const {
    return std::all_of(buffer_.begin() + static_cast<std::ptrdiff_t>(from),
                       buffer_.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](std::uint8_t b) { return b == value; });
  }

  std::shared_ptr<MemorySource> source_;
  platform::DriveTable table_;
  Volume session_;
  std::vector<std::uint8_t> buffer_;
};

TEST_F(VolumeReaderTest, ReadsWholeSectorsWithOneOpenPerCall) {
  ASSERT_TRUE(Read(3, 1024));
  EXPECT_TRUE(BufferIs(4, 0, 512));
  EXPECT_TRUE(BufferIs(5, 512, 1024));
  EXPECT_TRUE(BufferIs(0xCC, 1024, 1040));  // nothing past count is written
  ASSERT_TRUE(Read(0, 512));
  // Two calls gave two opens and two reads: the 1024 bytes from sector 3 went to the source as one
  // request at byte 1536, not as one request per sector.
  EXPECT_EQ(source_->Opens(), 2);
  ASSERT_EQ(source_->Reads().size(), 2u);
  EXPECT_EQ(source_->Reads()[0].Offset, 3u * 512);
  EXPECT_EQ(source_->Reads()[0].Size, 1024u);
}

// Opens and Succeeds are separate because a sector may pass the bound and still fail at the
// source, as sector 64 does here.
struct BoundCase {
  const char* Name;
  std::int32_t SectorCount;
  std::uint32_t Sector;
  bool Opens;
  bool Succeeds;
};

class ReadSectorsBound : public VolumeReaderTest,
                         public ::testing::WithParamInterface<BoundCase> {};

// The open count tells the two kinds of failure apart: 0 means the bound refused the sector, 1
// means the source was asked. The buffer must be zero after both.
TEST_P(ReadSectorsBound, RefusesSectorsBeyondSectorCountWithoutOpening) {
  const BoundCase& c = GetParam();
  session_.Geometry.SectorCount = c.SectorCount;
  EXPECT_EQ(Read(c.Sector, 512), c.Succeeds);
  EXPECT_EQ(source_->Opens(), c.Opens ? 1 : 0);
  if (!c.Succeeds) {
    EXPECT_TRUE(BufferIs(0, 0, 512));
  }
}

// The bound refuses a sector greater than SectorCount, so a count of 0 still lets sector 0
// through. A negative count refuses even sector 0. 0xFFFFFFFF becomes 4294967295 in Read's 64-bit
// parameter, not -1, so it is refused for being too high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSectorsBound,
    ::testing::Values(
        // The volume has sectors 0 to 63; SectorCount 64 lets sector 64 reach the source.
        BoundCase{"LastSector", 64, 63, true, true},
        BoundCase{"EqualToSectorCountIsTried", 64, 64, true, false},
        BoundCase{"OneBeyondIsRefused", 64, 65, false, false},
        BoundCase{"BeforeAnyProbeSectorZero", 0, 0, true, true},
        BoundCase{"BeforeAnyProbeSectorOne", 0, 1, false, false},
        BoundCase{"NegativeSectorCountSectorZero", -2147483647 - 1, 0, false, false},
        BoundCase{"NegativeSectorCountSectorOne", -1, 1, false, false},
        BoundCase{"HighestSectorNumber", 2147483647, 0xFFFFFFFF, false, false}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(VolumeReaderTest, FailedReadLeavesZerosAndShortReadFails) {
  // The read covers sectors 4 and 5 and only 5 is refused, yet sector 4's half must be zero too: a
  // refused read leaves no partial data, unlike the short read at the volume's end below.
  source_->RefuseSector(5);
  EXPECT_FALSE(Read(4, 1024));
  EXPECT_TRUE(BufferIs(0, 0, 1024));

  EXPECT_FALSE(Read(1, 100));  // not a whole sector
  EXPECT_TRUE(BufferIs(0, 0, 100));

  // The last sector and one beyond the volume: only a whole read succeeds;
  // the sector that was read is kept and the tail is zero.
  EXPECT_FALSE(Read(63, 1024));
  EXPECT_TRUE(BufferIs(64, 0, 512));
  EXPECT_TRUE(BufferIs(0, 512, 1024));

  source_->FailOpen(true);
  EXPECT_FALSE(Read(0, 512));
  EXPECT_TRUE(BufferIs(0, 0, 512));
}

// Zero bytes still cost one open, so success here also says that the drive could be opened. The
// guard bytes stay 0xCC.
TEST_F(VolumeReaderTest, CountZeroSucceedsOnAnExistingVolume) {
  EXPECT_TRUE(Read(0, 0));
  EXPECT_TRUE(BufferIs(0xCC, 0, 16));
  EXPECT_EQ(source_->Opens(), 1);
}

// The table holds one source, found as C:, so D: has no entry. The caller's buffer is zeroed
// although no source was opened.
TEST_F(VolumeReaderTest, DriveNotInTheTableFails) {
  session_.SelectedDrive = "D:";
  EXPECT_FALSE(Read(0, 512));
  EXPECT_TRUE(BufferIs(0, 0, 512));
  EXPECT_EQ(source_->Opens(), 0);
}

TEST_F(VolumeReaderTest, SelectedDriveIsLookedUpOnEveryCall) {
  // The second source added is found as D:. Its single sector of 0x77 differs from the 1 in sector
  // 0 of C:, so the byte read names the drive that served it.
  auto other = std::make_shared<MemorySource>(std::vector<std::uint8_t>(512, 0x77));
  table_.Add(other);
  ASSERT_TRUE(Read(0, 512));
  EXPECT_TRUE(BufferIs(1, 0, 512));
  session_.SelectedDrive = "D:";
  ASSERT_TRUE(Read(0, 512));
  EXPECT_TRUE(BufferIs(0x77, 0, 512));
}

// Sector 1 lies within the SectorCount of 64, so its refusal comes from the missing sector size.
// Sector 0 starts at byte 0 whatever the size is.
TEST_F(VolumeReaderTest, NoSectorSizeYetPlacesOnlySectorZero) {
  session_.Geometry.BytesPerSector = 0;
  ASSERT_TRUE(Read(0, 512));
  EXPECT_TRUE(BufferIs(1, 0, 512));
  EXPECT_FALSE(Read(1, 512));
  EXPECT_TRUE(BufferIs(0, 0, 512));
}

struct OffsetCase {
  const char* Name;
  std::int32_t BytesPerSector;
  std::uint32_t Sector;
  std::uint64_t Offset;
};

class ReadSectorsOffset : public VolumeReaderTest,
                          public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(ReadSectorsOffset, FormsTheOffsetFromTwoHalves) {
  const OffsetCase& c = GetParam();
  session_.Geometry.BytesPerSector = c.BytesPerSector;
  // The highest 32-bit count lets all the case sectors pass the bound, so that the source records
  // the offset even though the read itself lies outside its data.
  session_.Geometry.SectorCount = 2147483647;
  (void)Read(c.Sector, 512);  // far beyond the small volume: only the offset matters
  ASSERT_EQ(source_->Reads().size(), 1u);
  EXPECT_EQ(source_->Reads()[0].Offset, c.Offset);
}

// 8388608 x 512 is exactly 2^32, the first offset that needs the high half. In the odd-size case
// the plain product 2796203 x 1536 would be 4294967808, while the halves give 4294967296, 512
// bytes lower.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSectorsOffset,
    ::testing::Values(OffsetCase{"Sector8388608Is4GiB", 512, 8388608, 4294967296},
                      OffsetCase{"JustBelow4GiB", 512, 8388607, 4294966784},
                      OffsetCase{"Beyond4GiB", 512, 20971518, 20971518ull * 512},
                      OffsetCase{"FourKiBSectors", 4096, 1048577, 1048577ull * 4096},
                      // W = 2^32 div 1536 + 1 = 2796203 sectors: the high half counts blocks
                      // of W sectors, which is not exactly sector x 1536 for this odd size.
                      OffsetCase{"OddSectorSizeFollowsTheHalves", 1536, 2796203, 4294967296}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(VolumeReaderTest, NegativeClusterFailsTheBoundTest) {
  const SectorNumber sector = ClusterToSector(session_, ClusterNumber(-2));
  EXPECT_EQ(sector.Value(), -16);
  // With the highest possible count no sector is too large, so the refusal can only come from the
  // negative sign.
  session_.Geometry.SectorCount = INT64_MAX;
  EXPECT_FALSE(Read(sector.Value(), 512));
  EXPECT_TRUE(BufferIs(0, 0, 512));
  EXPECT_EQ(source_->Opens(), 0);
}

TEST_F(VolumeReaderTest, ClusterToSectorMultipliesInSixtyFourBits) {
  session_.Geometry.SectorPerCluster = 4096;
  // The product is 8796093018112, far past 32 bits. INT64_MAX / 4096 + 1 is 2^51, and times 4096
  // that makes 2^63, one more than the type holds.
  EXPECT_EQ(ClusterToSector(session_, ClusterNumber(2147483647)).Value(), 2147483647LL * 4096);
  // A run start from a damaged record whose sector passes the 64-bit range:
  // a sector no volume has.
  EXPECT_EQ(ClusterToSector(session_, ClusterNumber(INT64_MAX / 4096 + 1)), kNoSector);
  EXPECT_EQ(ClusterToSector(session_, ClusterNumber(INT64_MIN)), kNoSector);
  session_.Geometry.SectorCount = INT64_MAX;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(ReadSectors(session_, kNoSector, buffer.data(), 512));
  EXPECT_EQ(source_->Opens(), 0);
}

// Cluster, sector and byte positions convert with a check: a cluster number
// from a damaged run gives no sector rather than a wrapped one.
TEST(DiskPosition, ConversionsStopAtThe64BitRange) {
  // An empty optional in Sector or Byte means that the conversion must give no value.
  struct Case {
    const char* Name;
    std::int64_t Cluster;
    std::int64_t SectorsPerCluster;
    std::int64_t BytesPerSector;
    std::optional<std::int64_t> Sector;
    std::optional<std::int64_t> Byte;
  };
  // INT64_MAX / 8 clusters of 8 sectors end 7 below the 64-bit limit, so the sector fits but its
  // byte, 512 times larger, does not. One cluster more makes 2^63 and the sector fails too.
  // Negative clusters convert normally: -2 gives sector -16 and byte -8192.
  const Case cases[] = {
      {"Ordinary", 100, 8, 512, 800, 409600},
      {"Beyond2To31Clusters", 2147483648, 8, 4096, 17179869184, 70368744177664},
      {"SectorFitsByteDoesNot", INT64_MAX / 8, 8, 512, INT64_MAX / 8 * 8, std::nullopt},
      {"SectorDoesNotFit", INT64_MAX / 8 + 1, 8, 512, std::nullopt, std::nullopt},
      {"NegativeClusterFromADamagedRun", -2, 8, 512, -16, -8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<SectorNumber> sector =
        FirstSectorOf(ClusterNumber(c.Cluster), c.SectorsPerCluster);
    EXPECT_EQ(sector ? std::optional<std::int64_t>(sector->Value()) : std::nullopt, c.Sector);
    const std::optional<ByteOffset> byte =
        FirstByteOf(ClusterNumber(c.Cluster), c.SectorsPerCluster, c.BytesPerSector);
    EXPECT_EQ(byte ? std::optional<std::int64_t>(byte->Value()) : std::nullopt, c.Byte);
  }
  // Plus gives an empty result when the sum would pass the 64-bit range.
  EXPECT_FALSE(ClusterNumber(INT64_MAX).Plus(1));
  EXPECT_EQ(ClusterNumber(5).Plus(3), ClusterNumber(8));
}

// The 0xCC fill proves that the refusal writes zeros. The same session and buffer then serve a
// valid read, so a refusal leaves nothing behind that blocks later calls.
TEST_F(VolumeReaderTest, TypedNegativeSectorIsRefusedWithoutARead) {
  std::vector<std::uint8_t> buffer(512, 0xCC);
  EXPECT_FALSE(ReadSectors(session_, SectorNumber(-16), buffer.data(), 512));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(source_->Opens(), 0);
  ASSERT_TRUE(ReadSectors(session_, SectorNumber(3), buffer.data(), 512));
  EXPECT_EQ(buffer[0], 4);
}

TEST_F(VolumeReaderTest, AdviceForAClusterPastThe64BitRangeIsNone) {
  session_.Geometry.SectorCount = INT64_MAX;
  AdviseClusters(session_, ClusterNumber(INT64_MAX / 4), 2);  // its first sector does not fit
  // Here the first sector, (INT64_MAX / 8 - 1) x 8, still fits and only its byte position
  // overflows, so the second conversion step is the one tested.
  AdviseClusters(session_, ClusterNumber(INT64_MAX / 8 - 1),
                 INT64_MAX);  // its first byte does not fit
  EXPECT_TRUE(source_->Advice().empty());
  AdviseClusters(session_, ClusterNumber(2), 3);
  ASSERT_EQ(source_->Advice().size(), 1u);
  // Cluster 2 starts at sector 16, which is byte 8192, and 3 clusters are 12288 bytes. The one
  // entry also shows that the two refused calls added nothing.
  EXPECT_EQ(source_->Advice()[0].Offset, 2u * 8 * 512);
  EXPECT_EQ(source_->Advice()[0].Size, 3u * 8 * 512);
}

}  // namespace
}  // namespace kelvara::engine
