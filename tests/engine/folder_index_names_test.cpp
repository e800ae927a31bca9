// Folders whose records are gone, named from the index entries of the folders
// that survive: hand-made records in the MFT image, hand-made index blocks on
// an in-memory volume.

#include "engine/scan/folder_index_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ntfs/index_block.h"
#include "engine/scan/file_discovery.h"
#include "engine/scan/folder_discovery.h"
#include "engine/scan/index_block_search.h"
#include "testkit/index_block_builder.h"
#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/recording_observer.h"

namespace kelvara::engine {
namespace {

using testing::IndexBlockBuilder;
using testing::IndexEntry;
using testing::IndexRootBody;
using testing::kFolderEntry;
using testing::MemoryVolume;
using testing::MftImageBuilder;
using testing::MftRecordBuilder;
using testing::RecordingObserver;
using Strings = std::vector<std::string>;

constexpr std::int64_t kClusterBytes = 4096;
constexpr std::uint8_t kIndexCluster = 16;  // where Docs' one index block lies
constexpr std::uint8_t kShortName = 2;

MftRecordBuilder Root() {
  MftRecordBuilder record;
  record.RecordNumber(5).FileName(5, ".").IndexRoot().EndMarker();
  return record;
}

// Docs (record 30, in the root): its index root is empty, its entries lie in
// one index block at kIndexCluster.
MftRecordBuilder Docs() {
  MftRecordBuilder record;
  record.RecordNumber(30)
      .FileName(5, "Docs")
      .IndexRoot()
      .IndexAllocation({0x11, 0x01, kIndexCluster}, 1, kClusterBytes)
      .EndMarker();
  return record;
}

// A file in folder parent, which it knows by that sequence number.
MftRecordBuilder FileIn(std::uint32_t number, std::uint64_t parent, std::uint16_t sequence,
                        std::string_view name) {
  MftRecordBuilder record;
  record.RecordNumber(number).FileName(parent, name);
  record.SetU64(record.AttributeOffset(0) + 24, parent | (std::uint64_t{sequence} << 48));
  record.NonResidentData(10, {0x11, 0x01, 0x40}).EndMarker();
  return record;
}

// Steps 2 and 3 as the pipeline runs them on image; the sections of the files
// found, sorted.
Strings ScanSteps(ScanSession& session, const MftImageBuilder& image, RecordingObserver& observer,
                  IndexNamingResult& result) {
  session.MFTImage = image.Build();
  session.MFTImageSize = image.Size();
  FindFolders(session, observer);
  result = NameFoldersFromIndexEntries(session, observer);
  FindFiles(session, observer);
  Strings sections = observer.folders;
  std::sort(sections.begin(), sections.end());
  return sections;
}

class IndexNames : public ::testing::Test {
 protected:
  IndexNames() : volume_(64, 512, 8) { Session().ScanRunning = true; }

  ScanSession& Session() { return volume_.Session(); }

  void PutBlock(const IndexBlockBuilder& block) {
    const std::vector<std::uint8_t> bytes = block.Build();
    std::copy(bytes.begin(), bytes.end(), volume_.Cluster(kIndexCluster).begin());
  }

  Strings Scan(const MftImageBuilder& image) {
    return ScanSteps(Session(), image, observer_, result_);
  }

