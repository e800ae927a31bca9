#include "engine/scan/mft_image_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/scripted_observer.h"

namespace kelvara::engine {
namespace {

using testing::ClusterNumberAt;
using testing::MemoryVolume;
using testing::ScriptedObserver;

constexpr std::int64_t kClusterBytes = 4096;  // 8 sectors of 512 bytes

// A volume of 8000 clusters of 4096 bytes, each holding its own number.
MemoryVolume NumberedVolume(std::int32_t clusters = 8000) {
  MemoryVolume volume(clusters, 512, 8);
  volume.NumberClusters();
  return volume;
}

// The cluster whose bytes lie at image offset, or -1 when the cluster there is all zero.
std::int64_t ClusterInImage(const ScanSession& session, std::int64_t offset) {
  const std::span<const std::uint8_t> bytes(session.MFTImage.data() + offset, kClusterBytes);
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
    return -1;
  }
  return ClusterNumberAt(bytes);
}

// Expects clusters first..first+count-1 at image offsets from offset on.
void ExpectClusters(const ScanSession& session, std::int64_t offset, std::int64_t first,
                    std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    ASSERT_EQ(ClusterInImage(session, offset + i * kClusterBytes), first + i)
        << "image offset " << offset + i * kClusterBytes;
  }
}

void ExpectZero(const ScanSession& session, std::int64_t from, std::int64_t to) {
  const auto begin = session.MFTImage.begin() + from;
  const auto end = session.MFTImage.begin() + to;
  EXPECT_TRUE(std::all_of(begin, end, [](std::uint8_t b) { return b == 0; }))
      << "bytes " << from << " to " << to << " are not all zero";
}

bool Load(ScanSession& session, ScanObserver& observer) {
  (void)ComputeMFTImageSize(session, observer);
  return LoadMFTImage(session, observer);
}

TEST(LoadMFTImage, ExtentIsReadAsWholeChunksThenTheRemainder) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(5000), 300}};
  ScriptedObserver observer(session);

  EXPECT_EQ(ComputeMFTImageSize(session, observer), 1228800);
  ASSERT_TRUE(LoadMFTImage(session, observer));

  EXPECT_EQ(session.MFTImageSize, 1228800);
  ASSERT_EQ(session.MFTImage.size(), 1229824u);
  const auto& reads = volume.Source().Reads();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].Offset, 40000u * 512);
  EXPECT_EQ(reads[0].Size, 524288u);
  EXPECT_EQ(reads[1].Offset, 41024u * 512);
  EXPECT_EQ(reads[1].Size, 524288u);
  EXPECT_EQ(reads[2].Offset, 42048u * 512);
  EXPECT_EQ(reads[2].Size, 180224u);
  ExpectClusters(session, 0, 5000, 300);
  ExpectZero(session, 1228800, 1229824);
  // Chunk 0 shows 0 %, which the label already shows; chunk 1 shows 50 %.
  EXPECT_EQ(observer.PercentsOf(2), std::vector<int>{50});
}

TEST(LoadMFTImage, ExtentsLieBackToBackInListOrder) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(300), 10},
                     {ClusterNumber(100), 10},
                     {ClusterNumber(2000), 128},
                     {ClusterNumber(700), 0}};
  ScriptedObserver observer(session);

  ASSERT_TRUE(Load(session, observer));

  EXPECT_EQ(session.MFTImageSize, (10 + 10 + 128) * kClusterBytes);
  ExpectClusters(session, 0, 300, 10);
  ExpectClusters(session, 40960, 100, 10);
  ExpectClusters(session, 81920, 2000, 128);
  // Extents shorter than a chunk show no percentage of their own.
  EXPECT_TRUE(observer.PercentsOf(2).empty());
}

