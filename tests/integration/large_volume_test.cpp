// A volume of 4 TiB, as today's disks are, in a sparse image file: more than
// 2^32 sectors, so every sector number, cluster number and byte offset past
// 2 TiB needs more than 32 bits. The old MFT lies near the volume's end, far
// from where the new format put its MFT, and the files' data lies beyond
// sector 2^32. The scan must find them, restore them byte for byte, and show
// the volume's true size.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "demo/mft_record_builder.h"
#include "engine/scan/drive_info.h"
#include "engine/scan/scan_pipeline.h"
#include "platform/date_time.h"
#include "recovery/restore_commands.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/sparse_file_source.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using demo::MftRecordBuilder;
using testing::NtfsImageBuilder;
using testing::SparseFileSource;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using testing::Random;
using testing::ReadAll;

constexpr std::uint64_t kVolumeBytes = std::uint64_t{4} << 40;  // 4 TiB
constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kClusterBytes = 65536;
constexpr std::uint64_t kSectors = kVolumeBytes / kSectorBytes - 1;  // the backup boot sector
constexpr std::uint64_t kClusters = kSectors / (kClusterBytes / kSectorBytes);
// Where the quick format put its MFT: about 128 GiB before the old one. Step 1
// samples from here to the end; the distance is kept to two million clusters
// so that the test's 200 000 samples stay cheap.
constexpr std::uint64_t kMftStart = kClusters - 2'100'000;
// The old MFT, near the volume's end.
constexpr std::uint64_t kOldMft = kClusters - 100'000;
// File data: clusters far beyond sector 2^32 (cluster 2^25 with 64 KiB clusters).
constexpr std::uint64_t kReportData = kClusters - 600'000;
constexpr std::uint64_t kFarData1 = 40'000'000;
constexpr std::uint64_t kFarData2 = kClusters - 5;

void PutAt(int fd, std::uint64_t offset, const Bytes& bytes) {
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
}

