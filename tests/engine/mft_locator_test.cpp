#include "engine/scan/mft_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/scripted_observer.h"

namespace kelvara::engine {
namespace {

using testing::MemoryVolume;
using testing::ScriptedObserver;

const std::vector<std::uint8_t> kFile = {'F', 'I', 'L', 'E'};
const std::vector<std::uint8_t> kFOnly = {'F', 'X'};
const std::vector<std::uint8_t> kIOnly = {'X', 'I'};

// 1024-byte clusters keep the volumes small; only the first two bytes matter.
MemoryVolume SmallVolume(std::int32_t clusters, std::int32_t mft_start) {
  MemoryVolume volume(clusters, 512, 2);
  volume.Session().Geometry.MFTStart = ClusterNumber(mft_start);
  return volume;
}

using Extents = std::vector<std::pair<std::int32_t, std::int32_t>>;

Extents ExtentsOf(const ScanSession& session) {
  Extents result;
  for (const MFTExtent& extent : session.Extents) {
    result.emplace_back(extent.StartCluster.Value(), extent.Clusters);
  }
  return result;
}

struct MarkedRun {
  std::int64_t First;
  std::int64_t Last;
  std::vector<std::uint8_t> Bytes;
};

struct LocateCase {
  const char* Name;
  std::int32_t MFTStart;
  std::vector<MarkedRun> Runs;
  Extents Expected;
};

void PrintTo(const LocateCase& row, std::ostream* out) {
  *out << row.Name;
}

class LocateMFTCases : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateMFTCases, ExtentsCoverTheirRuns) {
  const LocateCase& param = GetParam();
  MemoryVolume volume = SmallVolume(2000, param.MFTStart);
  for (const MarkedRun& run : param.Runs) {
    volume.MarkClusters(run.First, run.Last, run.Bytes);
  }
  ScriptedObserver observer(volume.Session());

  LocateMFT(volume.Session(), observer);

