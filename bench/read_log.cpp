#include "bench/read_log.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/scan/mft_locator.h"
#include "engine/scan/scan_observer.h"
#include "platform/read_ring.h"

namespace kelvara::bench {
namespace {

class LoggingSource final : public platform::ForwardingSource {
 public:
  LoggingSource(std::shared_ptr<platform::VolumeSource> source, ReadLog& log)
      : ForwardingSource(std::move(source)), log_(log) {}
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    log_.Add(byte_offset, buffer.size(), false);
    return ForwardingSource::ReadAt(byte_offset, buffer);
  }
  void ReadMany(std::span<platform::ReadPiece> pieces) const override {
    ForwardingSource::ReadMany(pieces);
    for (const platform::ReadPiece& piece : pieces) {
      log_.Add(piece.ByteOffset, piece.Buffer.size(), false, piece.Hole);
    }
  }
  void WillRead(std::uint64_t byte_offset, std::uint64_t length) const override {
    log_.Add(byte_offset, length, true);
    ForwardingSource::WillRead(byte_offset, length);
  }

 private:
  ReadLog& log_;
};

// A device as its data sheet describes it.
struct DeviceModel {
  const char* Name;
  double BytesPerSecond;  // sequential read
  double AccessSeconds;   // one read that does not follow on from the one before (queue depth 1)
  // A spinning disk passes over a short forward gap at its media rate rather
  // than seeking; 0 for devices without heads.
  std::uint64_t ReadThroughGap;
  // Small random reads a second that one thread keeps in flight with a deep
  // queue (32 and more); 0 for a spinning disk, whose queue only puts the
  // reads in disk order.
  double OneQueueReadsPerSecond;
  // The most the device serves however many threads ask (its data sheet's
  // deep-queue figure).
  double DeviceReadsPerSecond;
};

// Public data sheet figures:
//   7200 rpm 3.5" desktop disk: about 190 MB/s sustained; 8.5 ms average seek plus 4.2 ms
//   average rotational latency. A forward gap of up to 2 MiB is read through.
//   SATA SSD (870 EVO class): 560 MB/s sequential read; 4 KiB random read at queue depth 1
//   about 13 000 IOPS, so 77 us a read.
//   NVMe SSD (980 PRO class, PCIe 4): 7 000 MB/s sequential read; 4 KiB random read at queue
//   depth 1 about 22 000 IOPS, so 45 us a read.
//   With 32 reads in flight the data sheets give 98 000 IOPS (SATA) and 1 000 000 IOPS (NVMe,
//   16 threads). A SATA disk has one command queue of 32, which one thread fills: a second
//   thread adds nothing. An NVMe disk has a hardware queue per processor, and what limits
//   one thread is its own time to submit and reap each read: one thread's queue is taken at
//   half the data sheet's rate, 500 000, and two at the full 1 000 000.
constexpr DeviceModel kModels[] = {
    {"7200 rpm disk (190 MB/s, 12.7 ms access)", 190e6, 12.7e-3, std::uint64_t{2} << 20, 0, 0},
    {"SATA SSD (560 MB/s, 77 us QD1 read)", 560e6, 77e-6, 0, 98e3, 98e3},
    {"NVMe SSD (7000 MB/s, 45 us QD1 read)", 7000e6, 45e-6, 0, 500e3, 1000e3},
};

// The reads a second of a solid-state device with the queues a batch of
// samples is split between (platform::ReadRing: two where there is no
// read-ahead, as on every solid-state device).
double InFlightReadsPerSecond(const DeviceModel& model) {
  return std::min(model.OneQueueReadsPerSecond * platform::ReadRing::kMaxQueues,
                  model.DeviceReadsPerSecond);
}

// One read after another, each waiting for the last.
double OneAtATime(const DeviceModel& model, const std::vector<LoggedRead>& reads) {
  double seconds = 0;
  std::uint64_t head = UINT64_MAX;
  for (const LoggedRead& read : reads) {
    if (read.Offset != head) {
      const bool read_through = model.ReadThroughGap != 0 && head != UINT64_MAX &&
                                read.Offset > head && read.Offset - head <= model.ReadThroughGap;
      seconds += read_through ? static_cast<double>(read.Offset - head) / model.BytesPerSecond
                              : model.AccessSeconds;
    }
    seconds += static_cast<double>(read.Bytes) / model.BytesPerSecond;
    head = read.Offset + read.Bytes;
  }
  return seconds;
}

// The reads with a deep queue: a solid-state device serves them at its
// deep-queue rate or its sequential rate, whichever is slower; a spinning
// disk serves them in disk order (they are logged in that order already).
double InFlight(const DeviceModel& model, const std::vector<LoggedRead>& reads) {
  if (model.OneQueueReadsPerSecond <= 0) {
    return OneAtATime(model, reads);
  }
  std::uint64_t bytes = 0;
  for (const LoggedRead& read : reads) {
    bytes += read.Bytes;
  }
  return std::max(static_cast<double>(reads.size()) / InFlightReadsPerSecond(model),
                  static_cast<double>(bytes) / model.BytesPerSecond);
}

// Reads covered by advice cost nothing of their own (the device fetches the
// advised stretches with large reads in flight, at its sequential rate); the
// advice and the reads outside it are priced one at a time.
double WithAdvice(const DeviceModel& model, const std::vector<LoggedRead>& entries) {
  std::vector<LoggedRead> priced;
  std::vector<LoggedRead> advised;
  for (const LoggedRead& entry : entries) {
    if (entry.Advice) {
      advised.push_back(entry);
      priced.push_back(entry);
      continue;
    }
    const bool covered = std::any_of(advised.rbegin(), advised.rend(), [&](const LoggedRead& a) {
      return entry.Offset >= a.Offset && entry.Offset + entry.Bytes <= a.Offset + a.Bytes;
    });
    if (!covered) {
      priced.push_back(entry);
    }
  }
  return OneAtATime(model, priced);
}

struct Counts {
  std::uint64_t Requests = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t Sequential = 0;
  std::uint64_t Holes = 0;
};

Counts CountReads(const std::vector<LoggedRead>& reads) {
  Counts counts;
  std::uint64_t head = UINT64_MAX;
  for (const LoggedRead& read : reads) {
    ++counts.Requests;
    counts.Bytes += read.Bytes;
    counts.Sequential += read.Offset == head ? 1 : 0;
    counts.Holes += read.Hole ? 1 : 0;
    head = read.Offset + read.Bytes;
  }
  return counts;
}

}  // namespace

