// The file restorer: record offsets from catalogue values, output files under
// their own or a fallback name, and the copy of resident and non-resident data
// from the volume.

#include "recovery/file_restorer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/catalog/find_ini.h"
#include "engine/ntfs/data_bounds.h"
#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MftRecordBuilder;
namespace fs = std::filesystem;

TEST(FindIniRecordOffset, ReadsTheLeadingDigitsBeforeTheFirstHash) {
  struct Case {
    const char* Value;
    std::int64_t Expected;
  };
  const Case cases[] = {
      {"", 0},
      {"1024", 0},  // no "#"
      {"1024#300#01.01.2026 10:00:00", 1024},
      {"2048#", 2048},
      {"#5#x", 0},
      {"12ab#5", 12},
      {"x12#5", 0},
      {"-1024#5", 0},
      {"2147483647#", INT32_MAX},
      {"2147483648#", 2147483648},  // an image past 2 GiB
      {"9223372036854775807#", INT64_MAX},
      {"9223372036854775808#", 0},  // beyond 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::EntryFromIniValue(c.Value).RecordOffset, c.Expected) << c.Value;
  }
}

class Restorer : public testing::RestoreFixture {
 protected:
  // A fresh output file: restored files are always new, so an earlier copy
  // under the same name is removed first.
  platform::OutputFile Create(const std::string& name) {
    fs::remove(out_ / name);
    std::optional<platform::OutputFolder> folder = platform::OutputFolder::Open(out_.Path());
    EXPECT_TRUE(folder);
    std::optional<platform::OutputFile> file = folder->CreateFile(name);
    EXPECT_TRUE(file);
    return std::move(*file);
  }

  CopyResult Copy(std::int32_t offset, const std::string& name = "out.bin") {
    platform::OutputFile file = Create(name);
    CopyResult result = CopyFileData(session_, offset, file, observer_, busy_,
                                     [this](std::int64_t p) { percents_.push_back(p); });
    EXPECT_FALSE(file.IsOpen());
    return result;
  }

  Bytes Written(const std::string& name = "out.bin") { return ReadFile(out_ / name); }

  bool busy_ = true;
  std::vector<std::int64_t> percents_;
};

TEST_F(Restorer, UsableRecordOffsetRefusesRecordsOutsideTheImage) {
  const std::int32_t offset = AddResident({1});
  const auto usable = [this](std::int64_t at) {
    const engine::CatalogEntry entry{at, 1, std::nullopt};
    return UsableRecordOffset(session_, &entry);
  };
  EXPECT_EQ(usable(offset), offset);
  EXPECT_EQ(usable(0), 0);
  EXPECT_EQ(usable(-1024), 0);
  EXPECT_EQ(usable(offset + 1), 0);  // reaches past the records
  EXPECT_EQ(usable(offset + 1024), 0);
  EXPECT_EQ(UsableRecordOffset(session_, nullptr), 0);
}

TEST_F(Restorer, ResidentFileIsWrittenWithoutReadingTheVolume) {
  Bytes value(300);
  for (std::size_t i = 0; i < value.size(); ++i) {
    value[i] = static_cast<std::uint8_t>(i);
  }
  const std::int32_t offset = AddResident(value);
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(Written(), value);
  EXPECT_EQ(source_->Opens(), 0);
}

TEST_F(Restorer, RunsAreCopiedInOrderAndCutToTheSize) {
  // (100, 2 clusters) and (500, 1 cluster): 8192 bytes, then 1808 of 4096.
  const std::int32_t offset = AddFile(10000, {0x21, 0x02, 0x64, 0x00, 0x21, 0x01, 0x90, 0x01});
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.UnreadableRuns, 0);
  Bytes expected = ClustersContent({100, 101, 500});
  expected.resize(10000);
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(percents_, (std::vector<std::int64_t>{0, 81, 122, 100}));
}

TEST_F(Restorer, UnreadableRunIsWrittenAsZerosSoLaterRunsKeepTheirPlace) {
  const std::int32_t offset = AddFile(10000, {0x21, 0x02, 0x64, 0x00, 0x21, 0x01, 0x90, 0x01});
  source_->RefuseSector(100 * 8 + 3);  // one sector inside cluster 100
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.UnreadableRuns, 1);
  // Only the cluster of the bad sector is zero.
  Bytes expected(4096, 0);
  const Bytes second = ClustersContent({101});
  expected.insert(expected.end(), second.begin(), second.end());
  const Bytes last = ClustersContent({500});
  expected.insert(expected.end(), last.begin(), last.begin() + 1808);
  EXPECT_EQ(Written(), expected);
}

