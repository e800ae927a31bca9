// kelvara-bench: the scan's steps and the restore, each beside this machine's
// own reference measured in the same run.
//
//   kelvara-bench DIR [FILES] [RUNS]       a dense synthetic volume written into DIR
//   kelvara-bench --image IMAGE DIR [RUNS] an existing image (bench/run makes one with ntfs-3g)
//   kelvara-bench --restore DIR [FILES] [RUNS]
//                                          a volume of fewer, larger files (1 548 by default,
//                                          0 to 3 MB, most of them small: about 550 MB), for
//                                          the restore against `dd`
//   kelvara-bench --sparse DIR GIB [solid|rotational]
//                                          the scan alone of a sparse volume of GIB GiB
//                                          (quick-formatted, 40 files), read as the device
//                                          under DIR says, or as a non-rotational or a
//                                          rotational one would be (a sysfs tree of its own)
//   kelvara-bench --index-search IMAGE [RUNS]
//                                          a scan of an existing image that searches its
//                                          data area for index blocks (folders whose records
//                                          are gone): the search's time and share of the scan,
//                                          and a search of the whole image (MiB/s; cold
//                                          with KELVARA_BENCH_COLD set)
//   kelvara-bench --device-table           step 1 of a 2 TB and an 8 TB volume on each device
//                                          model, on paper, against a sequential read
//
// For each run: the image is read once to warm the page cache, `cat IMAGE >
// /dev/null` is timed, then the scan (each step's wall time, rate, peak memory),
// then a restore of everything into DIR and `dd` copying as many bytes of the
// image into DIR. Figures are printed as ranges over the runs. The scan's reads
// are counted and priced on three device models.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench/read_log.h"
#include "engine/scan/cluster_size_check.h"
#include "engine/scan/file_conditions.h"
#include "engine/scan/index_block_search.h"
#include "engine/scan/scan_pipeline.h"
#include "engine/volume/volume_reader.h"
#include "platform/drive_table.h"
#include "recovery/catalog_export.h"
#include "recovery/restore_commands.h"
#include "testkit/synthetic_volume.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvara::engine::ScanPhase;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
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

// The processor time (user and system) used so far by this process, or by
// its children that ended, in seconds.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a program with its output thrown away; its wall time in seconds, or a
// negative number when it failed.
double TimeProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The reads of a scan too long to log one by one: the requests, those a hole
// of the image answered without a read, and the bytes read.
class CountingSource final : public kelvara::platform::ForwardingSource {
 public:
  using ForwardingSource::ForwardingSource;
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    ++requests_;
    bytes_ += buffer.size();
    return ForwardingSource::ReadAt(byte_offset, buffer);
  }
  void ReadMany(std::span<kelvara::platform::ReadPiece> pieces) const override {
    ForwardingSource::ReadMany(pieces);
    for (const kelvara::platform::ReadPiece& piece : pieces) {
      ++requests_;
      holes_ += piece.Hole ? 1 : 0;
      bytes_ += piece.Hole ? 0 : piece.Buffer.size();
    }
  }
  [[nodiscard]] std::string Summary() const {
    return "reads: " + std::to_string(requests_) + " requests, " + std::to_string(holes_) +
           " of them in a hole of the image (zeros, not read), " + std::to_string(bytes_) +
           " bytes read";
  }

 private:
  mutable std::uint64_t requests_ = 0;
  mutable std::uint64_t holes_ = 0;
  mutable std::uint64_t bytes_ = 0;
};

// Times the phases of the scan and tags the reads with them.
class TimingFrontEnd final : public kelvara::engine::ScanFrontEnd {
 public:
  explicit TimingFrontEnd(kelvara::bench::ReadLog& log) : log_(log) {}
  void PhaseChanged(ScanPhase phase) override {
    const Clock::time_point now = Clock::now();
    if (current_ != ScanPhase::Idle) {
      const auto i = static_cast<std::size_t>(current_);
      seconds_[i] = std::chrono::duration<double>(now - since_).count();
      peak_kib_[i] = PeakMemoryKiB();
    }
    current_ = phase;
    since_ = now;
    log_.SetPhase(static_cast<int>(phase));
  }
  [[nodiscard]] double Seconds(ScanPhase phase) const {
    return seconds_[static_cast<std::size_t>(phase)];
  }
  [[nodiscard]] long PeakKiB(ScanPhase phase) const {
    return peak_kib_[static_cast<std::size_t>(phase)];
  }