std::shared_ptr<platform::VolumeSource> MakeLoggingSource(
    std::shared_ptr<platform::VolumeSource> source, ReadLog& log) {
  return std::make_shared<LoggingSource>(std::move(source), log);
}

void PrintDeviceModels(const ReadLog& log, std::uint64_t volume_bytes) {
  const auto phase_entries = [&log](engine::ScanPhase phase, bool with_advice) {
    std::vector<LoggedRead> out;
    for (const LoggedRead& entry : log.Entries()) {
      if (entry.Phase == static_cast<int>(phase) && (with_advice || !entry.Advice)) {
        out.push_back(entry);
      }
    }
    return out;
  };
  const std::vector<LoggedRead> locate = phase_entries(engine::ScanPhase::Locating, false);
  const std::vector<LoggedRead> locate_advised = phase_entries(engine::ScanPhase::Locating, true);
  const std::vector<LoggedRead> load = phase_entries(engine::ScanPhase::Loading, false);
  std::uint64_t advised_bytes = 0;
  std::uint64_t advice_calls = 0;
  for (const LoggedRead& entry : locate_advised) {
    advised_bytes += entry.Advice ? entry.Bytes : 0;
    advice_calls += entry.Advice ? 1 : 0;
  }
  std::printf(
      "\nReads of the last scan (requests in a hole of the image are zeros without a read here; "
      "the models price them as reads)\n\n| step | requests | bytes | sequential to the one "
      "before | in a hole |\n|---|---|---|---|---|\n");
  for (const auto& [name, reads] :
       {std::pair{"step 1: locate", &locate}, std::pair{"step 1: load", &load}}) {
    const Counts counts = CountReads(*reads);
    std::printf("| %s | %llu | %.1f MB | %llu | %llu |\n", name,
                static_cast<unsigned long long>(counts.Requests),
                static_cast<double>(counts.Bytes) / 1e6,
                static_cast<unsigned long long>(counts.Sequential),
                static_cast<unsigned long long>(counts.Holes));
  }
  std::printf("| step 1: read-ahead advice | %llu | %.1f MB | | |\n",
              static_cast<unsigned long long>(advice_calls),
              static_cast<double>(advised_bytes) / 1e6);
  std::printf("\nThe same reads on paper (volume of %.0f MB)\n\n",
              static_cast<double>(volume_bytes) / 1e6);
  std::printf(
      "| device | locate, one read at a time | locate with read-ahead advice | locate, reads in "
      "flight | load | whole volume in sequence |\n|---|---|---|---|---|---|\n");
  for (const DeviceModel& model : kModels) {
    std::printf("| %s | %.2f s | %.2f s | %.2f s | %.2f s | %.2f s |\n", model.Name,
                OneAtATime(model, locate), WithAdvice(model, locate_advised),
                InFlight(model, locate), OneAtATime(model, load),
                static_cast<double>(volume_bytes) / model.BytesPerSecond);
  }
}

