// A whole scan and restore of a small volume whose MFT is outside bytes: the
// demo volume cut after its last data cluster (384 KiB instead of 8 MiB), with
// the input laid over its MFT from the first byte on (64 records at most). The
// fuzzer works on the records the scan reads and nothing else. The image is
// built once and read in place: for each input only its MFT is rewritten (the
// input, then the demo's own records after it), so an input costs the scan
// and the restore, not copies of the volume. Restored files go to a folder on
// a memory file system when there is one.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "engine/scan/boot_sector.h"
#include "engine/scan/scan_pipeline.h"
#include "recovery/restore_commands.h"
#include "tests/fuzz/fuzz_volume.h"

namespace {

// The demo volume: 4096-byte clusters of 512-byte sectors, its MFT of 64
// records at cluster 16, its old files' data in clusters 64 to 91.
constexpr std::size_t kClusterBytes = 4096;
constexpr std::size_t kSectorsPerCluster = kClusterBytes / kelvara::fuzz::kSectorBytes;
constexpr std::size_t kMftByte = 16 * kClusterBytes;
constexpr std::size_t kMftBytes = 64 * 1024;
// Enough clusters for the MFT and every file's data: the rest of the demo
// volume is zeros, which only slow each input down.
constexpr std::size_t kSmallClusters = 96;
// Restored files are cut here: a record may claim terabytes of data.
constexpr rlim_t kLargestRestoredFile = rlim_t{1} << 20;

void PutLE64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The demo volume cut to kSmallClusters: its boot sector states the new
// sector count (the last sector, the backup boot sector, not counted).
std::vector<std::uint8_t> SmallDemoImage() {
  std::vector<std::uint8_t> image = kelvara::demo::BuildDemoImage();
  image.resize(kSmallClusters * kClusterBytes);
  const std::uint64_t sectors = kSmallClusters * kSectorsPerCluster - 1;
  PutLE64(image, kelvara::engine::kTotalSectorsOffset, sectors);
  std::copy_n(image.begin(), kelvara::fuzz::kSectorBytes,
              image.begin() + static_cast<std::ptrdiff_t>(sectors * kelvara::fuzz::kSectorBytes));
  return image;
}

std::filesystem::path Destination() {
  std::error_code error;
  std::filesystem::path root = "/dev/shm";
  if (!std::filesystem::is_directory(root, error) || ::access(root.c_str(), W_OK) != 0) {
    const char* folder = std::getenv("TMPDIR");
    root = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  }
  return root / ("kelvara-scan-fuzz-" + std::to_string(::getpid()));
}

class Quiet final : public kelvara::recovery::RestoreObserver {};
class QuietScan final : public kelvara::engine::ScanFrontEnd {};

// The small volume and the demo's MFT as built, made once.
std::vector<std::uint8_t>* g_image = nullptr;
std::vector<std::uint8_t>* g_demo_mft = nullptr;
std::filesystem::path* g_destination = nullptr;

void RemoveDestination() {
  std::error_code error;
  std::filesystem::remove_all(*g_destination, error);
}

// A write past the file size limit fails (EFBIG) instead of raising SIGXFSZ,
// which would end the process. libFuzzer installs its own handler for it after
// LLVMFuzzerInitialize, so it is ignored again before the first input.
void IgnoreFileSizeSignal() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const rlimit limit{kLargestRestoredFile, kLargestRestoredFile};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  g_image = new std::vector<std::uint8_t>(SmallDemoImage());
  g_demo_mft = new std::vector<std::uint8_t>(
      g_image->begin() + kMftByte,
      g_image->begin() + static_cast<std::ptrdiff_t>(kMftByte + kMftBytes));
  g_destination = new std::filesystem::path(Destination());
  std::atexit(RemoveDestination);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool signal_ignored = (IgnoreFileSizeSignal(), true);
  (void)signal_ignored;
  const std::size_t laid = std::min(size, kMftBytes);
  const auto mft = g_image->begin() + kMftByte;
  std::copy_n(data, laid, mft);
  std::copy(g_demo_mft->begin() + static_cast<std::ptrdiff_t>(laid), g_demo_mft->end(),
            mft + static_cast<std::ptrdiff_t>(laid));
  kelvara::fuzz::FuzzVolume volume(std::make_shared<kelvara::fuzz::ViewSource>(*g_image));
  kelvara::engine::ScanSession& session = volume.session;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
    return 0;
  }
  QuietScan scan;
  if (kelvara::engine::RunScan(session, scan) != kelvara::engine::ScanOutcome::Results) {
    return 0;
  }
  RemoveDestination();
  std::error_code error;
  std::filesystem::create_directories(*g_destination, error);
  bool busy = false;
  Quiet observer;
  (void)kelvara::recovery::RestoreFolder(session, "C:\\", g_destination->string(), busy, observer);
  RemoveDestination();
  return 0;
}
