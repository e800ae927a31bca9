// Folders whose records are gone, named from the index entries of the folders
// that survive: hand-made records in the MFT image, hand-made index blocks on
// an in-memory volume.

#include "engine/folder_index_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_discovery.h"
#include "engine/folder_discovery.h"
#include "engine/index_block.h"
#include "testkit/index_block_builder.h"
#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/mft_record_builder.h"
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

class IndexNames : public ::testing::Test {
 protected:
  IndexNames() : volume_(64, 512, 8) { Session().ScanRunning = true; }

  ScanSession& Session() { return volume_.Session(); }

  void PutBlock(const IndexBlockBuilder& block) {
    const std::vector<std::uint8_t> bytes = block.Build();
    std::copy(bytes.begin(), bytes.end(), volume_.Cluster(kIndexCluster).begin());
  }

  // Steps 2 and 3 as the pipeline runs them; the sections of the files found.
  Strings Scan(const MftImageBuilder& image) {
    Session().MFTImage = image.Build();
    Session().MFTImageSize = image.Size();
    FindFolders(Session(), observer_);
    result_ = NameFoldersFromIndexEntries(Session(), observer_);
    FindFiles(Session(), observer_);
    Strings sections = observer_.folders;
    std::sort(sections.begin(), sections.end());
    return sections;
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
  };
  std::vector<std::uint8_t> torn = IndexBlockBuilder(0).Add(IndexEntry(40, 1, 30, "A")).Build();
  torn[1024 - 2] ^= 0xFF;  // one sector of it written over
  std::vector<std::uint8_t> misplaced =
      IndexBlockBuilder(3).Add(IndexEntry(40, 1, 30, "A")).Build();  // another VCN's block
  const std::vector<Case> cases = {
      {"Overwritten", std::vector<std::uint8_t>(4096, 0x5A)},
      {"Torn", torn},
      {"WrongVcn", misplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryVolume volume(64, 512, 8);
    std::copy(c.Block.begin(), c.Block.end(), volume.Cluster(kIndexCluster).begin());
    ScanSession& session = volume.Session();
    session.ScanRunning = true;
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