// One run list entry: a 1-byte count and a 4-byte signed relative offset.
Bytes RunEntry(std::uint8_t clusters, std::int64_t delta) {
  const auto value = static_cast<std::uint32_t>(delta);
  return {0x41,
          clusters,
          static_cast<std::uint8_t>(value),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

Bytes Folder(std::uint32_t number, std::uint64_t parent, std::string_view name) {
  MftRecordBuilder record;
  record.RecordNumber(number)
      .StandardInformation(demo::FileTimeFromUtc(2024, 3, 1, 8, 0, 0))
      .FileName(parent, name)
      .IndexRoot()
      .EndMarker();
  return record.Build();
}

Bytes File(std::uint32_t number, std::uint64_t parent, std::string_view name, std::int64_t size,
           const Bytes& runs) {
  MftRecordBuilder record;
  record.RecordNumber(number)
      .StandardInformation(demo::FileTimeFromUtc(2024, 3, 2, 9, 30, 0))
      .FileName(parent, name)
      .NonResidentData(size, runs)
      .EndMarker();
  return record.Build();
}

long PeakKib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class Observer : public recovery::RestoreObserver {};

TEST(LargeVolume, FourTiBScanToTheEndAndRestoreDataBeyondSector2To32) {
  TempFolder dir;
  const fs::path image = dir.Path() / "4tib.img";
  const Bytes report = Random(100'000, 1);
  const Bytes far = Random(kClusterBytes + 4464, 2);  // a whole cluster and a piece
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, static_cast<off_t>(kVolumeBytes)) != 0) {
      ::close(fd);
      GTEST_SKIP() << "this file system cannot hold a sparse file of 4 TiB";
    }
    PutAt(fd, 0,
          NtfsImageBuilder()
              .SectorsPerClusterByte(kClusterBytes / kSectorBytes)
              .TotalSectors(kSectors)
              .MftCluster(kMftStart)
              .BootSector());
    // The old MFT: the root, two folders and three files.
    Bytes mft(64 * MftRecordBuilder::kRecordSize, 0);
    const auto place = [&mft](std::size_t record, const Bytes& bytes) {
      std::copy(bytes.begin(), bytes.end(),
                mft.begin() + static_cast<std::ptrdiff_t>(record * 1024));
    };
    // Record 0 begins the cluster, as in every MFT: the samples see its signature.
    MftRecordBuilder first;
    first.RecordNumber(0)
        .StandardInformation(demo::FileTimeFromUtc(2024, 3, 1, 8, 0, 0))
        .EndMarker();
    place(0, first.Build());
    place(5, Folder(5, 5, "."));
    place(30, Folder(30, 5, "Archive"));
    place(31, Folder(31, 30, "2019"));
    place(40, File(40, 31, "report.bin", static_cast<std::int64_t>(report.size()),
                   RunEntry(2, static_cast<std::int64_t>(kReportData))));
    Bytes far_runs = RunEntry(1, static_cast<std::int64_t>(kFarData1));
    const Bytes second = RunEntry(1, static_cast<std::int64_t>(kFarData2 - kFarData1));
    far_runs.insert(far_runs.end(), second.begin(), second.end());
    place(41, File(41, 5, "far.bin", static_cast<std::int64_t>(far.size()), far_runs));
    PutAt(fd, kOldMft * kClusterBytes, mft);
    PutAt(fd, kReportData * kClusterBytes, report);
    PutAt(fd, kFarData1 * kClusterBytes, Bytes(far.begin(), far.begin() + kClusterBytes));
    PutAt(fd, kFarData2 * kClusterBytes, Bytes(far.begin() + kClusterBytes, far.end()));
    ::close(fd);
  }

  platform::DriveTable drives;
  auto source = std::make_shared<SparseFileSource>(image);
  drives.Add(source);
  engine::ScanSession session;
  session.Drives = &drives;
  session.DateTimeFormats = platform::DateTimeFormat("%Y-%m-%d", "%H:%M:%S");

  const std::vector<std::string> info = engine::DriveBoxChange(session, "C:");
  ASSERT_GE(info.size(), 9u) << info[0];
  EXPECT_EQ(info[0], "DriveSize=4194304 Mb");
  EXPECT_EQ(info[5], "SectorCount=" + std::to_string(kSectors));
  EXPECT_EQ(info[6], "ClusterCount=" + std::to_string(kClusters));
  EXPECT_EQ(info[7], "MFTStart=" + std::to_string(kMftStart));

  const long peak_before = PeakKib();
  ASSERT_EQ(engine::CheckScanStart(session, "C:"), engine::StartCheck::Ready);
  engine::ScanFrontEnd front_end;
  ASSERT_EQ(engine::RunScan(session, front_end), engine::ScanOutcome::Results);
  // Memory does not grow with the volume: a cluster buffer and a small image.
  EXPECT_LT(PeakKib() - peak_before, 64 * 1024);
  ASSERT_EQ(session.Extents.size(), 1u);
  EXPECT_LE(session.Extents[0].StartCluster.Value(), static_cast<std::int64_t>(kOldMft));
  EXPECT_GE(session.Extents[0].StartCluster.Value() + session.Extents[0].Clusters,
            static_cast<std::int64_t>(kOldMft + 1));

  bool busy = false;
  Observer observer;
  const fs::path destination = dir.Path() / "restored";
  fs::create_directories(destination);
  const recovery::RestoreSummary summary =
      recovery::RestoreFolder(session, "C:\\", destination.string(), busy, observer);
  EXPECT_EQ(summary.Restored, 2);
  EXPECT_EQ(summary.WithUnreadableParts, 0);
  EXPECT_TRUE(ReadAll(destination / "Archive" / "2019" / "report.bin") == report);
  EXPECT_TRUE(ReadAll(destination / "far.bin") == far);
}

}  // namespace
}  // namespace kelvara