TEST(LoadMFTImage, SkipDuringTheSecondOfThreeExtents) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {
      {ClusterNumber(1000), 300}, {ClusterNumber(3000), 300}, {ClusterNumber(5000), 300}};
  ScriptedObserver observer(session);
  // Calls 1-3: the first extent and its two chunks; 4: the second extent;
  // 5: its first chunk; 6: its second chunk, where the user confirms Skip.
  observer.SkipAt(6);

  ASSERT_TRUE(Load(session, observer));

  const std::int64_t extent_bytes = 300 * kClusterBytes;
  ExpectClusters(session, 0, 1000, 300);
  ExpectClusters(session, extent_bytes, 3000, 128);
  // The remainder of the second extent is still read, right behind its first chunk.
  ExpectClusters(session, extent_bytes + 128 * kClusterBytes, 3256, 44);
  ExpectZero(session, extent_bytes + 172 * kClusterBytes,
             static_cast<std::int64_t>(session.MFTImage.size()));
  EXPECT_EQ(observer.Calls(), 7);
}

TEST(LoadMFTImage, StopBeforeTheFirstExtentReadsNothing) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(1000), 300}, {ClusterNumber(3000), 10}};
  ScriptedObserver observer(session);
  observer.StopAt(1);

  ASSERT_TRUE(Load(session, observer));

  EXPECT_TRUE(volume.Source().Reads().empty());
  ExpectZero(session, 0, static_cast<std::int64_t>(session.MFTImage.size()));
}

TEST(LoadMFTImage, UnreadableChunksBecomeZerosAndTheOldImageIsGone) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(5000), 300}};
  session.MFTImage.assign(2000000, 0xAA);   // the previous scan's image
  volume.Source().RefuseSector(41024 + 3);  // inside the second chunk
  // Marks in the records of the bad sector's cluster that are whole.
  const auto cluster_at = static_cast<std::ptrdiff_t>(5128 * kClusterBytes);
  volume.Source().Bytes()[static_cast<std::size_t>(cluster_at + 2048)] = 0x5A;
  volume.Source().Bytes()[static_cast<std::size_t>(cluster_at + 3072)] = 0x5B;
  ScriptedObserver observer(session);

  ASSERT_TRUE(Load(session, observer));

  // The failed chunk is read again cluster by cluster, the failed cluster
  // record by record: only the record of the bad sector (its second) stays
  // zero, and it is counted.
  ExpectClusters(session, 0, 5000, 128);
  const std::vector<std::uint8_t>& disk = volume.Source().Bytes();
  const auto image_at = session.MFTImage.begin() + 128 * kClusterBytes;
  EXPECT_TRUE(std::equal(image_at, image_at + 1024, disk.begin() + cluster_at));
  ExpectZero(session, 128 * kClusterBytes + 1024, 128 * kClusterBytes + 2048);
  EXPECT_TRUE(
      std::equal(image_at + 2048, image_at + kClusterBytes, disk.begin() + cluster_at + 2048));
  EXPECT_EQ(session.MFTRecordsUnread, 1);
  EXPECT_EQ(session.ReadFailures, 1);
  ExpectClusters(session, 129 * kClusterBytes, 5129, 127);
  ExpectClusters(session, 256 * kClusterBytes, 5256, 44);
  ExpectZero(session, 1228800, static_cast<std::int64_t>(session.MFTImage.size()));
}

TEST(LoadMFTImage, ExtentReachingBeyondTheVolumeEnd) {
  MemoryVolume volume = NumberedVolume(5300);
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(5200), 200}};
  ScriptedObserver observer(session);

  ASSERT_TRUE(Load(session, observer));

  // The chunk that crosses the end fails; it is read again cluster by
  // cluster, and what lies beyond the end stays zero. Clusters beyond
  // SectorCount are refused by the bound test: no read error is counted.
  ExpectClusters(session, 0, 5200, 100);
  ExpectZero(session, 100 * kClusterBytes, 200 * kClusterBytes);
  EXPECT_EQ(session.ReadFailures, 0);
}

