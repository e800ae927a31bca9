// The decision on the old records' cluster size from evidence made by hand:
// index runs whose blocks lie (or do not) where a cluster size puts them,
// files' run ends, and the sizes attribute headers state.

#include "engine/scan/cluster_size_check.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/ntfs/index_block.h"
#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/mft_record_builder.h"

namespace kelvara::engine {
namespace {

using testing::MemoryVolume;
using testing::MftImageBuilder;
using testing::MftRecordBuilder;

// An index block's first bytes: "INDX" and, at 0x10, its VCN.
std::vector<std::uint8_t> IndexHead(std::uint64_t vcn) {
  std::vector<std::uint8_t> head(0x18, 0);
  head[0] = 'I';
  head[1] = 'N';
  head[2] = 'D';
  head[3] = 'X';
  for (int i = 0; i < 8; ++i) {
    head[0x10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(vcn >> (8 * i));
  }
  return head;
}

TEST(IndexBlockVcn, CountsClustersOr512ByteUnitsAboveTheBlockSize) {
  EXPECT_EQ(IndexBlockVcn(3, 4096, 4096), 3);
  EXPECT_EQ(IndexBlockVcn(3, 1024, 4096), 3);
  EXPECT_EQ(IndexBlockVcn(3, 65536, 4096), 3 * 128);
}

// A volume of 2048 clusters of 4 KiB (8 MiB) whose boot sector states 64 KiB
// clusters; its index blocks lie where 4 KiB clusters put them.
class ClusterSizeDecision : public ::testing::Test {
 protected:
  ClusterSizeDecision() : volume_(2048, 512, 8) {
    for (std::int64_t i = 0; i < 4; ++i) {
      volume_.MarkClusters(100 + 10 * i, 100 + 10 * i, IndexHead(static_cast<std::uint64_t>(i)));
      evidence_.IndexRuns.push_back({i, ClusterNumber(100 + 10 * i), 4096});
    }
  }

  ScanSession& Session() { return volume_.Session(); }

  MemoryVolume volume_;
  ClusterSizeEvidence evidence_;
};

TEST_F(ClusterSizeDecision, TheStatedSizeIsConfirmedByItsIndexBlocks) {
  evidence_.FileRunEnds = {50, 900, 2048};
  evidence_.HeaderSizes = {{4096, 9}, {65536, 1}};
  const ClusterSizeVerdict verdict = DecideClusterSize(Session(), evidence_);
  EXPECT_EQ(verdict.Outcome, ClusterSizeOutcome::Confirmed);
  EXPECT_EQ(verdict.BytesPerCluster, 4096);
  EXPECT_EQ(verdict.Stated.IndexBlocksFound, 4u);
}

TEST_F(ClusterSizeDecision, FilesWithDamagedRunsDoNotOutvoteIndexBlocksAndHeaders) {
  // Two files in ten claim clusters past the end: their own damage.
  evidence_.FileRunEnds = {50, 60, 70, 80, 90, 100, 110, 120, 5000, 9000};
  evidence_.HeaderSizes = {{4096, 10}};
  EXPECT_EQ(DecideClusterSize(Session(), evidence_).Outcome, ClusterSizeOutcome::Confirmed);
}

TEST_F(ClusterSizeDecision, IndexBlocksFoundInAnotherSizeChangeIt) {
  SetClusterSize(Session().Geometry, 65536);
  evidence_.FileRunEnds = {50, 900, 2000};  // past the end in 64 KiB clusters
  const ClusterSizeVerdict verdict = DecideClusterSize(Session(), evidence_);
  EXPECT_EQ(verdict.Outcome, ClusterSizeOutcome::Changed);
  EXPECT_EQ(verdict.BytesPerCluster, 4096);
  EXPECT_FALSE(verdict.Stated.FilesFit());
}

TEST_F(ClusterSizeDecision, WithoutIndexBlocksMostHeadersDecide) {
  SetClusterSize(Session().Geometry, 65536);
  evidence_.IndexRuns.clear();
  evidence_.FileRunEnds = {50, 60};
  evidence_.HeaderSizes = {{4096, 30}, {65536, 2}};
  const ClusterSizeVerdict verdict = DecideClusterSize(Session(), evidence_);
  EXPECT_EQ(verdict.Outcome, ClusterSizeOutcome::Changed);
  EXPECT_EQ(verdict.BytesPerCluster, 4096);
}

TEST_F(ClusterSizeDecision, HeadersSplitEvenlyWithoutIndexBlocksDecideNothing) {
  evidence_.IndexRuns.clear();
  evidence_.HeaderSizes = {{4096, 5}, {65536, 5}};
  EXPECT_EQ(DecideClusterSize(Session(), evidence_).Outcome, ClusterSizeOutcome::NothingAgrees);
}

TEST_F(ClusterSizeDecision, NoEvidenceAtAllKeepsTheStatedSize) {
  evidence_ = {};
  const ClusterSizeVerdict verdict = DecideClusterSize(Session(), evidence_);
  EXPECT_EQ(verdict.Outcome, ClusterSizeOutcome::Unconfirmed);
  EXPECT_EQ(verdict.BytesPerCluster, 4096);
}

// What the decision tells the user it rests on: index blocks none of which
// was found are no evidence, and the text says there were none to check.
TEST(ClusterSizeText, SaysWhatAgreesAndThatThereWereNoIndexBlocksToCheck) {
  struct Case {
    std::size_t Tested, Found, Headers, Agreeing;
    const char* Text;
  };
  const Case cases[] = {
      {4, 3, 0, 0, "3 of 4 index blocks of the folders found"},
      {4, 3, 2, 2, "3 of 4 index blocks of the folders found and 2 of 2 attribute headers"},
      {1, 0, 5, 5, "5 of 5 attribute headers; no index blocks to check"},
      {0, 0, 0, 0, "no index blocks to check"},
  };
  for (const Case& c : cases) {
    ClusterSizeTally tally;
    tally.IndexRunsTested = c.Tested;
    tally.IndexBlocksFound = c.Found;
    tally.Headers = c.Headers;
    tally.HeadersAgreeing = c.Agreeing;
    EXPECT_EQ(IndexBlocksText(tally), c.Text);
  }
}

// The index runs a folder record gives as evidence: its $INDEX_ALLOCATION's
// first VCN and run list come from the record, and a damaged list whose VCNs
// leave what any attribute can hold ends the walk instead of wrapping around.
struct FolderRunsCase {
  const char* Name;
  std::uint64_t StartVcn;
  std::vector<std::uint8_t> Runs;  // mapping pairs, without the closing 0
  std::vector<std::pair<std::int64_t, std::int64_t>> Expected;  // (VCN, LCN) taken
};

// A count of 2^63 - 1 clusters, in the 8 bytes of a mapping pair's count field.
constexpr std::uint8_t kMostClusters[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};

std::vector<std::uint8_t> RunOfMostClusters(std::vector<std::uint8_t> offset) {
  std::vector<std::uint8_t> run = {static_cast<std::uint8_t>(offset.size() << 4 | 8)};
  run.insert(run.end(), std::begin(kMostClusters), std::end(kMostClusters));
  run.insert(run.end(), offset.begin(), offset.end());
  return run;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const std::vector<std::uint8_t>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(FolderIndexRuns, TakenFromTheRecordUntilTheirVcnsLeaveAnyAttribute) {
  const FolderRunsCase cases[] = {
      {"TwoSoundRuns", 0, {0x11, 0x01, 0x64, 0x11, 0x02, 0x0A}, {{0, 100}, {1, 110}}},
      {"LaterPieceOfTheList", 7, {0x11, 0x01, 0x64}, {{7, 100}}},
      {"FirstVcnBeyondAnyAttribute", std::uint64_t{INT64_MAX} - 5, {0x11, 0x0A, 0x64}, {}},
      {"FirstVcnPast63Bits", std::uint64_t{1} << 63, {0x11, 0x0A, 0x64}, {}},
      {"RunWhoseEndOverflows",
       0,
       Concat({{0x11, 0x01, 0x64}, RunOfMostClusters({0x64})}),
       {{0, 100}}},
      {"HoleThatLeavesAnyAttributeBeforeARun",
       0,
       Concat({{0x08},
               std::vector<std::uint8_t>(std::begin(kMostClusters), std::end(kMostClusters)),
               {0x11, 0x01, 0x64}}),
       {}},
  };
  for (const FolderRunsCase& c : cases) {
    std::vector<std::uint8_t> runs = c.Runs;
    runs.push_back(0);
    MftRecordBuilder folder;
    folder.RecordNumber(30).FileName(5, "Docs").IndexRoot().IndexAllocation(runs, 1, 4096);
    folder.EndMarker().SetU64(folder.AttributeOffset(2) + 16, c.StartVcn);
    MftImageBuilder image;
    image.Add(folder);
    ScanSession session;
    session.Geometry.BytesPerRecord = 1024;
    session.MFTImage = image.Build();
    session.MFTImageSize = image.Size();
    session.ScanRunning = true;
    ScanObserver observer;

    const ClusterSizeEvidence evidence = GatherClusterSizeEvidence(session, observer);
    std::vector<std::pair<std::int64_t, std::int64_t>> taken;
    for (const IndexRunSample& run : evidence.IndexRuns) {
      taken.emplace_back(run.Vcn, run.Lcn.Value());
    }
    EXPECT_EQ(taken, c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace kelvara::engine
