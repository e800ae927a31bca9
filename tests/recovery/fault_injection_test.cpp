// A damaged or vanishing volume: unreadable clusters in the middle of the
// MFT, in a file's runs and at the volume's end, and a source that goes away
// between reads. The scan and the restore always finish; files keep their
// size with zeros where reads failed, and the restore names those files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "engine/records/file_record_decoder.h"
#include "engine/scan/drive_info.h"
#include "engine/scan/scan_pipeline.h"
#include "recovery/catalog_export.h"
#include "recovery/restore_commands.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::recovery {
namespace {

namespace fs = std::filesystem;
using testing::MemorySource;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadAll;

constexpr std::uint64_t kClusterBytes = 4096;  // the demo volume's clusters
constexpr std::uint64_t kSectorsPerCluster = 8;

class Observer : public RestoreObserver {};

// The demo volume on drive C:, scanned and restored in memory.
class FaultInjection : public ::testing::Test {
 protected:
  FaultInjection() {
    for (const demo::DemoFile& file : demo::DemoFiles()) {
      files_[file.Path] = file.Contents;
    }
    Reset();
  }

  void Reset() {
    source_ = std::make_shared<MemorySource>(demo::BuildDemoImage());
    drives_ = {};
    drives_.Add(source_);
    session_ = std::make_unique<engine::ScanSession>();
    session_->Drives = &drives_;
    session_->DateTimeFormats = platform::DateTimeFormat("%Y-%m-%d", "%H:%M:%S");
  }

  engine::ScanOutcome Scan() {
    if (engine::CheckScanStart(*session_, "C:") != engine::StartCheck::Ready) {
      ADD_FAILURE() << "the demo volume's boot sector cannot be read";
      return engine::ScanOutcome::NotFound;
    }
    engine::ScanFrontEnd front_end;
    return engine::RunScan(*session_, front_end);
  }

  // Found files by path ("Documents/Letters/To Anna.txt").
  std::map<std::string, FoundFile> Found() const {
    std::map<std::string, FoundFile> found;
    for (const FoundFile& file : FoundFiles(session_->Catalog)) {
      std::string path = file.Section.substr(3);  // without "C:\"
      std::replace(path.begin(), path.end(), '\\', '/');
      if (path == "./") {
        path.clear();  // the root's files
      }
      found[path + file.Name] = file;
    }
    return found;
  }

  RestoreSummary RestoreAll() {
    fs::create_directories(destination());
    bool busy = false;
    Observer observer;
    return RestoreFolder(*session_, "C:\\", destination().string(), busy, observer);
  }

  fs::path destination() const { return dir_.Path() / "restored"; }

  // The volume's clusters that hold a found file's data, in file order.
  std::vector<std::int64_t> DataClusters(const FoundFile& file) {
    engine::ScanObserver observer;
    EXPECT_TRUE(engine::DecodeFileRecord(*session_, file.Offset, observer));
    std::vector<std::int64_t> clusters;
    for (const engine::DataRun& run : session_->CurrentFile.RunList) {
      for (std::int64_t i = 0; i < run.Clusters; ++i) {
        clusters.push_back(run.StartCluster.Value() + i);
      }
    }
    return clusters;
  }

  void RefuseCluster(std::int64_t cluster) {
    source_->RefuseSector(static_cast<std::uint64_t>(cluster) * kSectorsPerCluster);
  }