TEST_F(Restorer, ShortAndSurplusRuns) {
  // Size 100 over two one-cluster runs: the second adds nothing.
  const std::int32_t small = AddFile(100, {0x11, 0x01, 0x0A, 0x11, 0x01, 0x0A});
  EXPECT_EQ(Copy(small).Outcome, CopyOutcome::Copied);
  Bytes expected = ClustersContent({10});
  expected.resize(100);
  EXPECT_EQ(Written(), expected);

  // Runs that cover less than the size: the file ends after the last run.
  const std::int32_t short_runs = AddFile(10000, {0x11, 0x01, 0x0A});
  EXPECT_EQ(Copy(short_runs).Outcome, CopyOutcome::Copied);
  EXPECT_EQ(Written(), ClustersContent({10}));
}

TEST_F(Restorer, LongRunsAreReadInBoundedPieces) {
  // One run of 1200 clusters (4.9 MB), and a run of 2^20 clusters (4 GiB)
  // after it of which only the file's last bytes are taken (the run is cut
  // to the 100 clusters left on the volume first).
  const std::int64_t size = std::int64_t{1200} * kClusterBytes + 5000;
  const std::int32_t offset = AddFile(size, {0x12, 0xB0, 0x04, 0x00, 0x13, 0x00, 0x00, 0x10, 0x01});
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_TRUE(result.Damage.RunsLongerThanVolume);
  EXPECT_FALSE(result.Damage.SizeBeyondRuns);
  std::vector<std::int32_t> clusters;
  for (std::int32_t c = 0; c < 1200; ++c) {
    clusters.push_back(c);
  }
  clusters.push_back(1);
  clusters.push_back(2);
  Bytes expected = ClustersContent(clusters);
  expected.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(Written(), expected);
  for (const auto& read : source_->Reads()) {
    EXPECT_LE(read.Size, static_cast<std::size_t>(kCopyReadBytes));
  }
  // A whole piece goes to the source as one batch of reads in flight.
  const auto batches = source_->Batches();
  EXPECT_NE(std::find(batches.begin(), batches.end(),
                      static_cast<std::size_t>(kCopyPieceBytes / kCopyReadBytes)),
            batches.end());
}

TEST_F(Restorer, RoomKeptFromFileToFileNeverShowsAnEarlierFilesBytes) {
  // Two files copied through one buffer; the second's cluster 300 cannot be
  // read and must come out as zeros, not as the first file's bytes left in
  // the buffer. Then a file shorter than the room, with an unreadable tail.
  CopyBuffer buffer;
  const auto copy = [&](std::int32_t offset, const std::string& name) {
    platform::OutputFile file = Create(name);
    return CopyFileData(session_, offset, file, observer_, busy_, {}, {}, &buffer);
  };
  const std::int32_t first = AddFile(3 * kClusterBytes, {0x11, 0x03, 0x64});  // 100..102
  EXPECT_EQ(copy(first, "first.bin").UnreadableRuns, 0);
  EXPECT_EQ(Written("first.bin"), ClustersContent({100, 101, 102}));

  source_->RefuseSector(300 * 8);
  const std::int32_t second = AddFile(2 * kClusterBytes, {0x21, 0x02, 0x2B, 0x01});  // 299, 300
  EXPECT_EQ(copy(second, "second.bin").UnreadableRuns, 1);
  Bytes expected = ClustersContent({299});
  expected.resize(2 * kClusterBytes, 0);
  EXPECT_EQ(Written("second.bin"), expected);

  const std::int32_t third = AddFile(kClusterBytes, {0x21, 0x01, 0x2C, 0x01});  // 300
  EXPECT_EQ(copy(third, "third.bin").UnreadableRuns, 1);
  EXPECT_EQ(Written("third.bin"), Bytes(kClusterBytes, 0));
}