  MemoryVolume volume_;
  RecordingObserver observer_;
  IndexNamingResult result_;
};

TEST_F(IndexNames, MissingFoldersAreNamedFromTheirParentsIndexBlock) {
  PutBlock(IndexBlockBuilder(0)
               .Add(IndexEntry(40, 3, 30, "PHOTOS~1", kFolderEntry, kShortName))
               .Add(IndexEntry(40, 3, 30, "Photos 2026"))
               .Add(IndexEntry(41, 3, 30, "Music"))
               .Add(IndexEntry(42, 4, 30, "OnlyShort", kFolderEntry, kShortName))
               .Add(IndexEntry(43, 1, 30, "notes.txt", 0)));
  const Strings sections = Scan(MftImageBuilder()
                                    .Add(Root())
                                    .Add(Docs())
                                    .Add(FileIn(50, 40, 3, "a.jpg"))
                                    .Add(FileIn(51, 41, 2, "b.mp3"))    // 41 lived again since
                                    .Add(FileIn(52, 42, 4, "c.txt"))    // only a DOS name
                                    .Add(FileIn(53, 43, 1, "d.txt"))    // 43 is no folder
                                    .Add(FileIn(54, 44, 1, "e.txt")));  // 44 is in no index
  EXPECT_EQ(sections, (Strings{"C:\\Docs\\OnlyShort\\", "C:\\Docs\\Photos 2026\\",
                               "C:\\Folder 41\\", "C:\\Folder 43\\", "C:\\Folder 44\\"}));
  EXPECT_EQ(result_.Missing, 5);
  EXPECT_EQ(result_.Named, 2);
  EXPECT_EQ(result_.BlocksRead, 1);
  EXPECT_NE(std::find(observer_.log.begin(), observer_.log.end(),
                      "Folders named from index entries: 2 of 5 missing (1 index blocks read)"),
            observer_.log.end());
}

TEST_F(IndexNames, NamesFromTheIndexRootAndParentsMissingInTurn) {
  // Docs' block names Outer (41); Outer's record is gone too, so Inner (40),
  // whose entry stands in a surviving root index, climbs on through it.
  PutBlock(IndexBlockBuilder(0).Add(IndexEntry(41, 2, 30, "Outer")));
  MftRecordBuilder keeper;  // a folder whose index root names Inner, parent Outer
  keeper.RecordNumber(31)
      .FileName(30, "Keeper")
      .Attribute(0x90, IndexRootBody({IndexEntry(40, 1, 41, "Inner", kFolderEntry, 1, 2)}))
      .EndMarker();
  const Strings sections =
      Scan(MftImageBuilder().Add(Root()).Add(Docs()).Add(keeper).Add(FileIn(50, 40, 1, "f.txt")));
  EXPECT_EQ(sections, (Strings{"C:\\Docs\\Outer\\Inner\\"}));
  EXPECT_EQ(result_.Named, 2);
}

TEST_F(IndexNames, DisagreeingEntriesAndRecordsKeepFolderN) {
  // Two long names for 40, two parents for 41, two sequence numbers in the
  // records referring to 42.
  PutBlock(IndexBlockBuilder(0)
               .Add(IndexEntry(40, 1, 30, "One"))
               .Add(IndexEntry(40, 1, 30, "Two"))
               .Add(IndexEntry(41, 1, 30, "Here"))
               .Add(IndexEntry(41, 1, 5, "Here"))
               .Add(IndexEntry(42, 1, 30, "Either")));
  const Strings sections = Scan(MftImageBuilder()
                                    .Add(Root())
                                    .Add(Docs())
                                    .Add(FileIn(50, 40, 1, "a"))
                                    .Add(FileIn(51, 41, 1, "b"))
                                    .Add(FileIn(52, 42, 1, "c"))
                                    .Add(FileIn(53, 42, 2, "d")));
  EXPECT_EQ(sections, (Strings{"C:\\Folder 40\\", "C:\\Folder 41\\", "C:\\Folder 42\\"}));
  EXPECT_EQ(result_.Named, 0);
}

TEST_F(IndexNames, ACircleOfParentsEnds) {
  PutBlock(IndexBlockBuilder(0).Add(IndexEntry(40, 1, 41, "P")).Add(IndexEntry(41, 1, 40, "Q")));
  const Strings sections =
      Scan(MftImageBuilder().Add(Root()).Add(Docs()).Add(FileIn(50, 40, 1, "f")));
  EXPECT_EQ(result_.Named, 2);
  EXPECT_EQ(sections, (Strings{"C:\\Q\\P\\"}));
}

TEST_F(IndexNames, BlocksThatDoNotSurviveNameNothing) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Block;
    // A block at another VCN's place is still a good block to the search of
    // the data area, which has no place to check it against.
    IndexBlockSearch Search = IndexBlockSearch::UpToBound;
  };
  std::vector<std::uint8_t> torn = IndexBlockBuilder(0).Add(IndexEntry(40, 1, 30, "A")).Build();
  torn[1024 - 2] ^= 0xFF;  // one sector of it written over
  std::vector<std::uint8_t> misplaced =
      IndexBlockBuilder(3).Add(IndexEntry(40, 1, 30, "A")).Build();  // another VCN's block
  const std::vector<Case> cases = {
      {"Overwritten", std::vector<std::uint8_t>(4096, 0x5A)},
      {"Torn", torn},
      {"WrongVcn", misplaced, IndexBlockSearch::Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryVolume volume(64, 512, 8);
    std::copy(c.Block.begin(), c.Block.end(), volume.Cluster(kIndexCluster).begin());
    ScanSession& session = volume.Session();
    session.ScanRunning = true;
    session.SearchIndexBlocks = c.Search;
    const MftImageBuilder image =
        MftImageBuilder().Add(Root()).Add(Docs()).Add(FileIn(50, 40, 1, "f"));
    session.MFTImage = image.Build();
    session.MFTImageSize = image.Size();
    RecordingObserver observer;
    FindFolders(session, observer);
    const IndexNamingResult result = NameFoldersFromIndexEntries(session, observer);
    EXPECT_EQ(result.Missing, 1);
    EXPECT_EQ(result.Named, 0);
    EXPECT_EQ(session.Folders.Find(40), FolderList::kNotFound);
  }
}

TEST_F(IndexNames, ReadingEndsOnceEveryMissingFolderHasItsEntry) {
  PutBlock(IndexBlockBuilder(0).Add(IndexEntry(40, 1, 30, "A")));
  const std::vector<std::uint8_t> other =
      IndexBlockBuilder(0).Add(IndexEntry(40, 1, 32, "B")).Build();
  std::copy(other.begin(), other.end(), volume_.Cluster(kIndexCluster + 1).begin());
  MftRecordBuilder later;  // a folder whose index is not read any more
  later.RecordNumber(32)
      .FileName(5, "Later")
      .IndexRoot()
      .IndexAllocation({0x11, 0x01, kIndexCluster + 1}, 1, kClusterBytes)
      .EndMarker();
  const Strings sections =
      Scan(MftImageBuilder().Add(Root()).Add(Docs()).Add(later).Add(FileIn(50, 40, 1, "f")));
  EXPECT_EQ(result_.BlocksRead, 1);
  EXPECT_EQ(sections, (Strings{"C:\\Docs\\A\\"}));
}

TEST_F(IndexNames, NothingIsReadWhenNoFolderIsMissing) {
  PutBlock(IndexBlockBuilder(0).Add(IndexEntry(40, 1, 30, "A")));
  Scan(MftImageBuilder().Add(Root()).Add(Docs()).Add(FileIn(50, 30, 1, "f")));
  EXPECT_EQ(result_.Missing, 0);
  EXPECT_EQ(result_.BlocksRead, 0);
  EXPECT_EQ(std::count_if(observer_.log.begin(), observer_.log.end(),
                          [](const std::string& line) {
                            return line.starts_with("Folders named from index entries");
                          }),
            0);
}

TEST_F(IndexNames, StopWhileReadingTheIndexesNamesNothingMore) {
  PutBlock(IndexBlockBuilder(0).Add(IndexEntry(40, 1, 30, "A")));
  const MftImageBuilder image =
      MftImageBuilder().Add(Root()).Add(Docs()).Add(FileIn(50, 40, 1, "f"));
  Session().MFTImage = image.Build();
  Session().MFTImageSize = image.Size();
  FindFolders(Session(), observer_);
  observer_.AtPump(observer_.Pumps() + 1, [&] { Session().ScanRunning = false; });
  const IndexNamingResult result = NameFoldersFromIndexEntries(Session(), observer_);
  EXPECT_EQ(result.Named, 0);
  EXPECT_EQ(result.BlocksRead, 0);
}

// The search of the data area for index blocks no surviving record points
// at. Sub (41, sequence 2) holds a.txt; its entry stands in a block of Top's
// index, and Top (40, sequence 3), missing too, stands in a block of the old
// root's index. The root's record (5) is today's and has no blocks.

constexpr std::uint16_t kTopSequence = 3;
constexpr std::uint16_t kSubSequence = 2;
constexpr std::uint16_t kRootSequence = 5;

std::vector<std::uint8_t> SubBlock(std::string_view name = "Sub") {
  return IndexBlockBuilder(7)
      .Add(IndexEntry(41, kSubSequence, 40, name, kFolderEntry, 1, kTopSequence))
      .Add(IndexEntry(70, 1, 40, "x.txt", 0, 1, kTopSequence))
      .Build();
}

std::vector<std::uint8_t> TopBlock(std::size_t block_bytes = 4096) {
  return IndexBlockBuilder(0, block_bytes)
      .Add(IndexEntry(40, kTopSequence, 5, "Top", kFolderEntry, 1, kRootSequence))
      .Add(IndexEntry(71, 1, 5, "Other", kFolderEntry, 1, kRootSequence))
      .Build();
}

// A volume of 4 KiB clusters of 512-byte sectors, its blocks put by hand,
// scanned as steps 2 and 3 run; only the first source_clusters are held.
class SearchVolume {
 public:
  explicit SearchVolume(std::int64_t clusters = 64, std::int64_t source_clusters = -1)
      : volume_(clusters, 512, 8, source_clusters) {}