TEST(LoadMFTImage, ClustersBelowZeroAreZeroAndTheRestOfTheirChunkIsRead) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(-3), 200}};
  ScriptedObserver observer(session);

  ASSERT_TRUE(Load(session, observer));

  ExpectZero(session, 0, 3 * kClusterBytes);
  // Cluster 0 holds its number 0, which reads like zeros; from 1 on each is its own.
  ExpectClusters(session, 4 * kClusterBytes, 1, 124);
  ExpectClusters(session, 128 * kClusterBytes, 125, 72);
}

// An extent from a damaged record whose first sector, or the first sector of
// a later chunk, passes the 64-bit range: those reads are refused, never
// wrapped round to a sector the volume has.
TEST(LoadMFTImage, ClustersPastThe64BitSectorRangeAreRefusedReads) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  const std::int64_t sectors_per_cluster = session.Geometry.SectorPerCluster;
  session.Extents = {{ClusterNumber(INT64_MAX / sectors_per_cluster - 2), 200}};
  ScriptedObserver observer(session);

  ASSERT_TRUE(Load(session, observer));

  ExpectZero(session, 0, 200 * kClusterBytes);
  EXPECT_EQ(session.ReadFailures, 0);  // no read of the volume was made
}

TEST(ComputeMFTImageSize, NegativeCountsAddNothing) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.Extents = {{ClusterNumber(10), -5}, {ClusterNumber(100), 3}};
  ScriptedObserver observer(session);

  EXPECT_EQ(ComputeMFTImageSize(session, observer), 3 * kClusterBytes);
  ASSERT_TRUE(LoadMFTImage(session, observer));
  ExpectClusters(session, 0, 100, 3);
}

// An image of more than 2 GiB is sized whole when the memory allows it.
TEST(ComputeMFTImageSize, ImagesPastTwoGiBKeepEveryCluster) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.MFTImageLimit = std::int64_t{8} << 30;
  session.Extents = {
      {ClusterNumber(0), 300000}, {ClusterNumber(400000), 300000}, {ClusterNumber(800000), 10}};
  ScriptedObserver observer(session);

  EXPECT_EQ(ComputeMFTImageSize(session, observer), 600010 * kClusterBytes);
  EXPECT_EQ(session.MFTImageSize, std::int64_t{600010} * kClusterBytes);
  EXPECT_EQ(session.Extents.size(), 3u);
  EXPECT_TRUE(observer.LogLines().empty());
}

TEST(ComputeMFTImageSize, ExtentsBeyondTheMemoryAtHandAreLeftOutWithANotice) {
  MemoryVolume volume = NumberedVolume();
  ScanSession& session = volume.Session();
  session.MFTImageLimit = std::int64_t{2} << 30;
  session.Extents = {
      {ClusterNumber(0), 300000}, {ClusterNumber(400000), 300000}, {ClusterNumber(800000), 10}};
  ScriptedObserver observer(session);

  const std::int64_t size = ComputeMFTImageSize(session, observer);

  EXPECT_EQ(size, 524288 * kClusterBytes);
  EXPECT_EQ(session.MFTImageSize, size);
  ASSERT_EQ(session.Extents.size(), 2u);
  EXPECT_EQ(session.Extents[1].StartCluster.Value(), 400000);
  EXPECT_EQ(session.Extents[1].Clusters, 224288);
  ASSERT_EQ(observer.LogLines().size(), 1u);
  EXPECT_EQ(observer.LogLines()[0],
            "MFT image limited to 2147483648 bytes by the memory at hand: 75722 clusters "
            "(310157312 bytes) of MFT records left out");

  // Counts whose byte size would leave 64 bits stay in range too.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  session.Extents = {{ClusterNumber(0), kMax}, {ClusterNumber(0), kMax}};
  EXPECT_EQ(ComputeMFTImageSize(session, observer), 524288 * kClusterBytes);
}

}  // namespace
}  // namespace kelvara::engine