  testing::TempFolder dir_;
  std::map<std::string, Bytes> files_;
  std::shared_ptr<MemorySource> source_;
  platform::DriveTable drives_;
  std::unique_ptr<engine::ScanSession> session_;
};

TEST_F(FaultInjection, AnUnreadableClusterInTheMiddleOfTheMftLosesOnlyItsRecords) {
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  const auto clean = Found();
  ASSERT_EQ(clean.size(), files_.size());
  ASSERT_EQ(session_->Extents.size(), 1u);
  // The cluster of the MFT that holds the record of the demo's fourth file.
  const std::string lost = demo::DemoFiles()[3].Path;
  const std::int64_t mft_cluster = session_->Extents[0].StartCluster.Value() +
                                   clean.at(lost).Offset / static_cast<std::int64_t>(kClusterBytes);

  Reset();
  RefuseCluster(mft_cluster);
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  const auto found = Found();
  EXPECT_EQ(found.count(lost), 0u);
  EXPECT_GE(found.size(), files_.size() - 4);  // a cluster holds four records
  EXPECT_LT(found.size(), files_.size());
  const RestoreSummary summary = RestoreAll();
  EXPECT_TRUE(summary.FilesWithGaps.empty());
  for (const auto& [path, file] : found) {
    EXPECT_TRUE(ReadAll(destination() / path) == files_.at(path)) << path;
  }
}

TEST_F(FaultInjection, AnUnreadableClusterInAFilesRunsIsZeroAndTheFileIsNamed) {
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  // The largest file that lies in several clusters.
  std::string damaged;
  std::vector<std::int64_t> clusters;
  for (const auto& [path, file] : Found()) {
    std::vector<std::int64_t> its = DataClusters(file);
    if (its.size() > clusters.size()) {
      damaged = path;
      clusters = its;
    }
  }
  ASSERT_GE(clusters.size(), 2u);

  const RestoreSummary whole = RestoreAll();
  fs::remove_all(destination());
  RefuseCluster(clusters[1]);

  const RestoreSummary summary = RestoreAll();
  EXPECT_EQ(summary.WithUnreadableParts, 1);
  ASSERT_EQ(summary.FilesWithGaps.size(), 1u);
  EXPECT_EQ(fs::path(summary.FilesWithGaps[0]), destination() / damaged);
  // Where: the file's second cluster. The file is not counted intact.
  ASSERT_EQ(summary.GapsOfFiles.size(), 1u);
  EXPECT_EQ(summary.GapsOfFiles[0], "unreadable: 4 KiB at offset 4096");
  EXPECT_EQ(summary.Restored, whole.Restored);
  EXPECT_GT(whole.RestoredIntact, 0);
  EXPECT_EQ(summary.RestoredIntact + summary.RestoredUnreadable, whole.RestoredIntact);
  EXPECT_EQ(summary.RestoredUnreadable, 1);

  // Only the unreadable cluster is zero; the bytes around it are the file's.
  Bytes expected = files_.at(damaged);
  const auto from = static_cast<std::ptrdiff_t>(kClusterBytes);
  const auto to = std::min<std::ptrdiff_t>(2 * from, static_cast<std::ptrdiff_t>(expected.size()));
  std::fill(expected.begin() + from, expected.begin() + to, std::uint8_t{0});
  EXPECT_TRUE(ReadAll(destination() / damaged) == expected);
  for (const auto& [path, contents] : files_) {
    if (path != damaged) {
      EXPECT_TRUE(ReadAll(destination() / path) == contents) << path;
    }
  }
}

// One bad sector inside an MFT cluster costs only the record it lies in:
// the cluster's other records are read one by one, and the loss is counted.
TEST_F(FaultInjection, ABadSectorInTheMftLosesOnlyItsRecord) {
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  const auto clean = Found();
  ASSERT_EQ(session_->Extents.size(), 1u);
  const std::string lost = demo::DemoFiles()[3].Path;
  const std::int64_t record_sector =
      session_->Extents[0].StartCluster.Value() * static_cast<std::int64_t>(kSectorsPerCluster) +
      clean.at(lost).Offset / 512;

  // Other found files' records share its cluster (so the whole cluster's
  // loss would show).
  const std::int64_t cluster_of = clean.at(lost).Offset / static_cast<std::int64_t>(kClusterBytes);
  ASSERT_GT(std::count_if(clean.begin(), clean.end(),
                          [&](const auto& file) {
                            return file.second.Offset / static_cast<std::int64_t>(kClusterBytes) ==
                                   cluster_of;
                          }),
            1);

  Reset();
  source_->RefuseSector(static_cast<std::uint64_t>(record_sector) + 1);  // its second sector
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  const auto found = Found();
  EXPECT_EQ(found.count(lost), 0u);
  EXPECT_EQ(found.size(), clean.size() - 1);
  EXPECT_EQ(session_->MFTRecordsUnread, 1);
  EXPECT_NE(engine::RecordsUnreadNotice(session_->MFTRecordsUnread).find("1 MFT record could not"),
            std::string::npos);
}

// Sector 0 that cannot be read (EIO): the scan works from the backup boot
// sector in the volume's last sector, and says so.
TEST_F(FaultInjection, AnUnreadableBootSectorIsReadFromItsBackup) {
  source_->RefuseSector(0);
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  EXPECT_EQ(Found().size(), files_.size());
  EXPECT_EQ(session_->Origin, engine::GeometryOrigin::BackupBootSector);
  EXPECT_NE(session_->GeometryNote.find("first sector cannot be read (Input/output error); read "
                                        "with the NTFS volume found in its backup boot sector"),
            std::string::npos)
      << session_->GeometryNote;
}

// Sector 0, its backup and everything else unreadable: the drive is
// unreadable, with the system's reason, not access denied.
TEST_F(FaultInjection, AnUnreadableVolumeIsUnreadableNotDenied) {
  const std::uint64_t sectors = source_->Bytes().size() / 512;
  for (std::uint64_t sector = 0; sector < sectors; ++sector) {
    source_->RefuseSector(sector);
  }
  EXPECT_EQ(engine::CheckScanStart(*session_, "C:"), engine::StartCheck::BootSectorDenied);
  EXPECT_TRUE(engine::BootSectorUnreadable(*session_));
  EXPECT_EQ(engine::DriveBoxChange(*session_, "C:"),
            std::vector<std::string>{"Boot sector C: unreadable! (Input/output error)"});
  EXPECT_EQ(session_->GeometryRefusal.rfind("the volume's first sector cannot be read "
                                            "(Input/output error), and its last sector holds no "
                                            "readable NTFS backup boot sector",
                                            0),
            0u)
      << session_->GeometryRefusal;
}

TEST_F(FaultInjection, AnUnreadableVolumeEndEndsTheScanAsUsual) {
  const std::uint64_t sectors = source_->Bytes().size() / 512;
  for (std::uint64_t sector = sectors - 64 * kSectorsPerCluster; sector < sectors; ++sector) {
    source_->RefuseSector(sector);
  }
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  EXPECT_EQ(Found().size(), files_.size());
}

// The source goes away after a number of reads, at every point of the scan
// and of the restore in turn: each run ends, and every file restored keeps
// its size.
TEST_F(FaultInjection, ASourceThatDisappearsBetweenReadsEndsEveryRun) {
  ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
  const std::int64_t scan_reads = static_cast<std::int64_t>(source_->Reads().size());
  source_->ClearLog();
  (void)RestoreAll();
  const std::int64_t restore_reads = static_cast<std::int64_t>(source_->Reads().size());
  ASSERT_GT(scan_reads, 10);
  ASSERT_GT(restore_reads, 2);

  for (const std::int64_t after : {std::int64_t{1}, scan_reads / 3, scan_reads - 2}) {
    Reset();
    source_->VanishAfterReads(after);
    (void)Scan();  // ends, with what it found before the volume went away
    EXPECT_FALSE(source_->Exists());
  }
  for (const std::int64_t after : {std::int64_t{0}, restore_reads / 2}) {
    Reset();
    ASSERT_EQ(Scan(), engine::ScanOutcome::Results);
    source_->VanishAfterReads(after);
    fs::remove_all(destination());
    const RestoreSummary summary = RestoreAll();
    EXPECT_TRUE(summary.Error.empty()) << summary.Error;
    EXPECT_GT(summary.WithUnreadableParts, 0);
    for (const auto& [path, contents] : files_) {
      EXPECT_EQ(fs::file_size(destination() / path), contents.size()) << path;
    }
  }
}

}  // namespace
}  // namespace kelvara::recovery