TEST_F(Restorer, LongRunThroughAKeptRoomKeepsItsZerosAndTheWriteFailure) {
  // A run of 1200 clusters is five pieces. Copied twice through one buffer,
  // whose room is not cleared before a read: the second time sectors of the
  // second and the third piece cannot be read, and only their clusters may
  // be zeros, never the first copy's bytes left in the room.
  CopyBuffer buffer;
  const auto copy = [&](std::int32_t offset, platform::OutputFile& file) {
    return CopyFileData(session_, offset, file, observer_, busy_, {}, {}, &buffer);
  };
  const std::int64_t size = std::int64_t{1200} * kClusterBytes;
  const std::int32_t offset = AddFile(size, {0x12, 0xB0, 0x04, 0x00});
  std::vector<std::int32_t> clusters;
  for (std::int32_t c = 0; c < 1200; ++c) {
    clusters.push_back(c);
  }
  platform::OutputFile first = Create("first.bin");
  EXPECT_EQ(copy(offset, first).UnreadableRuns, 0);
  EXPECT_EQ(Written("first.bin"), ClustersContent(clusters));

  source_->RefuseSector(300 * 8 + 1);
  source_->RefuseSector(700 * 8 + 7);
  platform::OutputFile second = Create("second.bin");
  const CopyResult result = copy(offset, second);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.UnreadableRuns, 1);
  Bytes expected = ClustersContent(clusters);
  std::fill_n(expected.begin() + 300 * kClusterBytes, kClusterBytes, std::uint8_t{0});
  std::fill_n(expected.begin() + 700 * kClusterBytes, kClusterBytes, std::uint8_t{0});
  EXPECT_EQ(Written("second.bin"), expected);

  // A write that fails part way through the run ends the copy with the
  // write's reason.
  std::optional<platform::OutputFile> full = platform::OutputFile::OpenExisting("/dev/full");
  if (!full) {
    GTEST_SKIP() << "/dev/full is not available";
  }
  const CopyResult failed = copy(offset, *full);
  EXPECT_EQ(failed.Outcome, CopyOutcome::WriteFailed);
  EXPECT_NE(failed.WriteError.find("No space"), std::string::npos) << failed.WriteError;
}

TEST_F(Restorer, HolesAreZerosAndBytesPastTheInitializedSizeToo) {
  // A hole of 1 cluster, cluster 10, a hole of 2, cluster 11, a hole at the
  // end: 6 clusters, of which only the first 4.5 were ever written.
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "sparse")
      .NonResidentData(6 * 4096,
                       {0x01, 0x01, 0x11, 0x01, 0x0A, 0x01, 0x02, 0x11, 0x01, 0x01, 0x01, 0x01})
      .EndMarker();
  record.SetU64(record.AttributeOffset(2) + 56, 4 * 4096 + 2048);  // initialized size
  const CopyResult result = Copy(AddRecord(record));
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_FALSE(result.Incomplete());
  Bytes expected(4096, 0);
  const Bytes ten = ClustersContent({10});
  const Bytes eleven = ClustersContent({11});
  expected.insert(expected.end(), ten.begin(), ten.end());
  expected.insert(expected.end(), 2 * 4096, 0);
  expected.insert(expected.end(), eleven.begin(), eleven.begin() + 2048);
  expected.resize(6 * 4096, 0);
  EXPECT_EQ(Written(), expected);
}

TEST_F(Restorer, HolesTakeNoRoomAtTheDestination) {
  // The clusters the disk gives the file (st_blocks counts 512-byte blocks).
  const auto blocks = [this](const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat((out_ / name).c_str(), &status), 0);
    return static_cast<std::int64_t>(status.st_blocks);
  };
  const auto sparse = [this](std::int64_t size, const Bytes& runs) {
    MftRecordBuilder record;
    record.StandardInformation(1).FileName(5, "sparse").NonResidentData(size, runs).EndMarker();
    record.SetU16(record.AttributeOffset(2) + 12, 0x8000);  // sparse
    return AddRecord(record);
  };
  // 1 GiB that is all hole (2^18 clusters): nothing read, nothing stored.
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  source_->ClearLog();
  const CopyResult hole = Copy(sparse(kGiB, {0x03, 0x00, 0x00, 0x04}), "hole.bin");
  EXPECT_EQ(hole.Outcome, CopyOutcome::Copied);
  EXPECT_FALSE(hole.Damage.Damaged());
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(out_ / "hole.bin")), kGiB);
  EXPECT_LE(blocks("hole.bin"), 8);
  EXPECT_TRUE(source_->Reads().empty());

  // Cluster 10, 1 GiB of hole, cluster 11: the two clusters are stored, the
  // hole is not, and the bytes read back are those of a copy written whole.
  const CopyResult ends =
      Copy(sparse(kGiB + 2 * 4096, {0x11, 0x01, 0x0A, 0x03, 0x00, 0x00, 0x04, 0x11, 0x01, 0x01}),
           "ends.bin");
  EXPECT_EQ(ends.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(out_ / "ends.bin")), kGiB + 2 * 4096);
  EXPECT_LE(blocks("ends.bin"), 2 * 4096 / 512 + 16);
  std::ifstream in(out_ / "ends.bin", std::ios::binary);
  Bytes first(4096);
  Bytes middle(4096, 1);
  Bytes last(4096);
  in.read(reinterpret_cast<char*>(first.data()), 4096);
  in.seekg(kGiB / 2);
  in.read(reinterpret_cast<char*>(middle.data()), 4096);
  in.seekg(kGiB + 4096);
  in.read(reinterpret_cast<char*>(last.data()), 4096);
  EXPECT_EQ(first, ClustersContent({10}));
  EXPECT_EQ(middle, Bytes(4096, 0));
  EXPECT_EQ(last, ClustersContent({11}));

  // A hole at the end still gives the file its whole size.
  const CopyResult tail = Copy(sparse(3 * 4096, {0x11, 0x01, 0x0A, 0x01, 0x02}), "tail.bin");
  EXPECT_EQ(tail.Outcome, CopyOutcome::Copied);
  Bytes expected = ClustersContent({10});
  expected.resize(3 * 4096, 0);
  EXPECT_EQ(Written("tail.bin"), expected);
}