  EXPECT_EQ(ExtentsOf(volume.Session()), param.Expected);
  std::vector<std::string> expected_log = {"MFT clusters:"};
  for (const auto& [start, clusters] : param.Expected) {
    expected_log.push_back("Start cluster " + std::to_string(start) +
                           ", clusters: " + std::to_string(clusters));
  }
  EXPECT_EQ(observer.LogLines(), expected_log);
  for (const auto& read : volume.Source().Reads()) {
    EXPECT_EQ(read.Size, 512u) << "the first sector of each tested cluster";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LocateMFTCases,
    ::testing::Values(
        // The back-off from 1000 probes 998..992 and starts the run at 993; the
        // sample 1070 ends it and the clusters after 1060 are probed up to 1062.
        LocateCase{"RunTo1061", 1000, {{1000, 1061, kFile}}, {{993, 69}}},
        LocateCase{"RunTo1065", 1000, {{1000, 1065, kFile}}, {{993, 73}}},
        LocateCase{"RunEndingOnASample", 1000, {{1000, 1060, kFile}}, {{993, 68}}},
        LocateCase{
            "TwoRuns", 1000, {{1000, 1061, kFile}, {1500, 1599, kFile}}, {{993, 69}, {1493, 107}}},
        // Only the first two bytes are tested: "FI" starts a run like "FILE".
        LocateCase{"FIStartsARun", 1000, {{1000, 1061, {'F', 'I', 'X', 'X'}}}, {{993, 69}}},
        LocateCase{"FOnlyDoesNotStart", 1000, {{1000, 1061, kFOnly}}, {}},
        LocateCase{"IOnlyDoesNotStart", 1000, {{1000, 1061, kIOnly}}, {}},
        // Either byte continues a run that is being tracked, samples and end probes alike.
        LocateCase{
            "EitherByteContinues",
            1000,
            {{1000, 1061, kFile}, {1030, 1030, kFOnly}, {1040, 1040, kIOnly}, {1061, 1061, kIOnly}},
            {{993, 69}}},
        // The last readable cluster is 1999; the sample at 2000 is refused.
        LocateCase{"RunReachingTheEnd", 1000, {{1900, 1999, kFile}}, {{1893, 107}}},
        // The back-off from 4 reaches -3; the extent starts at cluster 0.
        LocateCase{"RunNearTheVolumeStart", 4, {{4, 100, kFile}}, {{0, 101}}},
        LocateCase{"ClustersBelowMFTStartAreNotSampled", 1000, {{900, 990, kFile}}, {}}),
    [](const ::testing::TestParamInfo<LocateCase>& row) { return std::string(row.param.Name); });

TEST(LocateMFT, NoSampleWhenMFTStartLiesNineClustersPastTheEnd) {
  for (const std::int32_t mft_start : {2009, 2008}) {
    MemoryVolume volume = SmallVolume(2000, mft_start);
    volume.Session().Extents = {{ClusterNumber(1), 2}};
    ScriptedObserver observer(volume.Session());

    LocateMFT(volume.Session(), observer);

    EXPECT_TRUE(volume.Session().Extents.empty());
    // 2008 - 10 still lies below ClusterCount - 1: one sample, refused by the reader.
    EXPECT_EQ(observer.Calls(), mft_start == 2009 ? 0 : 1) << mft_start;
    EXPECT_EQ(volume.Source().Opens(), 0) << "beyond SectorCount nothing is opened";
  }
}

TEST(LocateMFT, FailedReadsInsideTheVolumeAreCounted) {
  // Clusters 1100 to 1199 (sectors 2200 to 2399) cannot be read: ten samples
  // fall there. Samples the bound test refuses beyond the end are no read
  // errors.
  MemoryVolume volume = SmallVolume(2000, 1000);
  for (std::uint64_t sector = 2200; sector < 2400; ++sector) {
    volume.Source().RefuseSector(sector);
  }
  ScriptedObserver observer(volume.Session());
  LocateMFT(volume.Session(), observer);
  EXPECT_EQ(volume.Session().ReadFailures, 10);

  ResetForScan(volume.Session());
  EXPECT_EQ(volume.Session().ReadFailures, 0);
}

// The samples are read ahead in batches that start small and grow while they
// are quick; a batch with a failed read is followed by a batch of one, so a
// failing disk's slow reads never pile up behind Stop. Every sample is read
// once either way.
TEST(LocateMFT, SamplesAreReadAheadInBatchesThatAFailedReadShrinks) {
  MemoryVolume volume = SmallVolume(20000, 0);
  // Sample 1 000 (cluster 10 000, sector 20 000) cannot be read.
  volume.Source().RefuseSector(20000);
  ScriptedObserver observer(volume.Session());

  LocateMFT(volume.Session(), observer);

  const std::vector<std::size_t>& batches = volume.Source().Batches();
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.front(), 8u);
  EXPECT_GT(*std::max_element(batches.begin(), batches.end()), 8u);
  EXPECT_LE(*std::max_element(batches.begin(), batches.end()), 256u);
  std::size_t sampled = 0;
  std::size_t after_failure = 0;
  for (const std::size_t batch : batches) {
    if (sampled <= 1000 && sampled + batch > 1000) {
      after_failure = batch;  // the batch holding the bad sample; the next is looked at
      sampled += batch;
      continue;
    }
    if (after_failure != 0) {
      EXPECT_EQ(batch, 1u) << "the batch after a failed read";
      after_failure = 0;
    }
    sampled += batch;
  }
  EXPECT_EQ(sampled, 2000u) << "each of the 2 000 samples read once";
  EXPECT_EQ(volume.Session().ReadFailures, 1);
}

TEST(LocateMFT, PercentIsReportedOnlyWhenItChanges) {
  MemoryVolume volume = SmallVolume(2000, 1000);
  ScriptedObserver observer(volume.Session());

  LocateMFT(volume.Session(), observer);

  // The percentage counts absolute clusters: it starts at 1000 * 100 / 2000.
  std::vector<int> expected;
  for (int p = 50; p <= 100; ++p) {
    expected.push_back(p);
  }
  EXPECT_EQ(observer.PercentsOf(1), expected);
  EXPECT_EQ(observer.Percents().size(), expected.size()) << "only label 1 is written";
}

TEST(LocateMFT, StopDuringSamplingTakesOneMoreSampleBeyondTheEnd) {
  // A volume of a million clusters of which the source holds only a few.
  MemoryVolume volume(1000000, 512, 8, 16);
  volume.Session().Geometry.MFTStart = ClusterNumber(4);
  ScriptedObserver observer(volume.Session());
  observer.StopAt(1);

  LocateMFT(volume.Session(), observer);

  EXPECT_EQ(observer.Calls(), 1);
  EXPECT_EQ(observer.PercentsOf(1), std::vector<int>{100});  // 1000009 * 100 / 1000000
  EXPECT_TRUE(volume.Session().Extents.empty());
  EXPECT_EQ(volume.Source().Opens(), 0) << "cluster 1000009 lies beyond SectorCount";
}

TEST(LocateMFT, SkipWhileTrackingRecordsTheRunUpToTheSampleAtHand) {
  MemoryVolume volume = SmallVolume(2000, 1000);
  volume.MarkClusters(1000, 1061, kFile);
  ScriptedObserver observer(volume.Session());
  // Call 1: first sample; calls 2-5: the back-off; 6, 7, 8: samples 1010, 1020, 1030.
  observer.SkipAt(8);

  LocateMFT(volume.Session(), observer);

  EXPECT_EQ(ExtentsOf(volume.Session()), (Extents{{993, 38}}));
  // The outer loop then takes its last sample at 1999 + 10 and ends.
  EXPECT_EQ(observer.Calls(), 9);
  EXPECT_EQ(observer.PercentsOf(1), (std::vector<int>{50, 100}));
}

TEST(LocateMFT, SecondScanStartsWithAnEmptyList) {
  MemoryVolume volume = SmallVolume(2000, 1000);
  volume.MarkClusters(1000, 1061, kFile);
  ScriptedObserver observer(volume.Session());
  LocateMFT(volume.Session(), observer);
  LocateMFT(volume.Session(), observer);
  EXPECT_EQ(ExtentsOf(volume.Session()), (Extents{{993, 69}}));
}

TEST(CalcCluster, BacksOffUntilFourProbesMissed) {
  MemoryVolume volume = SmallVolume(2000, 1000);
  volume.MarkClusters(1000, 1065, kFile);
  ScriptedObserver observer(volume.Session());

  // Probes 1068 and 1066 miss, 1064..1000 hit (hits do not reset the count),
  // 998 and 996 complete the four misses.
  EXPECT_EQ(CalcCluster(volume.Session(), observer, 1070), 997);
  EXPECT_EQ(observer.Calls(), 37);
}

TEST(CalcCluster, ReachesBelowClusterZeroNearTheVolumeStart) {
  MemoryVolume volume = SmallVolume(2000, 4);
  volume.MarkClusters(4, 10, kFile);
  ScriptedObserver observer(volume.Session());

  EXPECT_EQ(CalcCluster(volume.Session(), observer, 4), -3);
  // Clusters 2 and 0 are read; -2 and -4 are refused without opening the volume.
  ASSERT_EQ(volume.Source().Reads().size(), 2u);
  EXPECT_EQ(volume.Source().Reads()[0].Offset, 2u * 1024);
  EXPECT_EQ(volume.Source().Reads()[1].Offset, 0u);
}

TEST(CalcCluster, StopEndsTheBackOffAfterTheCurrentProbe) {
  MemoryVolume volume = SmallVolume(2000, 1000);
  volume.MarkClusters(900, 1065, kFile);
  ScriptedObserver observer(volume.Session());
  observer.StopAt(3);

  EXPECT_EQ(CalcCluster(volume.Session(), observer, 1070), 1065);
  EXPECT_EQ(volume.Source().Reads().size(), 3u);
}

// Clusters of 512 bytes: every record spans two clusters, and only the first
// holds the signature. Runs whose records begin on odd clusters and on even
// ones are both found, and each extent starts on a record and covers whole
// records, so that every record lands on a 1024-byte boundary of the image.
TEST(LocateMFT, RecordsOfTwoHalfClustersStartEveryExtentOnARecord) {
  MemoryVolume volume(2000, 512, 1);
  volume.Session().Geometry.MFTStart = ClusterNumber(101);
  for (std::int64_t cluster = 101; cluster < 161; cluster += 2) {  // odd starts
    volume.MarkClusters(cluster, cluster, kFile);
  }
  for (std::int64_t cluster = 400; cluster < 440; cluster += 2) {  // even starts
    volume.MarkClusters(cluster, cluster, kFile);
  }
  ScriptedObserver observer(volume.Session());

  LocateMFT(volume.Session(), observer);

  EXPECT_EQ(ExtentsOf(volume.Session()), (Extents{{93, 68}, {392, 48}}));
  for (const MFTExtent& extent : volume.Session().Extents) {
    EXPECT_EQ(extent.Clusters % 2, 0);
  }
}

TEST(ClustersPerRecord, IsTwoOnlyForHalfKiBClusters) {
  for (const auto& [cluster_bytes, clusters] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {512, 2}, {1024, 1}, {4096, 1}, {2097152, 1}}) {
    VolumeGeometry geometry;
    geometry.BytesPerCluster = cluster_bytes;
    EXPECT_EQ(ClustersPerRecord(geometry), clusters) << cluster_bytes;
  }
}

}  // namespace
}  // namespace kelvara::engine
