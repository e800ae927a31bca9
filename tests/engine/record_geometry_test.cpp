// The old volume's geometry from its records alone: the (cluster size, start)
// pairs a copy of record 0 gives, and the decision among pairs whose records
// check was made by hand.

#include "engine/scan/record_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/drive_table.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/mft_record_builder.h"

namespace kelvara::engine {
namespace {

using testing::MftRecordBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kSource = std::int64_t{64} << 20;

std::map<std::int64_t, std::int64_t> StartsBySize(const std::vector<GeometryCandidate>& pairs) {
  std::map<std::int64_t, std::int64_t> starts;
  for (const GeometryCandidate& pair : pairs) {
    starts[pair.BytesPerCluster] = pair.StartByte.Value();
  }
  return starts;
}

TEST(GeometryCandidates, EachClusterSizeGivesTheStartRecordZeroImplies) {
  // mkntfs puts the MFT at 16 KiB: cluster 4 of 4 KiB, 32 of 512 bytes.
  const RecordZero zero{16384, 1024, ClusterNumber(4), ClusterNumber(-1)};
  EXPECT_EQ(
      StartsBySize(CandidatesOf(zero, 0, kSource, 512)),
      (std::map<std::int64_t, std::int64_t>{{512, 14336}, {1024, 12288}, {2048, 8192}, {4096, 0}}));
  // Sectors of 4 KiB: no cluster is smaller, and every start is a whole sector.
  EXPECT_EQ(StartsBySize(CandidatesOf(zero, 0, kSource, 4096)),
            (std::map<std::int64_t, std::int64_t>{{4096, 0}}));
  // A start off the sector grid, or past the source's end, is no start.
  EXPECT_EQ(StartsBySize(CandidatesOf({16384 + 256, 1024, ClusterNumber(4), ClusterNumber(-1)}, 0,
                                      kSource, 512))
                .size(),
            0u);
  EXPECT_EQ(StartsBySize(CandidatesOf(zero, 0, 12288, 512)),
            (std::map<std::int64_t, std::int64_t>{{2048, 8192}, {4096, 0}}));
}

// A pair and how its records check went.
GeometryCandidate Tried(std::size_t tested, std::size_t found, std::size_t headers_agreeing = 0,
                        std::size_t headers = 0, bool mirror = false,
                        std::size_t files_outside = 0) {
  GeometryCandidate pair;
  pair.Tally.IndexRunsTested = tested;
  pair.Tally.IndexBlocksFound = found;
  pair.Tally.HeadersAgreeing = headers_agreeing;
  pair.Tally.Headers = headers;
  pair.Tally.Files = 100;
  pair.Tally.FilesInside = 100 - files_outside;
  pair.MirrorAgrees = mirror;
  return pair;
}

struct Decision {
  const char* Name;
  std::vector<GeometryCandidate> Pairs;
  std::optional<std::size_t> Chosen;
};

class CandidateDecision : public ::testing::TestWithParam<Decision> {};

TEST_P(CandidateDecision, TakesOnlyAPairTheRecordsClearlyAgreeOn) {
  EXPECT_EQ(ChooseCandidate(GetParam().Pairs), GetParam().Chosen);
}

const Decision kDecisions[] = {
    {"TheOnlyOneWhoseIndexBlocksAreFound", {Tried(8, 0), Tried(8, 7, 40, 41), Tried(8, 0)}, 1},
    {"OneFarAheadOfAnotherThatPasses", {Tried(8, 2), Tried(8, 8)}, 1},
    {"TwoCloseTogetherAreNeither", {Tried(8, 6), Tried(8, 5)}, std::nullopt},
    {"IndexBlocksFoundForTooFewRuns", {Tried(8, 3)}, std::nullopt},
    {"HeadersStatingAnotherSize", {Tried(8, 8, 2, 40)}, std::nullopt},
    {"FilesRunningPastTheEnd", {Tried(8, 8, 0, 0, false, 20)}, std::nullopt},
    {"NoIndexBlockButTheMirrorWhereRecord1Says", {Tried(0, 0, 9, 10), Tried(0, 0, 9, 10, true)}, 1},
    {"NoIndexBlockAndNoMirror", {Tried(0, 0, 9, 10)}, std::nullopt},
    {"IndexBlocksTestedButNoneFoundDespiteTheMirror", {Tried(8, 0, 0, 0, true)}, std::nullopt},
    {"NothingTried", {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Pairs, CandidateDecision, ::testing::ValuesIn(kDecisions),
                         [](const auto& row) { return std::string(row.param.Name); });

// A run list of one run: count clusters from lcn (both below 2^15).
Bytes OneRun(std::uint8_t count, std::uint16_t lcn) {
  return {0x21, count, static_cast<std::uint8_t>(lcn), static_cast<std::uint8_t>(lcn >> 8), 0};
}

TEST(RecordZero, TellsTheMftAndMirrorClustersOfRecords0And1) {
  Bytes bytes =
      MftRecordBuilder().RecordNumber(0).NonResidentData(65536, OneRun(16, 4)).EndMarker().Build();
  const Bytes mirror =
      MftRecordBuilder().RecordNumber(1).NonResidentData(4096, OneRun(1, 8192)).EndMarker().Build();
  bytes.insert(bytes.end(), mirror.begin(), mirror.end());
  const std::optional<RecordZero> zero = ReadRecordZero(bytes, 16384);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->At, 16384);
  EXPECT_EQ(zero->RecordBytes, 1024);
  EXPECT_EQ(zero->MftLcn.Value(), 4);
  EXPECT_EQ(zero->MirrorLcn.Value(), 8192);

  // Record 0 alone: no mirror known. Another record number, or a record not
  // in use, is no record 0.
  EXPECT_EQ(ReadRecordZero(std::span<const std::uint8_t>(bytes).first(1024), 0)->MirrorLcn.Value(),
            -1);
  EXPECT_FALSE(ReadRecordZero(mirror, 0));
  Bytes unused = bytes;
  unused[22] = 0;
  EXPECT_FALSE(ReadRecordZero(unused, 0));
  // A $DATA whose run starts at cluster 0 places the MFT over the boot sector.
  EXPECT_FALSE(ReadRecordZero(
      MftRecordBuilder().RecordNumber(0).NonResidentData(4096, {0x11, 1, 0, 0}).EndMarker().Build(),
      0));
}

// With no record 0 anywhere the search reads the whole source: its progress
// is told as it goes, and the user can stop it.
TEST(RecordSearch, ReportsItsShareOfTheSourceAndStopsWhenAsked) {
  constexpr std::size_t kBytes = std::size_t{8} << 20;
  for (const bool stop_halfway : {false, true}) {
    SCOPED_TRACE(stop_halfway ? "stopped half way" : "to the end");
    platform::DriveTable table;
    table.Add(std::make_shared<testing::MemorySource>(Bytes(kBytes, 0), 512));
    ScanSession session;
    session.Drives = &table;
    session.SelectedDrive = "C:";
    std::vector<int> told;
    session.RecordSearchProgress = [&](int percent) {
      told.push_back(percent);
      return !(stop_halfway && percent >= 50);
    };
    EXPECT_FALSE(GeometryFromRecords(session, kBytes, 512));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), 0);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    if (stop_halfway) {
      EXPECT_EQ(told.back(), 50);
      EXPECT_NE(session.GeometryRefusal.find("stopped"), std::string::npos)
          << session.GeometryRefusal;
    } else {
      EXPECT_GE(told.back(), 80);
      EXPECT_NE(session.GeometryRefusal.find("no MFT record 0"), std::string::npos)
          << session.GeometryRefusal;
    }
  }
}

}  // namespace
}  // namespace kelvara::engine