  ScanSession& Session() { return volume_.Session(); }

  // Writes bytes at byte at of the volume.
  void Put(std::int64_t at, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(),
              volume_.Source().Bytes().begin() + static_cast<std::ptrdiff_t>(at));
  }

  // The sections of the files found: a.txt in Sub, whose record is gone.
  Strings Scan(RecordingObserver& told) {
    return ScanSteps(Session(), MftImageBuilder().Add(Root()).Add(FileIn(50, 41, 2, "a.txt")), told,
                     result);
  }
  Strings Scan() { return Scan(observer); }

  [[nodiscard]] bool Logged(std::string_view start) const {
    return std::any_of(observer.log.begin(), observer.log.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
  }

  RecordingObserver observer;
  IndexNamingResult result;

 private:
  MemoryVolume volume_;
};

TEST(IndexSearch, BlocksAnywhereOnTheVolumeNameTheFoldersAndTheirParents) {
  // Neither block starts on a cluster: the old volume's clusters need not
  // lie where today's do. Top's block is 1 KiB, its size told by its header.
  SearchVolume volume;
  volume.Put(17 * 4096 + 3 * 512, SubBlock());
  volume.Put(33 * 4096 + 512, TopBlock(1024));
  EXPECT_EQ(volume.Scan(), (Strings{"C:\\Top\\Sub\\"}));
  EXPECT_EQ(volume.result.Named, 2);
  EXPECT_TRUE(volume.result.Searched);
  EXPECT_TRUE(volume.result.SearchEnded);
  EXPECT_EQ(volume.result.BlocksFound, 2);
  EXPECT_TRUE(volume.Logged(
      "Index blocks searched for: 0.2 of 0.2 MiB in 0 s, 2 blocks found (0 of them in "
      "use today, passed over)"));
}

TEST(IndexSearch, BlocksThatCannotBeTrustedNameNothing) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Block;
    std::int64_t Found;  // a good block of one folder's index, without the entry wanted
  };
  std::vector<std::uint8_t> torn = SubBlock();
  torn[2048 - 2] ^= 0xFF;  // a sector of it written over
  std::vector<std::uint8_t> count = SubBlock();
  count[6] = 5;  // 4 strides for a 4 KiB block: the size and the count disagree
  const auto one_entry = [](std::uint16_t sequence, std::uint32_t flags, std::uint64_t parent) {
    return IndexBlockBuilder(7).Add(
        IndexEntry(41, sequence, parent, "Sub", flags, 1, kTopSequence));
  };
  const std::vector<Case> cases = {
      {"Torn", torn, 0},
      {"SizeAndCountDisagree", count, 0},
      {"TwoParents",
       one_entry(kSubSequence, kFolderEntry, 40)
           .Add(IndexEntry(72, 1, 44, "Elsewhere", kFolderEntry, 1, kTopSequence))
           .Build(),
       0},
      {"NotAFolder", one_entry(kSubSequence, 0, 40).Build(), 1},
      {"OtherSequence", one_entry(kSubSequence + 1, kFolderEntry, 40).Build(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SearchVolume volume;
    volume.Put(9 * 4096, c.Block);
    EXPECT_EQ(volume.Scan(), (Strings{"C:\\Folder 41\\"}));
    EXPECT_EQ(volume.result.Named, 0);
    EXPECT_EQ(volume.result.BlocksFound, c.Found);
    EXPECT_TRUE(volume.result.SearchEnded);
  }
}

TEST(IndexSearch, BlocksOfAnOlderVolumeThatDisagreeLeaveFolderN) {
  // A volume formatted over before left a block giving 41 the same
  // sequence number and another name: neither name can be trusted.
  SearchVolume volume;
  volume.Put(9 * 4096, SubBlock("Sub"));
  volume.Put(40 * 4096, SubBlock("Older"));
  EXPECT_EQ(volume.Scan(), (Strings{"C:\\Folder 41\\"}));
  EXPECT_EQ(volume.result.Named, 0);
  EXPECT_EQ(volume.result.BlocksFound, 2);
}

TEST(IndexSearch, TodaysOwnBlocksNameNoOldFolder) {
  // Today's NTFS: its MFT in clusters 4 and 5 (records 0 to 7), its $Bitmap
  // (8 bytes for 64 clusters) marking clusters 0 to 5 and 10. Today's folder took record 41 with
  // the sequence number the old Sub had; its entry stands in today's block in cluster 10. Only the
  // old block, in a cluster free today, is read.
  constexpr std::int64_t kRecordBytes = 1024;
  SearchVolume volume;
  const std::vector<std::uint8_t> boot =
      testing::NtfsImageBuilder().TotalSectors(64 * 8).MftCluster(4).BootSector();
  volume.Put(0, boot);
  const auto resident = [](const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> body(8, 0);  // value length and offset, from attribute byte 16
    demo::PutLE(body, 0, value.size(), 4);
    demo::PutLE(body, 4, 24, 2);
    body.insert(body.end(), value.begin(), value.end());
    return body;
  };
  volume.Put(4 * 4096, MftRecordBuilder()
                           .RecordNumber(0)
                           .NonResidentData(2 * 4096, {0x11, 0x02, 0x04, 0x00})
                           .Attribute(0xB0, resident({0xFF}))
                           .EndMarker()
                           .Build());
  volume.Put(4 * 4096 + 6 * kRecordBytes, MftRecordBuilder()
                                              .RecordNumber(6)
                                              .ResidentData({0x3F, 0x04, 0, 0, 0, 0, 0, 0})
                                              .EndMarker()
                                              .Build());
  volume.Put(10 * 4096, SubBlock("Today's folder"));
  volume.Put(20 * 4096, SubBlock("Sub"));
  volume.Put(30 * 4096, TopBlock());
  EXPECT_EQ(volume.Scan(), (Strings{"C:\\Top\\Sub\\"}));
  EXPECT_EQ(volume.result.BlocksFound, 3);
  EXPECT_EQ(volume.result.BlocksOfToday, 1);
}

// Runs an action at the search's second pump: the first batch was read, the
// second is about to be.
class SearchObserver : public RecordingObserver {
 public:
  explicit SearchObserver(std::function<void()> action) : action_(std::move(action)) {}
  void StepRestarted(int label) override {
    EXPECT_EQ(label, 2);
    AtPump(Pumps() + 2, action_);
  }

 private:
  std::function<void()> action_;
};

TEST(IndexSearch, StopAndSkipMidSearchKeepWhatWasNamed) {
  // Sub's block in the first batch, Top's in the third: Sub is named, under
  // "Folder 40", and the search ends where the user ended it.
  constexpr std::int64_t kClusters = 3 * kIndexSearchBatchBytes / 4096;
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "Stop" : "Skip");
    SearchVolume volume(kClusters);
    volume.Put(3 * 4096, SubBlock());
    volume.Put((kClusters - 2) * 4096, TopBlock());
    ScanSession& session = volume.Session();
    SearchObserver observer([&] {
      if (stop) {
        session.ScanRunning = false;
      } else {
        session.SkipRequested = true;
      }
    });
    volume.Scan(observer);
    EXPECT_TRUE(volume.result.Searched);
    EXPECT_FALSE(volume.result.SearchEnded);
    EXPECT_EQ(volume.result.BytesSearched, kIndexSearchBatchBytes);
    EXPECT_EQ(volume.result.Named, 1);
    EXPECT_NE(session.Folders.Find(41), FolderList::kNotFound);
    EXPECT_EQ(session.Folders.Find(40), FolderList::kNotFound);
  }
}