TEST_F(Restorer, CompressedUnitsStoredWholeOrAllHoleAndADamagedUnit) {
  // Units of 16 clusters: the first stored whole (clusters 20-35), the
  // second all hole, the third two clusters then holes (a compressed unit,
  // here bytes that are no valid LZNT1: zeros, reported).
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "packed")
      .NonResidentData(3 * 16 * 4096, {0x11, 0x10, 0x14, 0x01, 0x10, 0x11, 0x02, 0x50, 0x01, 0x0E})
      .EndMarker();
  const std::size_t data_at = record.AttributeOffset(2);
  record.SetU16(data_at + 12, 0x0001).SetByte(data_at + 34, 4);
  // Clusters 100 and 101 begin with a compressed chunk whose first token
  // points before the chunk's start.
  std::size_t cluster_100 = std::size_t{100} * kClusterBytes;
  for (const std::uint8_t b : {0x02, 0xB0, 0x01, 0x00, 0x10}) {
    source_->Bytes()[cluster_100++] = b;
  }
  const std::int32_t offset = AddRecord(record);
  source_->ClearLog();
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.DamagedUnits, 1);
  std::vector<std::int32_t> stored;
  for (std::int32_t c = 20; c < 36; ++c) {
    stored.push_back(c);
  }
  Bytes expected = ClustersContent(stored);
  expected.resize(3 * 16 * 4096, 0);
  EXPECT_EQ(Written(), expected);
  // One read for the stored unit, one for the two clusters of the third.
  ASSERT_EQ(source_->Reads().size(), 2u);
  EXPECT_EQ(source_->Reads()[0].Offset, 20 * kClusterBytes);
  EXPECT_EQ(source_->Reads()[0].Size, 16 * kClusterBytes);
  EXPECT_EQ(source_->Reads()[1].Offset, 100 * kClusterBytes);
  EXPECT_EQ(source_->Reads()[1].Size, 2 * kClusterBytes);
}

TEST_F(Restorer, CompressionUnitsAreReadByStretchAndAFailedReadClusterByCluster) {
  // One unit stored whole in two runs, clusters 20-27 and 40-47, with a bad
  // sector in cluster 42: each run is one read; the failed one is read again
  // cluster by cluster, and only cluster 42 is lost.
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "packed")
      .NonResidentData(16 * 4096 - 100, {0x11, 0x08, 0x14, 0x11, 0x08, 0x14})
      .EndMarker();
  const std::size_t data_at = record.AttributeOffset(2);
  record.SetU16(data_at + 12, 0x0001).SetByte(data_at + 34, 4);
  const std::int32_t offset = AddRecord(record);
  source_->RefuseSector(42 * 8 + 5);
  source_->ClearLog();
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.UnreadableRuns, 1);
  EXPECT_EQ(result.DamagedUnits, 0);
  Bytes expected = ClustersContent({20, 21, 22, 23, 24, 25, 26, 27, 40, 41});
  expected.resize(expected.size() + 4096, 0);
  const Bytes after = ClustersContent({43, 44, 45, 46, 47});
  expected.insert(expected.end(), after.begin(), after.end());
  expected.resize(16 * 4096 - 100);
  EXPECT_EQ(Written(), expected);
  const auto& reads = source_->Reads();
  ASSERT_EQ(reads.size(), 2u + 8u);
  EXPECT_EQ(reads[0].Size, 8 * kClusterBytes);
  EXPECT_EQ(reads[1].Size, 8 * kClusterBytes);
  for (std::size_t i = 2; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].Offset, (40 + (i - 2)) * kClusterBytes);
    EXPECT_EQ(reads[i].Size, kClusterBytes);
  }
}

