#include "engine/scan/boot_sector.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "engine/scan/drive_info.h"
#include "engine/volume/volume_reader.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/ntfs_image_builder.h"

namespace kelvara::engine {
namespace {

using testing::MemorySource;
using testing::NtfsImageBuilder;

// A session whose drive C: is the given image.
class ProbeTest : public ::testing::Test {
 protected:
  // Makes a new source each time, so SetSize, RefuseSector and the read log start afresh and must
  // be used after this call. The session is not cleared: on a second call in one test it still
  // holds the earlier probe's results. logical_sector is the source's own sector size, set apart
  // from the one the boot sector states.
  void Use(const NtfsImageBuilder& builder, std::uint32_t logical_sector = 512) {
    source_ = std::make_shared<MemorySource>(builder.Build(), logical_sector);
    table_ = {};
    table_.Add(source_);
    session_.Drives = &table_;
    session_.SelectedDrive = "C:";
  }

  // Shared with the drive table, so a test can still change the source and read its log once it is
  // mounted.
  std::shared_ptr<MemorySource> source_;
  // The session keeps a plain pointer to this table, so it is declared first and outlives the
  // session.
  platform::DriveTable table_;
  ScanSession session_;
};

TEST_F(ProbeTest, FillsTheGeometryFromTheBootSector) {
  Use(NtfsImageBuilder()
          .BytesPerSector(512)
          .SectorsPerClusterByte(8)
          .TotalSectors(20971519)
          .MftCluster(786432));
  // With a known size the stated sector count would be held against what the image contains and
  // could be cut.
  source_->SetSize(std::nullopt);  // a device whose size cannot be told
  ASSERT_TRUE(ProbeBootSector(session_));
  const VolumeGeometry& g = session_.Geometry;
  EXPECT_EQ(g.BytesPerSector, 512);
  EXPECT_EQ(g.SectorPerCluster, 8);
  EXPECT_EQ(g.BytesPerCluster, 4096);
  EXPECT_EQ(g.SectorCount, 20971519);
  // 20971519 / 8 is 2621439.875; the incomplete cluster at the end is not counted.
  EXPECT_EQ(g.ClusterCount, 2621439);
  EXPECT_EQ(g.MFTStart.Value(), 786432);
  EXPECT_EQ(g.BytesPerRecord, 1024);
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
  EXPECT_EQ(session_.Geometry.BytesPerRecord, 1024);
  std::vector<std::size_t> sizes;
  for (const auto& read : source_->Reads()) {
    EXPECT_EQ(read.Offset, 0u);
    sizes.push_back(read.Size);
  }
  // The sizes tried grow by 512 bytes until one is accepted, here the eighth, a whole sector of
  // this source.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 1024, 1536, 2048, 2560, 3072, 3584, 4096}));
}

// A first sector that cannot be read (a bad sector) is tried at the eight
// sizes, then the volume's last sector is; without a backup the probe fails
// saying the sector is unreadable and why, never that access was denied.
TEST_F(ProbeTest, UnreadableSectorZeroIsUnreadableNotDenied) {
  Use(NtfsImageBuilder());
  source_->RefuseSector(0);
  EXPECT_FALSE(ProbeBootSector(session_));
  EXPECT_TRUE(session_.BootSectorUnread);
  EXPECT_EQ(session_.BootSectorReadError, EIO);
  EXPECT_NE(session_.GeometryRefusal.find(
                "the volume's first sector cannot be read (Input/output error), and its last "
                "sector holds no readable NTFS backup boot sector"),
            std::string::npos)
      << session_.GeometryRefusal;
  EXPECT_EQ(DriveBoxChange(session_, "C:"),
            std::vector<std::string>{"Boot sector C: unreadable! (Input/output error)"});
}

// A source the system refuses is denied after the eight sizes, with no
// further read.
TEST_F(ProbeTest, RefusedSourceIsDeniedAfterEightSizes) {
  Use(NtfsImageBuilder());
  source_->FailOpen(true);
  EXPECT_FALSE(ProbeBootSector(session_));
  EXPECT_EQ(source_->Opens(), 8);
  EXPECT_EQ(session_.Geometry.BytesPerSector, 4096);  // the last size tried
  EXPECT_TRUE(session_.GeometryRefusal.empty());
  EXPECT_EQ(DriveBoxChange(session_, "C:"),
            std::vector<std::string>{"Access to boot sector C: denied!"});
}

// A volume with its boot sector in sector 0 and its backup in the last one.
struct BackupCase {
  const char* Name;
  NtfsImageBuilder First;  // what sector 0 holds
  bool RefuseFirst;        // sector 0 cannot be read at all
  const char* Note;        // the start of what the user is told
};

class ProbeBackup : public ProbeTest, public ::testing::WithParamInterface<BackupCase> {};

// Any failure of sector 0 (unreadable, damaged) falls back on a whole backup
// boot sector, and the note says so.
TEST_P(ProbeBackup, ReadsTheVolumeFromItsBackupBootSector) {
  constexpr std::uint64_t kSectors = 8192;
  std::vector<std::uint8_t> image(kSectors * 512, 0);
  const std::vector<std::uint8_t> boot = NtfsImageBuilder()
                                             .SectorsPerClusterByte(1)
                                             .TotalSectors(kSectors - 1)
                                             .MftCluster(4)
                                             .BootSector();
  const std::vector<std::uint8_t> first = GetParam().First.BootSector();
  std::copy(first.begin(), first.end(), image.begin());
  std::copy(boot.begin(), boot.end(), image.end() - 512);
  source_ = std::make_shared<MemorySource>(image, 512);
  if (GetParam().RefuseFirst) {
    source_->RefuseSector(0);
  }
  table_ = {};
  table_.Add(source_);
  session_.Drives = &table_;
  session_.SelectedDrive = "C:";
  ASSERT_TRUE(ProbeBootSector(session_)) << session_.GeometryRefusal;
  EXPECT_EQ(session_.Origin, GeometryOrigin::BackupBootSector);
  EXPECT_EQ(session_.BootSectorUnread, GetParam().RefuseFirst);
  EXPECT_EQ(session_.Geometry.SectorCount, static_cast<std::int64_t>(kSectors - 1));
  EXPECT_EQ(session_.Geometry.MFTStart.Value(), 4);
  EXPECT_EQ(session_.GeometryNote.rfind(GetParam().Note, 0), 0u) << session_.GeometryNote;
  EXPECT_NE(session_.GeometryNote.find("backup boot sector"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeBackup,
    ::testing::Values(
        BackupCase{"UnreadableFirstSector", NtfsImageBuilder(), true,
                   "The volume's first sector cannot be read (Input/output error); read with "
                   "the NTFS volume found in its backup boot sector: 512 B clusters"},
        BackupCase{"DamagedNtfsBootSector",
                   NtfsImageBuilder().SectorsPerClusterByte(1).TotalSectors(8191).MftCluster(0),
                   false,
                   "The volume's boot sector is damaged (the boot sector states no MFT cluster "
                   "(0)); read with its backup boot sector"}),
    [](const auto& row) { return std::string(row.param.Name); });

struct RefusalCase {
  const char* Name;
  NtfsImageBuilder Boot;
  // Compared as a whole with GeometryRefusal, so any change to the probe's wording has to be made
  // here too.
  const char* Reason;
};

// ProbeTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProbeRefusal : public ProbeTest, public ::testing::WithParamInterface<RefusalCase> {};

// A geometry that cannot be is refused with its reason, and nothing but the
// boot sector is read.
TEST_P(ProbeRefusal, SaysWhyBeforeAnyOtherRead) {
  Use(GetParam().Boot);
  // Without a size the refusal has to come from the boot sector's own numbers, not from a
  // comparison with the source.
  source_->SetSize(std::nullopt);
  EXPECT_FALSE(ProbeBootSector(session_));
  EXPECT_EQ(session_.GeometryRefusal, GetParam().Reason);
  // Several reads are allowed, since the probe may try more than one size, but each must start at
  // byte 0.
  for (const auto& read : source_->Reads()) {
    EXPECT_EQ(read.Offset, 0u);
  }
}

// The messages print bytes unsigned, so 0xF3 appears as 243. ClusterOf16MiB has a byte that
// decodes well, but 4096 sectors of 4096 bytes make 16777216. 0xE2 is -30, so records of 2^30
// bytes. 2^55 sectors of 512 bytes are 2^64 bytes, more than a signed 64-bit offset reaches. 80000
// sectors at 8 to a cluster make 10000 clusters, numbered 0 to 9999, so cluster 10000 is the first
// one refused. 0xFFFFFFFFFFFFFFF0 is taken as signed, hence -16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeRefusal,
    ::testing::Values(
        RefusalCase{"MftClusterZero", NtfsImageBuilder().MftCluster(0),
                    "the boot sector states no MFT cluster (0)"},
        RefusalCase{"BytesPerSector128", NtfsImageBuilder().BytesPerSector(128),
                    "the boot sector states 128 bytes per sector; NTFS sectors are a power of two "
                    "from 256 to 4096 bytes"},
        RefusalCase{"BytesPerSectorZero", NtfsImageBuilder().BytesPerSector(0),
                    "the boot sector states 0 bytes per sector; NTFS sectors are a power of two "
                    "from 256 to 4096 bytes"},
        RefusalCase{"BytesPerSector65023", NtfsImageBuilder().BytesPerSector(65023),
                    "the boot sector states 65023 bytes per sector; NTFS sectors are a power of "
                    "two from 256 to 4096 bytes"},
        RefusalCase{"BytesPerSector8192", NtfsImageBuilder().BytesPerSector(8192),
                    "the boot sector states 8192 bytes per sector; NTFS sectors are a power of "
                    "two from 256 to 4096 bytes"},
        RefusalCase{"BytesPerSector1536", NtfsImageBuilder().BytesPerSector(1536),
                    "the boot sector states 1536 bytes per sector; NTFS sectors are a power of "
                    "two from 256 to 4096 bytes"},
        RefusalCase{"SectorsPerClusterZero", NtfsImageBuilder().SectorsPerClusterByte(0),
                    "the boot sector's sectors-per-cluster byte 0 gives no cluster size"},
        RefusalCase{"ClusterBeyondTwoMiBByte", NtfsImageBuilder().SectorsPerClusterByte(0xF3),
                    "the boot sector's sectors-per-cluster byte 243 gives no cluster size"},
        RefusalCase{"ClusterOf16MiB",
                    NtfsImageBuilder().BytesPerSector(4096).SectorsPerClusterByte(0xF4),
                    "the boot sector states clusters of 16777216 bytes; NTFS clusters are at "
                    "most 2 MiB"},
        RefusalCase{"RecordByteZero", NtfsImageBuilder().ClustersPerMftRecordByte(0),
                    "the boot sector's clusters-per-record byte 0 gives no record size; NTFS "
                    "records are 1, 2 or 4 KiB"},
        RefusalCase{"RecordsOf512Bytes", NtfsImageBuilder().ClustersPerMftRecordByte(0xF7),
                    "the boot sector's clusters-per-record byte 247 gives records of 512 bytes; "
                    "NTFS records are 1, 2 or 4 KiB"},
        RefusalCase{"RecordsOf64KiB", NtfsImageBuilder().ClustersPerMftRecordByte(16),
                    "the boot sector's clusters-per-record byte 16 gives records of 65536 "
                    "bytes; NTFS records are 1, 2 or 4 KiB"},
        RefusalCase{"RecordsOf1GiB", NtfsImageBuilder().ClustersPerMftRecordByte(0xE2),
                    "the boot sector's clusters-per-record byte 226 gives records of "
                    "1073741824 bytes; NTFS records are 1, 2 or 4 KiB"},
        RefusalCase{"RecordsOfThreeClustersOf512",
                    NtfsImageBuilder().SectorsPerClusterByte(1).ClustersPerMftRecordByte(3),
                    "the boot sector's clusters-per-record byte 3 gives records of 1536 bytes; "
                    "NTFS records are 1, 2 or 4 KiB"},
        RefusalCase{"NoSectors", NtfsImageBuilder().TotalSectors(0),
                    "the boot sector states a volume of 0 sectors"},
        RefusalCase{"BeyondEightEiB", NtfsImageBuilder().TotalSectors(std::uint64_t{1} << 55),
                    "the boot sector states 36028797018963968 sectors, more than any disk "
                    "holds"},
        // Read as 32 bits this start was -2^31, and step 1 sampled from there.
        RefusalCase{"MftPastTheVolume",
                    NtfsImageBuilder().TotalSectors(80000).MftCluster(0x80000000),
                    "the boot sector's MFT cluster 2147483648 lies past the volume's last "
                    "cluster (10000 clusters)"},
        RefusalCase{"MftAtTheClusterCount",
                    NtfsImageBuilder().TotalSectors(80000).MftCluster(10000),
                    "the boot sector's MFT cluster 10000 lies past the volume's last cluster "
                    "(10000 clusters)"},
        RefusalCase{"MftBelowZero",
                    NtfsImageBuilder().TotalSectors(80000).MftCluster(0xFFFFFFFFFFFFFFF0),
                    "the boot sector's MFT cluster -16 lies below 0"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The record size as the boot sector states it, as a power of two or as a
// cluster count.
// A very old volume under another file system: no boot sector in its first
// sector nor its last, the backup in its middle one.
TEST_F(ProbeTest, VeryOldVolumeIsReadWithTheBackupInItsMiddleSector) {
  // The image has one sector more than the volume states: 8192 against 8191.
  constexpr std::uint64_t kSectors = 8192;
  std::vector<std::uint8_t> image(kSectors * 512, 0);
  const std::vector<std::uint8_t> boot = NtfsImageBuilder()
                                             .SectorsPerClusterByte(1)
                                             .TotalSectors(kSectors - 1)
                                             .MftCluster(4)
                                             .BootSector();
  // The division comes before the multiplication so that the offset falls on a sector: 8191 / 2 is
  // 4095, times 512. Multiplying first would land half a sector further on.
  std::copy(boot.begin(), boot.end(), image.begin() + (kSectors - 1) / 2 * 512);
  // Mounted by hand because Use takes a builder, whose image carries the boot sector in sector 0,
  // and here that sector must stay zero.
  source_ = std::make_shared<MemorySource>(image, 512);
  table_ = {};
  table_.Add(source_);
  session_.Drives = &table_;
  session_.SelectedDrive = "C:";
  ASSERT_TRUE(ProbeBootSector(session_)) << session_.GeometryRefusal;
  EXPECT_EQ(session_.Origin, GeometryOrigin::BackupBootSector);
  EXPECT_EQ(session_.Geometry.SectorCount, static_cast<std::int64_t>(kSectors - 1));
  EXPECT_EQ(session_.Geometry.MFTStart.Value(), 4);
  EXPECT_NE(session_.GeometryNote.find("middle sector"), std::string::npos)
      << session_.GeometryNote;
  // A sector that only looks like one elsewhere is not taken for it.
  EXPECT_FALSE(IsMiddleBackupBootSector(boot, 512));
}

TEST_F(ProbeTest, TakesTheVolumesRecordSize) {
  struct Case {
    std::uint16_t SectorBytes;
    std::uint8_t SectorsPerCluster;
    std::uint8_t RecordByte;
    std::int64_t RecordBytes;
  };
  // Both forms of the record byte go through the whole probe: 0xF4 is 2^12 = 4096 and 0xF5 is 2^11
  // = 2048, while 2 clusters of 512 bytes make 1024 and 1 cluster of 4096 makes 4096.
  for (const Case c : {Case{4096, 1, 0xF4, 4096}, Case{512, 8, 0xF5, 2048}, Case{512, 1, 2, 1024},
                       Case{4096, 1, 1, 4096}}) {
    Use(NtfsImageBuilder()
            .BytesPerSector(c.SectorBytes)
            .SectorsPerClusterByte(c.SectorsPerCluster)
            .ClustersPerMftRecordByte(c.RecordByte)
            .TotalSectors(4000)
            .ImageSize(16 * 4096),
        c.SectorBytes);
    ASSERT_TRUE(ProbeBootSector(session_)) << session_.GeometryRefusal;
    // The braces turn the byte into an int, which prints as a number; a std::uint8_t would print
    // as a character.
    EXPECT_EQ(session_.Geometry.BytesPerRecord, c.RecordBytes) << int{c.RecordByte};
  }
}

// mkntfs formats sectors of 256 bytes too.
TEST_F(ProbeTest, TakesSectorsOf256Bytes) {
  Use(NtfsImageBuilder().BytesPerSector(256).SectorsPerClusterByte(16).TotalSectors(4000));
  ASSERT_TRUE(ProbeBootSector(session_)) << session_.GeometryRefusal;
  // The source is read in 512-byte sectors here, so this must be the size the boot sector states,
  // not the size of the read that succeeded.
  EXPECT_EQ(session_.Geometry.BytesPerSector, 256);
  EXPECT_EQ(session_.Geometry.BytesPerCluster, 4096);
}

// 2^31 sectors and more (1 TiB with 512-byte sectors) keep their number; the
// reads beyond sector 2^32 land at their true byte offset.
TEST_F(ProbeTest, VolumesBeyondTwoToThe32SectorsKeepTheirGeometry) {
  constexpr std::uint64_t kSectors = 5860533167;  // a 3 TB disk
  Use(NtfsImageBuilder().TotalSectors(kSectors).SectorsPerClusterByte(8).MftCluster(786432));
  source_->SetSize(std::nullopt);  // a device whose size cannot be told
  ASSERT_TRUE(ProbeBootSector(session_)) << session_.GeometryRefusal;
  EXPECT_EQ(session_.Geometry.SectorCount, 5860533167);
  // 5860533167 / 8 is 732566645.875, rounded down.
  EXPECT_EQ(session_.Geometry.ClusterCount, 732566645);
  EXPECT_EQ(session_.Geometry.MFTStart.Value(), 786432);
  EXPECT_TRUE(session_.GeometryNote.empty());
  // Drops the probe's own reads, so that the count below covers just the two calls that follow.
  source_->ClearLog();
  std::vector<std::uint8_t> buffer(512);
  (void)ReadSectors(session_, SectorNumber(kSectors - 1), buffer.data(), 512);
  (void)ReadSectors(session_, SectorNumber(kSectors + 1), buffer.data(), 512);
  // Only the volume's last sector may reach the source; the request two sectors further lies past
  // the volume and must leave no read in the log.
  ASSERT_EQ(source_->Reads().size(), 1u);
  EXPECT_EQ(source_->Reads()[0].Offset, (kSectors - 1) * 512);
}

// An image that holds fewer sectors than its boot sector states: the
// geometry is cut to what the source holds, and the note says so.
TEST_F(ProbeTest, AVolumeLargerThanItsSourceIsCutToTheSource) {
  Use(NtfsImageBuilder().TotalSectors(2147483648u).SectorsPerClusterByte(8).ImageSize(64 * 4096));
  ASSERT_TRUE(ProbeBootSector(session_)) << session_.GeometryRefusal;
  // 64 * 4096 bytes are 262144, or 512 sectors of 512 bytes, and at 8 sectors to a cluster that
  // leaves 64 clusters.
  EXPECT_EQ(session_.Geometry.SectorCount, 512);
  EXPECT_EQ(session_.Geometry.ClusterCount, 64);
  EXPECT_EQ(session_.GeometryNote,
            "The boot sector states 2147483648 sectors, but the source holds only 512: the scan "
            "reads those 512");

  // Once the MFT start lies beyond what the source holds, nothing can be found.
  Use(NtfsImageBuilder().TotalSectors(2147483648u).MftCluster(100).ImageSize(64 * 4096));
  // Cluster 100 is well within the 268435456 clusters the boot sector states, so the refusal names
  // the end of the source, not the volume's last cluster.
  EXPECT_FALSE(ProbeBootSector(session_));
  EXPECT_EQ(session_.GeometryRefusal,
            "the boot sector's MFT cluster 100 lies past the end of the source (64 clusters)");
}

// Clusters of 2 MiB: the sectors-per-cluster byte 0xF4 means 2^12 sectors.
// Read as the plain number 244, cluster 1 would start at sector 244 instead
// of sector 4096, and every later read would land in the wrong place.
TEST_F(ProbeTest, LargeClustersAreReadWhereTheyLie) {
  constexpr std::uint64_t kTwoMiB = 2 * 1024 * 1024;
  const std::vector<std::uint8_t> marker(512, 0x5A);
  NtfsImageBuilder builder;
  // 3 * 4096 - 1 sectors fill two clusters and fall one sector short of a third, hence the
  // ClusterCount of 2 below, though the image has room for three.
  builder.SectorsPerClusterByte(0xF4)
      .TotalSectors(3 * 4096 - 1)
      .MftCluster(1)
      .ImageSize(3 * kTwoMiB);
  builder.PutCluster(1, marker);
  // Checks the builder first, so that a mismatch further down points to the geometry or the read,
  // not to a misplaced marker.
  ASSERT_EQ(builder.ClusterOffset(1), kTwoMiB);
  Use(builder);

  ASSERT_TRUE(ProbeBootSector(session_));
  const VolumeGeometry& g = session_.Geometry;
  EXPECT_EQ(g.SectorPerCluster, 4096);
  EXPECT_EQ(g.BytesPerCluster, 2097152);
  EXPECT_EQ(g.ClusterCount, 2);

  std::vector<std::uint8_t> buffer(512);
  // Takes the path later reads take: cluster 1 becomes sector 4096, which is byte 2097152, where
  // the marker lies. The buffer starts as zeros, so a read that filled nothing would not match.
  ASSERT_TRUE(ReadSectors(session_, ClusterToSector(session_, g.MFTStart), buffer.data(), 512));
  EXPECT_EQ(buffer, marker);
}

}  // namespace
}  // namespace kelvara::engine