TEST(IndexSearch, NoSearchWhenTheSurvivingIndexesNameEveryFolder) {
  // Keeper survives and its index root holds both entries; the block on
  // the volume that would disagree is not searched for.
  SearchVolume volume;
  volume.Put(9 * 4096, SubBlock("Wrong"));
  MftRecordBuilder keeper;
  keeper.RecordNumber(31)
      .FileName(5, "Keeper")
      .Attribute(
          0x90,
          IndexRootBody({IndexEntry(41, kSubSequence, 40, "Sub", kFolderEntry, 1, kTopSequence),
                         IndexEntry(40, kTopSequence, 5, "Top", kFolderEntry, 1, kRootSequence)}))
      .EndMarker();
  const MftImageBuilder image =
      MftImageBuilder().Add(Root()).Add(keeper).Add(FileIn(50, 41, 2, "a.txt"));
  ScanSession& session = volume.Session();
  session.MFTImage = image.Build();
  session.MFTImageSize = image.Size();
  FindFolders(session, volume.observer);
  const IndexNamingResult result = NameFoldersFromIndexEntries(session, volume.observer);
  EXPECT_EQ(result.Named, 2);
  EXPECT_FALSE(result.Searched);
  EXPECT_FALSE(volume.Logged("Index blocks searched for"));
}