 private:
  kelvara::bench::ReadLog& log_;
  ScanPhase current_ = ScanPhase::Idle;
  Clock::time_point since_;
  double seconds_[6] = {};
  long peak_kib_[6] = {};
};

// One run's figures.
struct RunFigures {
  double Cat = 0;
  double Steps[4] = {};  // locate, load, folders, files
  long PeakKiB[4] = {};
  double Scan = 0;
  // The records check of the geometry (part of the load step), run once more
  // on the image the scan loaded.
  double GeometryCheck = 0;
  // Each file's state from today's allocation (the end of step 3), run once
  // more on the scan's catalogue.
  double FileStates = 0;
  double Restore = 0;
  double Dd = 0;
  double RestoreCpu = 0;  // processor time of the restore and of `dd`
  double DdCpu = 0;
  std::uint64_t RestoredBytes = 0;
  std::int32_t Restored = 0;
  double Records = 0;
  double Samples = 0;
};

std::uint64_t TreeBytes(const fs::path& root) {
  std::uint64_t bytes = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (it->is_regular_file(error)) {
      bytes += it->file_size(error);
    }
  }
  return bytes;
}

// With KELVARA_BENCH_COLD set, the restore and `dd` each read the image from
// the disk: its pages are dropped from the page cache (of this file only)
// just before. Otherwise both read it warm.
void DropFromCache(const fs::path& image) {
  if (std::getenv("KELVARA_BENCH_COLD") == nullptr) {
    return;
  }
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// One run: the scan, then the restore and `dd`; `dd` goes first when
// dd_first_bytes (the bytes an earlier run restored) is not 0.
bool MeasureOnce(const fs::path& image, const fs::path& dir, std::uint64_t dd_first_bytes,
                 RunFigures& run, kelvara::bench::ReadLog& log, std::string& why) {
  // Warm: the whole image in the page cache, as for the reference.
  if (TimeProgram({"cat", image.string()}) < 0) {
    why = "cannot read " + image.string();
    return false;
  }
  run.Cat = TimeProgram({"cat", image.string()});

  kelvara::platform::DriveTable drives;
  log.Clear();
  drives.Add(kelvara::bench::MakeLoggingSource(
      kelvara::platform::MakeFileSource({image.string(), 0, 0, 0}), log));
  kelvara::engine::ScanSession session;
  session.Drives = &drives;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
    why = "the boot sector of the image does not probe";
    return false;
  }
  ResetPeakMemory();
  TimingFrontEnd front_end(log);
  const Clock::time_point scan_start = Clock::now();
  const auto outcome = kelvara::engine::RunScan(session, front_end);
  run.Scan = Since(scan_start);
  if (outcome != kelvara::engine::ScanOutcome::Results) {
    why = "the scan found nothing";
    return false;
  }
  const ScanPhase phases[4] = {ScanPhase::Locating, ScanPhase::Loading, ScanPhase::FindFolders,
                               ScanPhase::FindFiles};
  for (int i = 0; i < 4; ++i) {
    run.Steps[i] = front_end.Seconds(phases[i]);
    run.PeakKiB[i] = front_end.PeakKiB(phases[i]);
  }
  {
    kelvara::engine::ScanObserver quiet_check;
    const kelvara::engine::VolumeGeometry scanned = session.Geometry;
    // The record walk ends when the scan is not running.
    session.ScanRunning = true;
    const Clock::time_point check_start = Clock::now();
    (void)kelvara::engine::CheckClusterSize(session, quiet_check);
    run.GeometryCheck = Since(check_start);
    session.Geometry = scanned;
    const Clock::time_point states_start = Clock::now();
    kelvara::engine::DecideFileStates(session, quiet_check);
    run.FileStates = Since(states_start);
    session.ScanRunning = false;
  }
  run.Records = static_cast<double>(session.MFTImageSize) /
                static_cast<double>(session.Geometry.BytesPerRecord);
  run.Samples =
      static_cast<double>(session.Geometry.ClusterCount - session.Geometry.MFTStart.Value()) / 10.0;

  // The restore and `dd` take turns going first, each after a `sync`, so
  // that neither pays for the other's writeback more often.
  const auto restore = [&]() {
    const fs::path restored = dir / "kelvara-bench-restored";
    fs::remove_all(restored);
    fs::create_directories(restored);
    ::sync();
    DropFromCache(image);
    log.SetPhase(-1);
    bool busy = false;
    kelvara::recovery::RestoreObserver quiet;
    const double cpu_start = CpuSeconds(RUSAGE_SELF);
    const Clock::time_point restore_start = Clock::now();
    const auto summary =
        kelvara::recovery::RestoreFolder(session, "C:\\", restored.string(), busy, quiet);
    run.Restore = Since(restore_start);
    run.RestoreCpu = CpuSeconds(RUSAGE_SELF) - cpu_start;
    run.Restored = summary.Restored;
    run.RestoredBytes = TreeBytes(restored);
    fs::remove_all(restored);
  };
  const auto dd = [&](std::uint64_t bytes) {
    const fs::path copy = dir / "kelvara-bench-dd.out";
    ::sync();
    DropFromCache(image);
    const double cpu_start = CpuSeconds(RUSAGE_CHILDREN);
    run.Dd = TimeProgram({"dd", "if=" + image.string(), "of=" + copy.string(), "bs=1M",
                          "count=" + std::to_string(bytes), "iflag=count_bytes", "status=none"});
    run.DdCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu_start;
    fs::remove(copy);
  };
  if (dd_first_bytes > 0) {
    dd(dd_first_bytes);
    restore();
  } else {
    restore();
    dd(run.RestoredBytes);
  }
  return true;
}

