// kelvara-bench: times the scan's steps on a large synthetic volume image.
//
//   kelvara-bench [folder] [files]
//
// Writes a sparse image of a few GiB into folder (default: the system's
// temporary folder), scans it as drive C: the way the Start button does, and
// prints for each step its wall time, the records (or sampled clusters) per
// second and the peak memory of the process.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/synthetic_volume.h"
#include "engine/scan_pipeline.h"
#include "platform/drive_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvara::engine::ScanPhase;

// CPU seconds the process spent so far: user and system.
std::pair<double, double> CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Page faults of the process so far that needed no reading from disk: most
// of the system time of a step that only fills memory goes to these.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The process's peak resident memory in KiB (VmHWM), or -1.
long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

// Starts a new peak-memory measurement from the current resident size.
void ResetPeakMemory() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
}

// Times the phases of the scan; its message pump has nothing pending, as in
// a scan nobody touches, so what it costs is the engine's own overhead.
class TimingFrontEnd : public kelvara::engine::ScanFrontEnd {
 public:
  void ProcessMessages() override { ++pumps_; }
  void PhaseChanged(ScanPhase phase) override {
    const Clock::time_point now = Clock::now();
    const auto cpu = CpuSeconds();
    const long faults = MinorFaults();
    if (current_ != ScanPhase::Idle) {
      faults_[static_cast<int>(current_)] = faults - faults_since_;
      const int i = static_cast<int>(current_);
      seconds_[i] = std::chrono::duration<double>(now - since_).count();
      user_[i] = cpu.first - cpu_.first;
      system_[i] = cpu.second - cpu_.second;
      pumps_by_phase_[static_cast<int>(current_)] = pumps_;
      peak_kib_[static_cast<int>(current_)] = PeakMemoryKiB();
    }
    current_ = phase;
    since_ = now;
    cpu_ = cpu;
    faults_since_ = faults;
    pumps_ = 0;
  }
  void FilesFound(std::int32_t count) override { files_ = count; }

  double Seconds(ScanPhase phase) const { return seconds_[static_cast<int>(phase)]; }
  long long Pumps(ScanPhase phase) const { return pumps_by_phase_[static_cast<int>(phase)]; }
  long PeakKiB(ScanPhase phase) const { return peak_kib_[static_cast<int>(phase)]; }
  double User(ScanPhase phase) const { return user_[static_cast<int>(phase)]; }
  double System(ScanPhase phase) const { return system_[static_cast<int>(phase)]; }
  long Faults(ScanPhase phase) const { return faults_[static_cast<int>(phase)]; }

 private:
  ScanPhase current_ = ScanPhase::Idle;
  Clock::time_point since_;
  long long pumps_ = 0;
  std::int32_t files_ = 0;
  std::pair<double, double> cpu_;
  double seconds_[6] = {};
  double user_[6] = {};
  double system_[6] = {};
  long long pumps_by_phase_[6] = {};
  long peak_kib_[6] = {};
  long faults_since_ = 0;
  long faults_[6] = {};
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  kelvara::bench::SyntheticVolumeSpec spec;
  if (argc > 2) {
    spec.Files = std::atoi(argv[2]);
  }
  const fs::path image =
      folder / ("kelvara-bench-" + std::to_string(std::random_device{}()) + ".img");

  kelvara::bench::SyntheticVolume volume;
  std::string why;
  const Clock::time_point write_start = Clock::now();
  if (!kelvara::bench::WriteSyntheticVolume(image, spec, volume, why)) {
    std::fprintf(stderr, "kelvara-bench: %s\n", why.c_str());
    fs::remove(image);
    return 1;
  }
  std::printf(
      "volume: %s, %lld MiB sparse, %d clusters of %d bytes, %lld records in %zu extents "
      "(written in %.2f s)\n",
      image.c_str(), static_cast<long long>(spec.VolumeBytes >> 20), volume.ClusterCount,
      spec.BytesPerSector * spec.SectorsPerCluster, static_cast<long long>(volume.Records),
      volume.Runs.size(), std::chrono::duration<double>(Clock::now() - write_start).count());

  kelvara::platform::DriveTable drives;
  drives.Add(kelvara::platform::MakeFileSource({image.string(), 0, 0}));
  kelvara::engine::ScanSession session;
  session.Drives = &drives;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
    std::fprintf(stderr, "kelvara-bench: the boot sector of the image does not probe\n");
    fs::remove(image);
    return 1;
  }

  ResetPeakMemory();
  TimingFrontEnd front_end;
  const auto outcome = kelvara::engine::RunScan(session, front_end);
  fs::remove(image);

  const double image_records = static_cast<double>(session.MFTImageSize) / 1024.0;
  const double sampled =
      static_cast<double>(session.Geometry.ClusterCount - session.Geometry.MFTStart) / 10.0;
  std::printf("%-8s %9s %9s %9s %12s %12s %10s %10s\n", "step", "wall s", "user s", "system s",
              "per second", "pump calls", "peak MiB", "faults");
  const struct {
    const char* Name;
    ScanPhase Phase;
    double Units;
    const char* Unit;
  } rows[] = {{"locate", ScanPhase::Locating, sampled, "samples"},
              {"load", ScanPhase::Loading, image_records, "records"},
              {"folders", ScanPhase::FindFolders, image_records, "records"},
              {"files", ScanPhase::FindFiles, image_records, "records"}};
  for (const auto& row : rows) {
    const double seconds = front_end.Seconds(row.Phase);
    std::printf("%-8s %9.3f %9.3f %9.3f %12.0f %12lld %10.1f %10ld  (%s)\n", row.Name, seconds,
                front_end.User(row.Phase), front_end.System(row.Phase),
                seconds > 0 ? row.Units / seconds : 0.0, front_end.Pumps(row.Phase),
                static_cast<double>(front_end.PeakKiB(row.Phase)) / 1024.0,
                front_end.Faults(row.Phase), row.Unit);
  }
  const double steps23 =
      front_end.Seconds(ScanPhase::FindFolders) + front_end.Seconds(ScanPhase::FindFiles);
  std::printf("steps 2+3: %.0f records per second\n", steps23 > 0 ? image_records / steps23 : 0.0);
  std::printf("MFT image: %.1f MiB in %zu extents; %s\n",
              static_cast<double>(session.MFTImage.size()) / (1024.0 * 1024.0),
              session.Extents.size(),
              outcome == kelvara::engine::ScanOutcome::Results ? "results found" : "not found");
  return outcome == kelvara::engine::ScanOutcome::Results ? 0 : 1;
}