TEST(IndexSearch, ALargeVolumeIsSearchedOnlyWhenAsked) {
  // One cluster past the size searched on its own; the source holds only
  // the first 64 clusters (reads past them fail).
  constexpr std::int64_t kClusters = kAutomaticIndexSearchBytes / 4096 + 1;
  SearchVolume volume(kClusters, 64);
  volume.Put(9 * 4096, SubBlock());
  volume.Put(10 * 4096, TopBlock());
  EXPECT_EQ(volume.Scan(), (Strings{"C:\\Folder 41\\"}));
  EXPECT_FALSE(volume.result.Searched);
  EXPECT_TRUE(
      volume.Logged("1 missing folders have no entry in the surviving folders' indexes; "
                    "the 65 GiB volume is larger than 64 GiB, the size searched on its "
                    "own for their index blocks (kelvara-cli scan --search-index-blocks "
                    "searches a volume of any size)"));

  SearchVolume asked(kClusters, 64);
  asked.Session().SearchIndexBlocks = IndexBlockSearch::AnySize;
  asked.Put(9 * 4096, SubBlock());
  asked.Put(10 * 4096, TopBlock());
  EXPECT_EQ(asked.Scan(), (Strings{"C:\\Top\\Sub\\"}));
  // Every entry wanted was in the first batch: nothing further is read.
  EXPECT_EQ(asked.result.BytesSearched, kIndexSearchBatchBytes);
}

