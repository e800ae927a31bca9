// Sources that are large and almost empty, or slow: a sparse image of 1 TiB
// is searched without reading its holes, and kelvara-cli stopped with Ctrl-C
// while it searches a source ends at once with its exit status for a stop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan/scan_pipeline.h"
#include "platform/drive_table.h"
#include "platform/volume_source.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/scripted_observer.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::NtfsImageBuilder;
using testing::TempFolder;

constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
// A search that passes over the holes reads the few data stretches there are
// and a sector or a block here and there; one that reads the holes reads the
// whole TiB.
constexpr std::uint64_t kFewBytes = std::uint64_t{64} << 20;

// Counts the bytes asked of the source, those of pieces in holes (which the
// file source fills in without a read) too: a search that skips a hole asks
// nothing of it.
class CountingSource final : public platform::ForwardingSource {
 public:
  using ForwardingSource::ForwardingSource;
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    const bool read = ForwardingSource::ReadAt(byte_offset, buffer);
    bytes_ += buffer.size();
    return read;
  }
  void ReadMany(std::span<platform::ReadPiece> pieces) const override {
    ForwardingSource::ReadMany(pieces);
    for (const platform::ReadPiece& piece : pieces) {
      bytes_ += piece.Buffer.size();
    }
  }
  [[nodiscard]] std::uint64_t Bytes() const { return bytes_; }

 private:
  mutable std::uint64_t bytes_ = 0;
};

// A sparse file of size bytes holding head at its start; false where the file
// system cannot hold it.
bool MakeSparse(const fs::path& path, std::uint64_t size, const std::vector<std::uint8_t>& head) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (made && !head.empty()) {
    made = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  }
  ::close(fd);
  return made;
}

struct Scanned {
  engine::StartCheck Start = engine::StartCheck::DriveNotFound;
  std::uint64_t BytesRead = 0;
};

// The start checks of a scan of the image and, when they pass, the scan.
Scanned ScanImage(const fs::path& image) {
  auto source =
      std::make_shared<CountingSource>(platform::MakeFileSource({image.string(), 0, 0, 0, false}));
  platform::DriveTable drives;
  EXPECT_TRUE(drives.Add(source));
  engine::ScanSession session;
  session.Drives = &drives;
  const platform::HeldReads held(source.get());
  Scanned scanned;
  scanned.Start = engine::CheckScanStart(session, "C:");
  if (scanned.Start == engine::StartCheck::Ready) {
    testing::ScriptedObserver front_end(session);
    EXPECT_EQ(engine::RunScan(session, front_end), engine::ScanOutcome::NotFound);
  }
  scanned.BytesRead = source->Bytes();
  return scanned;
}

TEST(SparseTiB, ZerosAreSearchedForOldRecordsWithoutReadingTheHoles) {
  TempFolder dir;
  const fs::path image = dir.Path() / "zeros.img";
  if (!MakeSparse(image, kTiB, {})) {
    GTEST_SKIP() << "this file system cannot hold a sparse file of 1 TiB";
  }
  const Scanned scanned = ScanImage(image);
  EXPECT_EQ(scanned.Start, engine::StartCheck::BootSectorDenied);
  EXPECT_LT(scanned.BytesRead, kFewBytes);
}

// A boot sector and nothing else: step 1 samples the whole TiB, and probes
// every cluster once sampling found nothing.
TEST(SparseTiB, AVolumeOfZerosIsScannedWithoutReadingTheHoles) {
  TempFolder dir;
  const fs::path image = dir.Path() / "empty-ntfs.img";
  constexpr std::uint64_t kSectors = kTiB / 512 - 1;
  const std::vector<std::uint8_t> boot = NtfsImageBuilder()
                                             .SectorsPerClusterByte(8)
                                             .TotalSectors(kSectors)
                                             .MftCluster(786432)
                                             .BootSector();
  if (!MakeSparse(image, kTiB, boot)) {
    GTEST_SKIP() << "this file system cannot hold a sparse file of 1 TiB";
  }
  const Scanned scanned = ScanImage(image);
  EXPECT_EQ(scanned.Start, engine::StartCheck::Ready);
  EXPECT_LT(scanned.BytesRead, kFewBytes);
}

#ifdef KELVARA_CLI_PATH

// Ctrl-C while kelvara-cli searches a large source for old volumes and old
// records: it ends within moments, saying it was stopped, with exit 130.
TEST(CliStop, CtrlCDuringTheSearchOfASourceExits130) {
  TempFolder dir;
  const fs::path image = dir.Path() / "dots.img";
  // 256 GiB with a little data every 4 MiB: the searches read each stretch.
  constexpr std::uint64_t kSize = std::uint64_t{256} << 30;
  constexpr std::uint64_t kEvery = std::uint64_t{4} << 20;
  {
    if (!MakeSparse(image, kSize, {})) {
      GTEST_SKIP() << "this file system cannot hold a sparse file of 256 GiB";
    }
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint8_t one = 1;
    for (std::uint64_t at = 0; at < kSize; at += kEvery) {
      ASSERT_EQ(::pwrite(fd, &one, 1, static_cast<off_t>(at + 700)), 1);
    }
    ::close(fd);
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(KELVARA_CLI_PATH, KELVARA_CLI_PATH, "scan", image.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A generous bound: the stop is told at the next read, not at the end.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

// An image cut short (a copy that stopped, a file system that filled) that
// still holds the whole MFT: the files are listed, those whose data lies in
// the image and those stored in their records as much as those whose data
// lies past its end, and the scan says the image is shorter than the volume.
TEST(TruncatedImage, ItsFilesAreListed) {
  if (const std::string why = testing::Ntfs3gVolume::WhyUnavailable(true); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempFolder dir;
  std::string why;
  auto volume = testing::Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 64, 4096, why);
  ASSERT_TRUE(volume) << why;
  const auto put = [](const fs::path& path, std::size_t size, char fill) {
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
  };
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        put(root / "small.txt", 100, 's');  // resident in its record
        put(root / "early.bin", 20000, 'e');
        put(root / "middle.bin", std::size_t{24} << 20, 'm');
        put(root / "late.bin", std::size_t{16} << 20, 'l');
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;
  fs::resize_file(volume->Image(), std::uint64_t{24} << 20);

  std::string output;
  const int status = testing::RunProgram(
      {KELVARA_CLI_PATH, "scan", "--format", "csv", volume->Image().string()}, &output);
  EXPECT_EQ(status, 0) << output;
  for (const char* name : {"small.txt", "early.bin", "middle.bin", "late.bin"}) {
    EXPECT_NE(output.find(name), std::string::npos) << name << " is not listed:\n" << output;
  }
  EXPECT_NE(output.find("but the source holds only"), std::string::npos) << output;
  EXPECT_NE(output.find("The image is shorter than the volume"), std::string::npos) << output;
}

#endif  // KELVARA_CLI_PATH

}  // namespace
}  // namespace kelvara
