// The file restorer: record offsets from catalogue values, output files under
// their own or a fallback name, and the copy of resident and non-resident data
// from the volume.

#include "recovery/file_restorer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MftRecordBuilder;
namespace fs = std::filesystem;

TEST(EntryRecordOffset, ReadsTheLeadingDigitsBeforeTheFirstHash) {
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
    EXPECT_EQ(EntryRecordOffset(c.Value), c.Expected) << c.Value;
  }
}

class Restorer : public testing::RestoreFixture {
 protected:
  platform::OutputFile Create(const std::string& name) {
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
  EXPECT_EQ(UsableRecordOffset(session_, Entry(offset)), offset);
  EXPECT_EQ(UsableRecordOffset(session_, Entry(0)), 0);
  EXPECT_EQ(UsableRecordOffset(session_, Entry(offset + 1)), 0);  // reaches past the records
  EXPECT_EQ(UsableRecordOffset(session_, Entry(offset + 1024)), 0);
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
  Bytes expected(8192, 0);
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
  // One run of 1300 clusters (5.3 MB), and a run of 2^20 clusters (4 GiB)
  // after it of which only the file's last bytes are taken.
  const std::int64_t size = std::int64_t{1300} * kClusterBytes + 5000;
  const std::int32_t offset = AddFile(size, {0x12, 0x14, 0x05, 0x00, 0x13, 0x00, 0x00, 0x10, 0x01});
  const CopyResult result = Copy(offset);
  EXPECT_EQ(result.Outcome, CopyOutcome::Copied);
  std::vector<std::int32_t> clusters;
  for (std::int32_t c = 0; c < 1300; ++c) {
    clusters.push_back(c);
  }
  clusters.push_back(1);
  clusters.push_back(2);
  Bytes expected = ClustersContent(clusters);
  expected.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(Written(), expected);
  for (const auto& read : source_->Reads()) {
    EXPECT_LE(read.Size, static_cast<std::size_t>(kCopyPieceBytes));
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
    EXPECT_EQ(file->Path(), out_ / "File 4.txt");
  }
  EXPECT_FALSE(CreateRestoredFile(*folder, "..", std::nullopt));
  EXPECT_FALSE(CreateRestoredFile(*folder, "a/b", "../c"));
  EXPECT_EQ(Tree(out_.Path()), (std::vector<std::string>{"File 4.txt"}));
  EXPECT_FALSE(fs::exists(out_.Path().parent_path() / "up.txt"));
}

TEST_F(Restorer, ExistingFileIsReplacedButALinkIsNotFollowed) {
  out_.WriteFile("dest/same.txt", "old contents, longer than the new");
  const std::string outside = out_.WriteFile("outside.txt", "keep");
  fs::create_symlink(outside, out_ / "dest/link.txt");
  const auto folder = platform::OutputFolder::Open(out_ / "dest");
  ASSERT_TRUE(folder);

  auto same = CreateRestoredFile(*folder, "same.txt", std::nullopt);
  ASSERT_TRUE(same);
  ASSERT_TRUE(same->Write(Bytes{'n', 'e', 'w'}));
  ASSERT_TRUE(same->Close());
  EXPECT_EQ(ReadFile(out_ / "dest/same.txt"), (Bytes{'n', 'e', 'w'}));

  auto link = CreateRestoredFile(*folder, "link.txt", "File 0.txt");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Path(), out_ / "dest/File 0.txt");
  EXPECT_EQ(ReadFile(outside), (Bytes{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace kelvara::recovery