// The index block and node parsers on damaged bytes.

TEST(IndexBlock, DamagedEntriesEndTheWalkInsideTheNode) {
  std::vector<std::uint8_t> block = IndexBlockBuilder(0)
                                        .Add(IndexEntry(40, 1, 30, "Kept"))
                                        .Add(IndexEntry(41, 1, 30, "Odd"))
                                        .Add(IndexEntry(42, 1, 30, "Lost"))
                                        .Build();
  // The second entry's length made odd (not a multiple of 8): the walk ends
  // there. Entries start at 0x18 + the node's entries offset.
  const std::size_t first = 0x18 + block[0x18];
  const std::size_t second = first + block[first + 8];
  block[second + 8] = 0x61;
  std::vector<IndexEntryName> entries;
  ASSERT_EQ(ReadIndexBlock(block, 0, entries), IndexBlockCheck::Good);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Kept");
  EXPECT_EQ(entries[0].Number(), 40);
  EXPECT_EQ(entries[0].ParentNumber(), 30);
  EXPECT_TRUE(entries[0].IsFolder());

  // A node whose index length reaches past the block is refused whole.
  std::vector<std::uint8_t> long_node =
      IndexBlockBuilder(0).Add(IndexEntry(40, 1, 30, "A")).Build();
  long_node[0x18 + 4] = 0xFF;
  long_node[0x18 + 5] = 0xFF;
  entries.clear();
  EXPECT_EQ(ReadIndexBlock(long_node, 0, entries), IndexBlockCheck::BadNode);
  EXPECT_TRUE(entries.empty());

  // A name longer than its key is passed over.
  std::vector<std::uint8_t> entry = IndexEntry(40, 1, 30, "Name");
  entry[16 + 64] = 200;
  std::vector<std::uint8_t> short_key = IndexBlockBuilder(0).Add(entry).Build();
  entries.clear();
  EXPECT_EQ(ReadIndexBlock(short_key, 0, entries), IndexBlockCheck::Good);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace kelvara::engine