// "min–max" of one figure over the runs.
template <typename Get>
std::string Range(const std::vector<RunFigures>& runs, Get get, const char* format) {
  double low = get(runs.front());
  double high = low;
  for (const RunFigures& run : runs) {
    low = std::min(low, get(run));
    high = std::max(high, get(run));
  }
  char text[96];
  char low_text[40];
  char high_text[40];
  std::snprintf(low_text, sizeof low_text, format, low);
  std::snprintf(high_text, sizeof high_text, format, high);
  if (std::string(low_text) == high_text) {
    std::snprintf(text, sizeof text, "%s", low_text);
  } else {
    std::snprintf(text, sizeof text, "%s–%s", low_text, high_text);
  }
  return text;
}

int Measure(const fs::path& image, const fs::path& dir, int count, const std::string& title) {
  std::vector<RunFigures> runs;
  kelvara::bench::ReadLog log;
  for (int i = 0; i < count; ++i) {
    RunFigures run;
    std::string why;
    const std::uint64_t dd_first = i % 2 == 1 ? runs.back().RestoredBytes : 0;
    if (!MeasureOnce(image, dir, dd_first, run, log, why)) {
      std::fprintf(stderr, "kelvara-bench: %s\n", why.c_str());
      return 1;
    }
    runs.push_back(run);
  }
  const double image_mb = static_cast<double>(fs::file_size(image)) / 1e6;
  const RunFigures& first = runs.front();
  std::printf("\n%s: %.0f MB image, %d runs, figures as ranges\n\n", title.c_str(), image_mb,
              count);
  std::printf(
      "| step | wall | rate | peak memory | reference (same run) | against the reference |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf("| `cat` of the image to /dev/null | %s s | %s MB/s | | | |\n",
              Range(
                  runs, [](const RunFigures& r) { return r.Cat; }, "%.2f")
                  .c_str(),
              Range(
                  runs, [image_mb](const RunFigures& r) { return image_mb / r.Cat; }, "%.0f")
                  .c_str());
  const char* names[4] = {"step 1: locate", "step 1: load the MFT image", "step 2: find folders",
                          "step 3: find files"};
  for (int i = 0; i < 4; ++i) {
    const double units = i == 0 ? first.Samples : first.Records;
    std::printf("| %s | %s s | %s %s/s | %s MiB | | |\n", names[i],
                Range(
                    runs, [i](const RunFigures& r) { return r.Steps[i]; }, "%.3f")
                    .c_str(),
                Range(
                    runs, [i, units](const RunFigures& r) { return units / r.Steps[i]; }, "%.0f")
                    .c_str(),
                i == 0 ? "samples" : "records",
                Range(
                    runs, [i](const RunFigures& r) { return r.PeakKiB[i] / 1024.0; }, "%.0f")
                    .c_str());
  }
  std::printf("| whole scan | %s s | | | `cat`: %s s | %s of a `cat` |\n",
              Range(
                  runs, [](const RunFigures& r) { return r.Scan; }, "%.2f")
                  .c_str(),
              Range(
                  runs, [](const RunFigures& r) { return r.Cat; }, "%.2f")
                  .c_str(),
              Range(
                  runs, [](const RunFigures& r) { return r.Scan / r.Cat; }, "%.2f")
                  .c_str());
  std::printf(
      "| geometry records check (in the load step) | %s s | | | whole scan | %s%% of it |\n",
      Range(
          runs, [](const RunFigures& r) { return r.GeometryCheck; }, "%.5f")
          .c_str(),
      Range(
          runs, [](const RunFigures& r) { return 100 * r.GeometryCheck / r.Scan; }, "%.2f")
          .c_str());
  std::printf(
      "| file states from today's allocation (in step 3) | %s s | | | whole scan | %s%% of it "
      "|\n",
      Range(
          runs, [](const RunFigures& r) { return r.FileStates; }, "%.5f")
          .c_str(),
      Range(
          runs, [](const RunFigures& r) { return 100 * r.FileStates / r.Scan; }, "%.2f")
          .c_str());
  const double mb = static_cast<double>(first.RestoredBytes) / 1e6;
  std::printf(
      "| restore everything (%d files, %.0f MB) | %s s | %s MB/s | | `dd` of %.0f MB: %s MB/s "
      "| %s of `dd` |\n",
      first.Restored, mb,
      Range(
          runs, [](const RunFigures& r) { return r.Restore; }, "%.2f")
          .c_str(),
      Range(
          runs, [mb](const RunFigures& r) { return mb / r.Restore; }, "%.0f")
          .c_str(),
      mb,
      Range(
          runs, [mb](const RunFigures& r) { return mb / r.Dd; }, "%.0f")
          .c_str(),
      Range(
          runs, [](const RunFigures& r) { return r.Dd / r.Restore * 100; }, "%.0f%%")
          .c_str());
  std::printf(
      "| scan and restore | %s s | %s MB/s | | `dd`: %s s | %s of `dd` |\n",
      Range(
          runs, [](const RunFigures& r) { return r.Scan + r.Restore; }, "%.2f")
          .c_str(),
      Range(
          runs, [mb](const RunFigures& r) { return mb / (r.Scan + r.Restore); }, "%.0f")
          .c_str(),
      Range(
          runs, [](const RunFigures& r) { return r.Dd; }, "%.2f")
          .c_str(),
      Range(
          runs, [](const RunFigures& r) { return r.Dd / (r.Scan + r.Restore) * 100; }, "%.0f%%")
          .c_str());
  // Each run's pair, since writeback makes single figures noisy.
  std::printf("\nrestore against `dd`, run by run (s, s, share; odd runs `dd` first):");
  for (const RunFigures& run : runs) {
    std::printf(" %.2f/%.2f=%.0f%%", run.Restore, run.Dd, run.Dd / run.Restore * 100);
  }
  // The fastest of each over the runs: the figures least touched by the
  // writeback and memory of the other programs on the machine.
  double best_restore = runs.front().Restore;
  double best_dd = runs.front().Dd;
  for (const RunFigures& run : runs) {
    best_restore = std::min(best_restore, run.Restore);
    best_dd = std::min(best_dd, run.Dd);
  }
  std::printf("\nfastest restore against fastest `dd`: %.2f/%.2f=%.0f%%", best_restore, best_dd,
              best_dd / best_restore * 100);
  std::printf("\nprocessor time of the restore against `dd`'s, run by run (s, s, share):");
  for (const RunFigures& run : runs) {
    std::printf(" %.2f/%.2f=%.0f%%", run.RestoreCpu, run.DdCpu, run.DdCpu / run.RestoreCpu * 100);
  }
  std::printf("\n");
  kelvara::bench::PrintDeviceModels(log, fs::file_size(image));
  return 0;
}

