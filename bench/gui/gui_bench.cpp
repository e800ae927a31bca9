// kelvara-gui-bench: what the main window's message pump costs a scan. Writes
// kelvara-bench's synthetic volume once, then scans it twice in one run: with
// a front end whose pump only counts (as kelvara-cli's, which tests a flag)
// and through the real main window, Start clicked, on the offscreen platform.
//
//   kelvara-gui-bench [folder] [files]
//   kelvara-gui-bench --write-volume IMAGE    (only writes the volume)

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/scan/scan_pipeline.h"
#include "gui/main_window.h"
#include "gui/program.h"
#include "gui/results_window.h"
#include "platform/drive_discovery.h"
#include "testkit/synthetic_volume.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class CountingFrontEnd : public kelvara::engine::ScanFrontEnd {
 public:
  void ProcessMessages() override { ++pumps; }
  long pumps = 0;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The scan with a pump that only counts.
double BareScan(const std::string& image, long& pumps) {
  kelvara::platform::DriveTable table =
      kelvara::platform::DiscoverDrives(kelvara::platform::SystemPaths{"/nonexistent"}, {image});
  kelvara::engine::ScanSession session;
  session.Drives = &table;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
    return -1;
  }
  CountingFrontEnd front_end;
  const Clock::time_point start = Clock::now();
  kelvara::engine::RunScan(session, front_end);
  pumps = front_end.pumps;
  return Seconds(Clock::now() - start);
}

// The scan through the main window: Start, then the results window closed
// as soon as it opens.
double WindowScan(const std::string& image, const fs::path& folder, long& calls, long& dispatches,
                  double& event_seconds) {
  kelvara::gui::ProgramSeams seams;
  seams.Sources = {image};
  seams.System.SysRoot = "/nonexistent";
  seams.SettingsFile = (folder / "bench-settings.conf").string();
  seams.ProgramDir = folder.string();
  kelvara::platform::Registry registry(*seams.SettingsFile);
  for (const char* flag : {"Hint1", "Hint2", "Brisquel", "Lumivex"}) {
    registry.WriteInteger(kelvara::platform::RegistryRoot::CurrentUser,
                          kelvara::platform::kProgramKey, flag, 0);
  }
  kelvara::gui::Program program(seams);
  program.Form1a().show();
  QTimer closer;
  closer.setInterval(1);
  QObject::connect(&closer, &QTimer::timeout, [&program] {
    if (program.Form1b().isVisible()) {
      program.Form1b().close();
    }
  });
  closer.start();
  const Clock::time_point start = Clock::now();
  program.Form1a().Button1Click();
  const double seconds = Seconds(Clock::now() - start);
  calls = program.Form1a().Pump().Calls();
  dispatches = program.Form1a().Pump().Dispatches();
  event_seconds = Seconds(program.Form1a().Pump().EventTime());
  fs::remove(*seams.SettingsFile);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  kelvara::bench::SyntheticVolumeSpec spec;
  kelvara::bench::SyntheticVolume volume;
  std::string why;
  if (argc == 3 && std::string(argv[1]) == "--write-volume") {
    if (!kelvara::bench::WriteSyntheticVolume(argv[2], spec, volume, why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    return 0;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  if (argc > 2) {
    spec.Files = std::atoi(argv[2]);
  }
  const fs::path image = folder / "kelvara-gui-bench.img";
  if (!kelvara::bench::WriteSyntheticVolume(image, spec, volume, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::printf("volume: %lld records, %d files in %d folders\n",
              static_cast<long long>(volume.Records), spec.Files, spec.Folders);
  // Alternate the two ways so that a warm cache favours neither.
  for (int round = 1; round <= 2; ++round) {
    long pumps = 0;
    const double bare = BareScan(image.string(), pumps);
    long calls = 0;
    long dispatches = 0;
    double events = 0;
    const double window = WindowScan(image.string(), folder, calls, dispatches, events);
    std::printf(
        "round %d: counting pump %.3f s (%ld calls); main window %.3f s (%ld calls, %ld handed "
        "to Qt, %.3f s in Qt); pump cost %+.1f %%\n",
        round, bare, pumps, window, calls, dispatches, events, (window / bare - 1.0) * 100.0);
  }
  fs::remove(image);
  return 0;
}
