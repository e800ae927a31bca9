// The evidence of a run of records: it closes step 1 only when every record
// number the records and their folders' index blocks refer to is a record of
// the run, and the run holds more than today's MFT; hostile references end in
// a search of the whole volume, never in an endless one.

#include "engine/scan/mft_evidence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit/index_block_builder.h"
#include "testkit/mft_record_builder.h"

namespace kelvara::engine {
namespace {

using testing::IndexBlockBuilder;
using testing::IndexEntry;
using testing::MftRecordBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kClusterBytes = 4096;
constexpr std::uint64_t kRecordBytes = 1024;
constexpr std::uint8_t kIndexCluster = 40;  // where Docs' index block lies
constexpr std::int64_t kBudget = std::int64_t{1} << 20;

// The run as the tests lay it out: slots 0 to 39, today's MFT ($MFT in slot 0)
// holding the first 27, the old files' records behind them.
struct RunOfRecords {
  std::map<std::int64_t, MftRecordBuilder> Records;
  std::map<std::int64_t, Bytes> Blocks;  // by byte offset on the volume
  std::int64_t Slots = 40;
};

MftRecordBuilder Record(std::uint32_t number) {
  MftRecordBuilder record;
  record.RecordNumber(number);
  return record;
}

// Docs (record 30, in the root): its entries lie in one index block.
RunOfRecords Usual() {
  RunOfRecords run;
  run.Records[0] = Record(0).FileName(5, "$MFT").NonResidentData(27 * 1024, {0x11, 0x07, 0x04});
  run.Records[0].EndMarker();
  run.Records[5] = Record(5).FileName(5, ".").IndexRoot().EndMarker();
  run.Records[30] = Record(30).FileName(5, "Docs").IndexRoot();
  run.Records[30].IndexAllocation({0x11, 0x01, kIndexCluster}, 1, kClusterBytes).EndMarker();
  run.Records[31] = Record(31).FileName(30, "a.txt").EndMarker();
  run.Records[39] = Record(39).FileName(30, "b.txt").EndMarker();
  run.Blocks[kIndexCluster * kClusterBytes] = IndexBlockBuilder(0)
                                                  .Add(IndexEntry(31, 1, 30, "a.txt"))
                                                  .Add(IndexEntry(39, 1, 30, "b.txt"))
                                                  .Build();
  return run;
}

struct Weighed {
  MFTEvidence Evidence;
  int Reads = 0;
};

Weighed Weigh(const RunOfRecords& run) {
  ScanObserver quiet;
  MFTEvidenceWeigher weigher(kRecordBytes, kClusterBytes, kBudget);
  const Bytes empty(kRecordBytes, 0);
  for (std::int64_t slot = 0; slot < run.Slots; ++slot) {
    const auto it = run.Records.find(slot);
    (void)weigher.Add(slot, it == run.Records.end() ? empty : it->second.Build(), quiet);
  }
  Weighed weighed;
  const EvidenceRead read = [&](std::int64_t offset, std::span<std::uint8_t> bytes) {
    ++weighed.Reads;
    const auto block = run.Blocks.find(offset);
    if (block == run.Blocks.end() || block->second.size() != bytes.size()) {
      return false;
    }
    std::copy(block->second.begin(), block->second.end(), bytes.begin());
    return true;
  };
  weighed.Evidence = weigher.Finish(run.Slots, true, read, quiet);
  return weighed;
}

TEST(MFTEvidence, EveryRecordReferencedFoundClosesTheSearch) {
  const Weighed weighed = Weigh(Usual());
  EXPECT_EQ(weighed.Evidence.Open, "");
  EXPECT_EQ(weighed.Evidence.Referenced, 4);  // 5 (root), 30, 31, 39
  EXPECT_EQ(weighed.Evidence.Missing, 0);
  EXPECT_EQ(weighed.Evidence.TodaysRecords, 27);
  EXPECT_EQ(weighed.Evidence.IndexBlocks, 1);
  EXPECT_EQ(weighed.Reads, 1);
}

struct OpenCase {
  const char* Name;
  std::function<void(RunOfRecords&)> Change;
  const char* Why;  // a part of MFTEvidence::Open
  int Reads;        // of index blocks
};

class EvidenceLeftOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(EvidenceLeftOpen, SearchesTheWholeVolume) {
  RunOfRecords run = Usual();
  GetParam().Change(run);
  const Weighed weighed = Weigh(run);
  EXPECT_NE(weighed.Evidence.Open.find(GetParam().Why), std::string::npos) << weighed.Evidence.Open;
  EXPECT_EQ(weighed.Reads, GetParam().Reads);
}

const OpenCase kOpenCases[] = {
    // A hostile index block names records that never existed, up to the
    // largest number a reference holds: one read, and the whole search.
    {"IndexNamesRecordsThatNeverExisted",
     [](RunOfRecords& run) {
       run.Blocks[kIndexCluster * kClusterBytes] =
           IndexBlockBuilder(0)
               .Add(IndexEntry(31, 1, 30, "a.txt"))
               .Add(IndexEntry(0xFFFFFFFFFFFFull, 1, 30, "ghost"))
               .Add(IndexEntry(std::uint64_t{1} << 40, 1, 30, "ghost 2"))
               .Build();
     },
     "not in the run", 1},
    // A file whose folder lies in another run of the MFT.
    {"ParentBeyondTheRun",
     [](RunOfRecords& run) { run.Records[31] = Record(31).FileName(70000, "moved").EndMarker(); },
     "not in the run", 1},
    // An index that claims 2^40 clusters is not read at all.
    {"IndexOfAbsurdSize",
     [](RunOfRecords& run) {
       run.Records[30] = Record(30).FileName(5, "Docs").IndexRoot();
       run.Records[30]
           .IndexAllocation({0x16, 0, 0, 0, 0, 0, 1, kIndexCluster}, std::uint64_t{1} << 40,
                            kClusterBytes)
           .EndMarker();
     },
     "indexes", 0},
    // The index block is gone: what it listed is not known.
    {"IndexBlockOverwritten", [](RunOfRecords& run) { run.Blocks.clear(); },
     "index block of a folder", 1},
    // A record in a slot that is not its own: not the MFT as it was.
    {"RecordInAnotherSlot", [](RunOfRecords& run) { run.Records[31].RecordNumber(32); },
     "do not store their slot's number", 0},
    // Nothing past today's MFT: the old one may lie elsewhere.
    {"OnlyTodaysRecords",
     [](RunOfRecords& run) {
       run.Records.erase(30);
       run.Records.erase(31);
       run.Records.erase(39);
       run.Slots = 27;
     },
     "no record past those of today's MFT", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvidenceLeftOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace kelvara::engine
