// A whole scan and restore of the demo volume with its MFT replaced by outside
// bytes: the input is laid over the volume from the MFT's first byte on (64
// records at most), so the fuzzer works on the records the scan reads.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "engine/scan_pipeline.h"
#include "recovery/restore_commands.h"
#include "tests/fuzz/fuzz_volume.h"

namespace {

// The demo volume's MFT: cluster 16 of 4096-byte clusters, 64 records.
constexpr std::size_t kMftByte = 16 * 4096;
constexpr std::size_t kMftBytes = 64 * 1024;
// Restored files are cut here: a record may claim terabytes of data.
constexpr rlim_t kLargestRestoredFile = rlim_t{1} << 20;

const std::vector<std::uint8_t>& DemoImage() {
  static const std::vector<std::uint8_t> image = kelvara::demo::BuildDemoImage();
  return image;
}

std::filesystem::path Destination() {
  const char* folder = std::getenv("TMPDIR");
  return std::filesystem::path(folder != nullptr && *folder != '\0' ? folder : "/tmp") /
         ("kelvara-scan-fuzz-" + std::to_string(::getpid()));
}

class Quiet final : public kelvara::recovery::RestoreObserver {};
class QuietScan final : public kelvara::engine::ScanFrontEnd {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A write past the limit fails (EFBIG) instead of killing the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kLargestRestoredFile, kLargestRestoredFile};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image = DemoImage();
  std::copy_n(data, std::min(size, kMftBytes), image.begin() + kMftByte);
  kelvara::fuzz::FuzzVolume volume(std::move(image));
  kelvara::engine::ScanSession& session = volume.session;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
    return 0;
  }
  QuietScan scan;
  if (kelvara::engine::RunScan(session, scan) != kelvara::engine::ScanOutcome::Results) {
    return 0;
  }
  const std::filesystem::path destination = Destination();
  std::error_code error;
  std::filesystem::remove_all(destination, error);
  std::filesystem::create_directories(destination, error);
  bool busy = false;
  Quiet observer;
  (void)kelvara::recovery::RestoreFolder(session, "C:\\", destination.string(), busy, observer);
  std::filesystem::remove_all(destination, error);
  return 0;
}