// A sysfs tree of its own under dir in which the device holding image says
// rotational; its root.
fs::path FakeSysfs(const fs::path& image, const fs::path& dir, bool rotational) {
  struct stat st {};
  (void)::stat(image.c_str(), &st);
  const fs::path root = dir / "kelvara-bench-sysfs";
  const fs::path queue =
      root / "dev" / "block" /
      (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev))) / "queue";
  fs::create_directories(queue);
  std::ofstream(queue / "rotational") << (rotational ? "1\n" : "0\n");
  return root;
}

// The scan alone of a sparse, quick-formatted volume: each step's time, the
// files found, and the read pattern that was chosen.
int SparseScan(const fs::path& dir, std::int64_t gib, const std::string& device) {
  kelvara::bench::SyntheticVolumeSpec spec;
  spec.VolumeBytes = gib << 30;
  spec.Folders = 4;
  spec.Files = 40;
  spec.Dense = false;
  // Step 1 tests one cluster in ten, so a run of the MFT shorter than that
  // may fall between two samples; the 60 records of this volume (15
  // clusters) are kept in one run, as on a volume whose MFT never grew.
  spec.Extents = 1;
  const fs::path image = dir / ("kelvara-bench-sparse-" + std::to_string(gib) + "g.img");
  kelvara::bench::SyntheticVolume volume;
  std::string why;
  if (!kelvara::bench::WriteSyntheticVolume(image, spec, volume, why)) {
    std::fprintf(stderr, "kelvara-bench: %s\n", why.c_str());
    fs::remove(image);
    return 1;
  }
  kelvara::platform::SysfsRoot sysfs;
  if (device == "solid" || device == "rotational") {
    sysfs.Path = FakeSysfs(image, dir, device == "rotational");
  }
  const std::string pattern = kelvara::platform::DescribeReadPattern(
      kelvara::platform::ChooseReadPattern(image.string(), sysfs));
  kelvara::platform::DriveTable drives;
  const auto counted = std::make_shared<CountingSource>(
      kelvara::platform::MakeFileSource({image.string(), 0, 0, 0}, sysfs));
  drives.Add(counted);
  kelvara::engine::ScanSession session;
  session.Drives = &drives;
  int status = 1;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
    std::fprintf(stderr, "kelvara-bench: the boot sector of the image does not probe\n");
  } else {
    kelvara::bench::ReadLog unused;
    TimingFrontEnd front_end(unused);
    const Clock::time_point start = Clock::now();
    const auto outcome = kelvara::engine::RunScan(session, front_end);
    const double seconds = Since(start);
    const std::size_t files = kelvara::recovery::FoundFiles(session.Catalog).size();
    std::printf("sparse %lld GiB volume (%d clusters, %lld records, %d files)\n%s\n",
                static_cast<long long>(gib), volume.ClusterCount,
                static_cast<long long>(volume.Records), spec.Files, pattern.c_str());
    std::printf(
        "scan: %.1f s (locate %.1f s, load %.2f s, folders %.2f s, files %.2f s); %zu files "
        "found of %d%s\n",
        seconds, front_end.Seconds(ScanPhase::Locating), front_end.Seconds(ScanPhase::Loading),
        front_end.Seconds(ScanPhase::FindFolders), front_end.Seconds(ScanPhase::FindFiles), files,
        spec.Files, outcome == kelvara::engine::ScanOutcome::Results ? "" : " (no results)");
    std::printf("%s\n", counted->Summary().c_str());
    status = 0;
  }
  fs::remove(image);
  fs::remove_all(dir / "kelvara-bench-sysfs");
  return status;
}