TEST_F(Restorer, CompressionUnitLargerThanNtfsMakesRefusesTheFile) {
  // A compressed file of one unit that is all hole, on volumes of 64 KiB and
  // 2 MiB clusters: a unit of up to 16 of the largest clusters (32 MiB) is
  // copied; one the damaged unit field makes larger is refused, nothing read
  // or written, before its room is taken.
  struct Case {
    const char* Name;
    std::int64_t ClusterBytes;
    std::uint8_t Shift;  // log2 of the unit's clusters, as the record stores it
    bool Refused;
  };
  const Case cases[] = {
      {"256ClustersOf64KiB", 64 * 1024, 8, false},
      {"16ClustersOf2MiB", 2 << 20, 4, false},
      {"32ClustersOf2MiB", 2 << 20, 5, true},
      {"256ClustersOf2MiB", 2 << 20, 8, true},
      // A compressed attribute whose unit field is 0 or past 2^8 clusters:
      // its clusters hold LZNT1 chunks, never plain bytes.
      {"NoUnit", 64 * 1024, 0, true},
      {"512ClustersOf4KiB", 4096, 9, true},
  };
  for (const Case& c : cases) {
    session_.Geometry.BytesPerCluster = c.ClusterBytes;
    session_.Geometry.SectorPerCluster = c.ClusterBytes / 512;
    session_.Geometry.ClusterCount = std::int64_t{kClusters} * kClusterBytes / c.ClusterBytes;
    MftRecordBuilder record;
    record.StandardInformation(1)
        .FileName(5, "packed")
        .NonResidentData(5000, {0x02, 0x00, 0x01, 0x00})  // a hole of 256 clusters
        .EndMarker();
    const std::size_t data_at = record.AttributeOffset(2);
    record.SetU16(data_at + 12, 0x0001).SetByte(data_at + 34, c.Shift);
    const std::int32_t offset = AddRecord(record);
    source_->ClearLog();
    const CopyResult result = Copy(offset, "packed.bin");
    EXPECT_EQ(result.Damage.BadCompressionUnit, c.Refused) << c.Name;
    EXPECT_EQ(result.Damage.Damaged(), c.Refused) << c.Name;
    EXPECT_EQ(result.Outcome, c.Refused ? CopyOutcome::Refused : CopyOutcome::Copied) << c.Name;
    EXPECT_EQ(Written("packed.bin"), c.Refused ? Bytes{} : Bytes(5000, 0)) << c.Name;
    EXPECT_TRUE(source_->Reads().empty()) << c.Name;
  }
}

TEST_F(Restorer, SizeZeroAndMissingDataWriteEmptyFiles) {
  const std::int32_t empty = AddFile(0, {0x11, 0x01, 0x0A});
  EXPECT_EQ(Copy(empty, "empty").Outcome, CopyOutcome::EmptyData);
  EXPECT_TRUE(Written("empty").empty());
  EXPECT_EQ(source_->Opens(), 0);

  MftRecordBuilder no_data;
  no_data.StandardInformation(1).FileName(5, "n").EndMarker();
  EXPECT_EQ(Copy(AddRecord(no_data), "none").Outcome, CopyOutcome::NoRuns);
  EXPECT_TRUE(fs::exists(out_ / "none"));
  EXPECT_TRUE(Written("none").empty());
}

TEST_F(Restorer, ClearedBusyFlagStopsBeforeTheNextRun) {
  const std::int32_t offset =
      AddFile(12288, {0x11, 0x01, 0x0A, 0x11, 0x01, 0x0A, 0x11, 0x01, 0x0A});
  // The decoder pumps for 3 attributes and 4 run headers; pump 9 comes before
  // the second run.
  observer_.AtPump(9, [this] { busy_ = false; });
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(Written(), ClustersContent({10}));
  EXPECT_EQ(percents_, (std::vector<std::int64_t>{0, 33}));  // no 100 after a cancel
  // Marked as cut, with the file it was, so that a command can take it back.
  EXPECT_TRUE(result.Stopped);
  struct stat st {};
  ASSERT_EQ(::stat((out_ / "out.bin").c_str(), &st), 0);
  ASSERT_TRUE(result.CutFile.has_value());
  EXPECT_EQ(result.CutFile->Inode, st.st_ino);
}

TEST_F(Restorer, FailedWriteIsItsOwnOutcome) {
  const std::int32_t offset = AddFile(10000, {0x21, 0x02, 0x64, 0x00});
  std::optional<platform::OutputFile> full = platform::OutputFile::OpenExisting("/dev/full");
  if (!full) {
    GTEST_SKIP() << "/dev/full is not available";
  }
  const CopyResult result = CopyFileData(session_, offset, *full, observer_, busy_);
  EXPECT_EQ(result.Outcome, CopyOutcome::WriteFailed);
  EXPECT_NE(result.WriteError.find("No space"), std::string::npos) << result.WriteError;
  EXPECT_FALSE(full->IsOpen());
}