void PrintDeviceTable() {
  // A volume as mkntfs lays out a large one: 4 KiB clusters, the MFT at
  // cluster 786432 (3 GiB in), and after a quick format nothing of the old
  // MFT left to follow. Step 1 samples every kSampleStride-th cluster from
  // the MFT on and reads the first 512 bytes of each.
  constexpr double kCluster = 4096;
  constexpr double kMftStart = 786432 * kCluster;
  constexpr double kSampleHead = 512;
  struct PaperVolume {
    const char* Name;
    double Bytes;
  };
  constexpr PaperVolume kVolumes[] = {{"2 TB", 2e12}, {"8 TB", 8e12}};
  std::printf(
      "| device | volume | step 1's read pattern | samples | step 1 | sequential read of the "
      "volume | step 1 against it |\n|---|---|---|---|---|---|---|\n");
  for (const DeviceModel& model : kModels) {
    for (const PaperVolume& volume : kVolumes) {
      const double sampled = volume.Bytes - kMftStart;
      const double samples = sampled / (kCluster * static_cast<double>(engine::kSampleStride));
      const double sequential = volume.Bytes / model.BytesPerSecond;
      double step1 = 0;
      const char* pattern = nullptr;
      if (model.OneQueueReadsPerSecond <= 0) {
        // Rotational: the 16 MiB stretches ahead of the samples are advised
        // one after another, so the disk reads from the MFT to the end in
        // sequence (one access at the start) and the samples come from memory.
        pattern = "read-ahead of the stretch ahead";
        step1 = model.AccessSeconds + sampled / model.BytesPerSecond;
      } else {
        // Solid state: the samples alone, up to 256 in flight split between
        // two queues, at the rate of two queues (or the sequential rate,
        // should that be slower).
        pattern = "samples, reads in flight on two queues";
        step1 = std::max(samples / InFlightReadsPerSecond(model),
                         samples * kSampleHead / model.BytesPerSecond);
      }
      std::printf("| %s | %s | %s | %.1f million | %.0f s | %.0f s | %.2f |\n", model.Name,
                  volume.Name, pattern, samples / 1e6, step1, sequential, step1 / sequential);
    }
  }
}

}  // namespace kelvara::bench