// Times the search of the data area for index blocks inside a scan: from its
// first log line to its figures.
class SearchTimingFrontEnd final : public kelvara::engine::ScanFrontEnd {
 public:
  void Log(std::string_view line) override {
    if (line.starts_with("Searching the volume for the index blocks")) {
      started_ = Clock::now();
    } else if (line.starts_with("Index blocks searched for")) {
      Seconds = Since(started_);
      Figures = std::string(line);
    } else if (line.starts_with("Folders named from index entries")) {
      Named = std::string(line);
    }
  }
  double Seconds = 0;
  std::string Figures = "the data area was not searched";
  std::string Named;

 private:
  Clock::time_point started_;
};

int IndexSearch(const fs::path& image, int runs) {
  for (int i = 0; i < runs; ++i) {
    if (TimeProgram({"cat", image.string()}) < 0) {  // warm, as for every figure here
      std::fprintf(stderr, "kelvara-bench: cannot read %s\n", image.c_str());
      return 1;
    }
    kelvara::platform::DriveTable drives;
    drives.Add(kelvara::platform::MakeFileSource({image.string(), 0, 0, 0}));
    kelvara::engine::ScanSession session;
    session.Drives = &drives;
    if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready) {
      std::fprintf(stderr, "kelvara-bench: the boot sector of the image does not probe\n");
      return 1;
    }
    SearchTimingFrontEnd front_end;
    const Clock::time_point scan_start = Clock::now();
    (void)kelvara::engine::RunScan(session, front_end);
    const double scan = Since(scan_start);
    std::printf("run %d: scan %.2f s, of it the index block search %.2f s (%.1f %%)\n  %s\n  %s\n",
                i + 1, scan, front_end.Seconds, 100.0 * front_end.Seconds / scan,
                front_end.Figures.c_str(), front_end.Named.c_str());

    // The whole image, every block found passed on and none enough (read
    // from the disk with KELVARA_BENCH_COLD set).
    DropFromCache(image);
    const kelvara::platform::HeldReads held = kelvara::engine::HoldSelectedVolume(session);
    kelvara::engine::ScanObserver quiet;
    session.ScanRunning = true;
    session.SkipRequested = false;
    const Clock::time_point search_start = Clock::now();
    const kelvara::engine::IndexSearchFigures figures = kelvara::engine::SearchIndexBlocks(
        session, quiet, [](std::vector<kelvara::engine::IndexEntryName>&) { return false; });
    const double search = Since(search_start);
    session.ScanRunning = false;
    const double mib = static_cast<double>(figures.BytesSearched) / (1024.0 * 1024.0);
    std::printf(
        "  whole image: %.0f MiB in %.2f s, %.0f MiB/s, %lld blocks of one folder's "
        "index found\n",
        mib, search, mib / search, static_cast<long long>(figures.BlocksFound));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--device-table") {
    kelvara::bench::PrintDeviceTable();
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--index-search") {
    return IndexSearch(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
  }
  if (argc >= 4 && std::string(argv[1]) == "--sparse") {
    return SparseScan(argv[2], std::atoll(argv[3]), argc > 4 ? argv[4] : "");
  }
  if (argc >= 3 && std::string(argv[1]) == "--image") {
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    return Measure(argv[2], argv[3], runs, std::string("image ") + argv[2]);
  }
  // --restore shifts the arguments by one and changes the volume's shape.
  const bool restore_shape = argc > 1 && std::string(argv[1]) == "--restore";
  if (restore_shape) {
    --argc;
    ++argv;
  }
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  kelvara::bench::SyntheticVolumeSpec spec;
  if (restore_shape) {
    spec.VolumeBytes = std::int64_t{1} << 30;
    spec.Folders = 60;
    spec.Files = 1548;
    spec.MaxFileClusters = 768;  // 3 MiB of 4 KiB clusters
    spec.SizeSkew = 7;           // a mean of about 100 clusters
  }
  if (argc > 2) {
    spec.Files = std::atoi(argv[2]);
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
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
      "synthetic volume: %lld MiB written in full, %d clusters of %d bytes, %lld records "
      "(%d files) in %zu extents, %.0f MB of file data (written in %.1f s)\n",
      static_cast<long long>(spec.VolumeBytes >> 20), volume.ClusterCount,
      spec.BytesPerSector * spec.SectorsPerCluster, static_cast<long long>(volume.Records),
      spec.Files, volume.Runs.size(), static_cast<double>(volume.FileDataBytes) / 1e6,
      Since(write_start));
  const int status = Measure(
      image, folder, runs, restore_shape ? "synthetic volume, restore shape" : "synthetic volume");
  fs::remove(image);
  return status;
}