TEST_F(Restorer, RefusedNamesGoToTheFallback) {
  const auto folder = platform::OutputFolder::Open(out_.Path());
  ASSERT_TRUE(folder);
  const std::string refused[] = {"", ".", "..", "../up.txt", "a/b.txt", std::string("a\0b", 3)};
  for (const std::string& name : refused) {
    auto file = CreateRestoredFile(*folder, name, "File 4.txt");
    ASSERT_TRUE(file) << name;
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(file->Path(), out_ / "File 4.txt");
    fs::remove(file->Path());
  }
  auto kept = CreateRestoredFile(*folder, "a/b.txt", "File 4.txt");
  ASSERT_TRUE(kept && kept->Close());
  EXPECT_FALSE(CreateRestoredFile(*folder, "..", std::nullopt));
  EXPECT_FALSE(CreateRestoredFile(*folder, "a/b", "../c"));
  EXPECT_EQ(Tree(out_.Path()), (std::vector<std::string>{"File 4.txt"}));
  EXPECT_FALSE(fs::exists(out_.Path().parent_path() / "up.txt"));
}

TEST_F(Restorer, ExistingFilesAndLinksAreKeptAndTheNewFileGetsAFreeName) {
  out_.WriteFile("dest/same.txt", "old contents");
  const std::string outside = out_.WriteFile("outside.txt", "keep");
  fs::create_symlink(outside, out_ / "dest/link.txt");
  const auto folder = platform::OutputFolder::Open(out_ / "dest");
  ASSERT_TRUE(folder);

  auto same = CreateRestoredFile(*folder, "same.txt", std::nullopt);
  ASSERT_TRUE(same);
  ASSERT_TRUE(same->Write(Bytes{'n', 'e', 'w'}));
  ASSERT_TRUE(same->Close());
  EXPECT_EQ(same->Path(), out_ / "dest/same (2).txt");
  EXPECT_TRUE(WasRenamed(*same, "same.txt", std::nullopt));
  EXPECT_EQ(ReadFile(out_ / "dest/same.txt"),
            (Bytes{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
  EXPECT_EQ(ReadFile(out_ / "dest/same (2).txt"), (Bytes{'n', 'e', 'w'}));

  auto link = CreateRestoredFile(*folder, "link.txt", "File 0.txt");
  ASSERT_TRUE(link && link->Close());
  EXPECT_EQ(link->Path(), out_ / "dest/link (2).txt");
  EXPECT_EQ(ReadFile(outside), (Bytes{'k', 'e', 'e', 'p'}));

  // A refused name goes to its fallback, which is no renaming; a taken
  // fallback gets a variant of its own.
  auto refused = CreateRestoredFile(*folder, "a/b", "same.txt");
  ASSERT_TRUE(refused && refused->Close());
  EXPECT_EQ(refused->Name(), "same (3).txt");
  EXPECT_TRUE(WasRenamed(*refused, "a/b", "same.txt"));
  auto fallback = CreateRestoredFile(*folder, "..", "File 9");
  ASSERT_TRUE(fallback && fallback->Close());
  EXPECT_FALSE(WasRenamed(*fallback, "..", "File 9"));
}

TEST_F(Restorer, ShortReadIsAnUnreadablePiece) {
  // The image ends in the middle of cluster 101: the read of the run
  // (100, 2) delivers only 6144 of 8192 bytes, which is not a whole read.
  // The run is read again cluster by cluster: cluster 100 is whole; of the
  // short cluster 101 the 2048 bytes the image holds are kept and the rest is
  // zeros. The run (50, 1) after it is read as usual.
  source_->Bytes().resize(std::size_t{101} * kClusterBytes + 2048);
  const std::int32_t offset = AddFile(10000, {0x21, 0x02, 0x64, 0x00, 0x21, 0x01, 0xCE, 0xFF});
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.UnreadableRuns, 1);
  Bytes expected = ClustersContent({100});
  const Bytes held = ClustersContent({101});
  expected.insert(expected.end(), held.begin(), held.begin() + 2048);
  expected.resize(8192, 0);
  const Bytes last = ClustersContent({50});
  expected.insert(expected.end(), last.begin(), last.begin() + 1808);
  EXPECT_EQ(Written(), expected);
}

TEST(CheckDataRuns, RunsAndSizeAreHeldAgainstTheVolume) {
  // 1000 clusters of 4096 bytes.
  engine::VolumeGeometry geometry;
  geometry.BytesPerSector = 512;
  geometry.SectorPerCluster = 8;
  geometry.ClusterCount = 1000;
  using Runs = std::vector<engine::DataRun>;
  constexpr auto Lcn = [](std::int64_t value) { return engine::ClusterNumber(value); };
  struct Case {
    const char* Name;
    Runs In;
    std::int64_t Size;
    std::vector<CheckedRun> Out;
    std::int64_t WrittenSize;
    bool Negative, BeyondRuns, BeyondVolume, LongerThanVolume;
  };
  const Case cases[] = {
      {"Sound",
       {{Lcn(100), 2}, {Lcn(500), 1}},
       10000,
       {{Lcn(100), 2, true}, {Lcn(500), 1, true}},
       10000,
       false,
       false,
       false,
       false},
      {"NoPositiveLength",
       {{Lcn(100), 0}, {Lcn(5), -3}, {Lcn(7), 1}},
       100,
       {{Lcn(7), 1, true}},
       100,
       false,
       false,
       false,
       false},
      {"SizeBeyondTheRuns",
       {{Lcn(100), 1}},
       std::int64_t{1} << 40,
       {{Lcn(100), 1, true}},
       4096,
       false,
       true,
       false,
       false},
      {"NegativeSize",
       {{Lcn(100), 1}},
       INT64_MIN,
       {{Lcn(100), 1, true}},
       0,
       true,
       false,
       false,
       false},
      {"RunOfTwoTo24Clusters",
       {{Lcn(10), 1 << 24}},
       std::int64_t{1} << 40,
       {{Lcn(10), 990, true}, {Lcn(1000), 10, false}},
       1000 * 4096,
       false,
       true,
       true,
       true},
      {"RunCountsAddUpBeyondTheVolume",
       {{Lcn(0), 600}, {Lcn(0), 600}, {Lcn(0), 5}},
       1,
       {{Lcn(0), 600, true}, {Lcn(0), 400, true}},
       1,
       false,
       false,
       false,
       true},
      {"RunBeyondTheLastCluster",
       {{Lcn(2000), 3}},
       12288,
       {{Lcn(2000), 3, false}},
       12288,
       false,
       false,
       true,
       false},
      {"RunAcrossTheEnd",
       {{Lcn(998), 4}},
       16384,
       {{Lcn(998), 2, true}, {Lcn(1000), 2, false}},
       16384,
       false,
       false,
       true,
       false},
      {"NegativeStart",
       {{Lcn(-2), 3}},
       12288,
       {{Lcn(-2), 2, false}, {Lcn(0), 1, true}},
       12288,
       false,
       false,
       true,
       false},
      {"StartNearTheTopOfTheRange",
       {{Lcn(INT32_MAX), INT32_MAX}},
       INT64_MAX,
       {{Lcn(INT32_MAX), 1000, false}},
       1000 * 4096,
       false,
       true,
       true,
       true},
  };
  for (const Case& c : cases) {
    const CheckedData data = CheckDataRuns(c.In, c.Size, geometry);
    EXPECT_EQ(data.Runs, c.Out) << c.Name;
    EXPECT_EQ(data.Size, c.WrittenSize) << c.Name;
    EXPECT_EQ(data.SizeNegative, c.Negative) << c.Name;
    EXPECT_EQ(data.SizeBeyondRuns, c.BeyondRuns) << c.Name;
    EXPECT_EQ(data.RunsBeyondVolume, c.BeyondVolume) << c.Name;
    EXPECT_EQ(data.RunsLongerThanVolume, c.LongerThanVolume) << c.Name;
    // The scan lists a damaged record's size by the same rule.
    EXPECT_EQ(engine::MappedBytes(c.In, geometry), data.RunBytes) << c.Name;
  }
  // Without a cluster size nothing can be placed.
  EXPECT_TRUE(CheckDataRuns({{Lcn(1), 1}}, 100, engine::VolumeGeometry{}).Runs.empty());
}

TEST_F(Restorer, DamagedRunListOrSizeWritesNoMoreThanTheVolumeHolds) {
  // A run of 2^24 clusters (64 GiB) and a size of 1 TiB on a volume of 1300
  // clusters: the run is cut to the volume, and so is the size.
  const std::int32_t huge = AddFile(std::int64_t{1} << 40, {0x14, 0x00, 0x00, 0x00, 0x01, 0x0A});
  const CopyResult result = Copy(huge);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  EXPECT_TRUE(result.Damage.RunsLongerThanVolume);
  EXPECT_TRUE(result.Damage.SizeDamaged);
  EXPECT_EQ(fs::file_size(out_ / "out.bin"), std::uintmax_t{kClusters} * kClusterBytes);

  // A run that starts beyond the last cluster is zeros of its length, never read.
  source_->ClearLog();
  const std::int32_t beyond = AddFile(8192, {0x22, 0x02, 0x00, 0x10, 0x27});  // cluster 10000
  const CopyResult off = Copy(beyond, "beyond.bin");
  EXPECT_TRUE(off.Damage.RunsBeyondVolume);
  EXPECT_EQ(off.UnreadableRuns, 1);
  EXPECT_EQ(Written("beyond.bin"), Bytes(8192, 0));
  EXPECT_TRUE(source_->Reads().empty());

  // A negative size: nothing is read or written, and it is reported.
  const std::int32_t negative = AddFile(-1, {0x11, 0x01, 0x0A});
  const CopyResult none = Copy(negative, "negative.bin");
  EXPECT_EQ(none.Outcome, CopyOutcome::EmptyData);
  EXPECT_TRUE(none.Damage.SizeNegative);
  EXPECT_TRUE(Written("negative.bin").empty());
  const std::int32_t lowest = AddFile(INT64_MIN, {0x11, 0x01, 0x0A});
  EXPECT_TRUE(Copy(lowest, "lowest.bin").Damage.SizeNegative);
  EXPECT_TRUE(source_->Reads().empty());
}

TEST_F(Restorer, RunsAddingUpPastTheByteRangeAreDamagedAndCutThere) {
  // Holes take no cluster of the volume, so only the byte count limits them:
  // runs of more than 2^63 bytes together are no file NTFS wrote. The run
  // that passes the range and every run after it are left out.
  struct Case {
    const char* Name;
    std::int64_t Size;
    Bytes Runs;
    Bytes Expected;
  };
  const Bytes twenty_to_51 = {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};  // a hole of 2^51
  const Bytes below_that = {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};    // 2^51 - 1
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  const Case cases[] = {
      // Clusters 100 and 101, then a hole of 2^63 bytes, then cluster 500:
      // the file ends after the two sound clusters.
      {"SoundRunsBeforeTheHoleAreKept", 3 * 4096,
       join({{0x11, 0x02, 0x64}, twenty_to_51, {0x21, 0x01, 0x90, 0x01}}),
       ClustersContent({100, 101})},
      // The record the mutated demo volume held: a hole of all but one
      // countable cluster, then two clusters on the volume. The hole alone
      // maps more clusters than any file: nothing of it is trusted.
      {"RunAfterTheLargestCountableHole", 10000, join({below_that, {0x11, 0x02, 0x64}}), Bytes{}},
  };
  for (const Case& c : cases) {
    const CopyResult result = Copy(AddFile(c.Size, c.Runs), "huge.bin");
    EXPECT_EQ(result.Outcome, CopyOutcome::Copied) << c.Name;
    EXPECT_TRUE(result.Damage.RunsBeyondByteRange) << c.Name;
    EXPECT_TRUE(result.Damage.Damaged()) << c.Name;
    EXPECT_EQ(Written("huge.bin"), c.Expected) << c.Name;
  }

  // A compressed file whose run starts at the last cluster number there is:
  // the clusters after it do not exist, and the unit is zeros, never read.
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "packed")
      .NonResidentData(16 * 4096, {0x81, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})
      .EndMarker();
  const std::size_t data_at = record.AttributeOffset(2);
  record.SetU16(data_at + 12, 0x0001).SetByte(data_at + 34, 4);
  const std::int32_t offset = AddRecord(record);
  source_->ClearLog();
  const CopyResult packed = Copy(offset, "packed.bin");
  EXPECT_TRUE(packed.Damage.RunsBeyondVolume);
  EXPECT_EQ(packed.UnreadableRuns, 1);
  EXPECT_EQ(Written("packed.bin"), Bytes(16 * 4096, 0));
  EXPECT_TRUE(source_->Reads().empty());
}

TEST_F(Restorer, StopIsHonouredInsideOneLongRun) {
  // One run of 1300 clusters is several pieces; the pump before the last
  // one stops it.
  const std::int64_t size = std::int64_t{kClusters} * kClusterBytes;
  const std::int32_t offset = AddFile(size, {0x12, 0x14, 0x05, 0x00});
  (void)Copy(offset, "whole.bin");
  const std::int64_t pumps = observer_.Pumps();  // decoder, before the run, between pieces
  EXPECT_EQ(fs::file_size(out_ / "whole.bin"), static_cast<std::uintmax_t>(size));

  testing::RecordingObserver stopper;
  stopper.AtPump(pumps, [this] { busy_ = false; });
  platform::OutputFile file = Create("stopped.bin");
  const CopyResult result = CopyFileData(session_, offset, file, stopper, busy_);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  ASSERT_NE(size % kCopyPieceBytes, 0);
  EXPECT_EQ(fs::file_size(out_ / "stopped.bin"),
            static_cast<std::uintmax_t>(size / kCopyPieceBytes * kCopyPieceBytes));
}

}  // namespace
}  // namespace kelvara::recovery
