#pragma once
// The benchmark's view of the scan's reads: a source that forwards every call
// to the real one and logs each read and each read-ahead advice, and the time
// those reads would take on three device models.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/volume_source.h"

namespace kelvara::bench {

struct LoggedRead {
  int Phase = -1;  // the scan phase (ScanPhase) the read belongs to; -1 for the restore
  std::uint64_t Offset = 0;
  std::uint64_t Bytes = 0;
  bool Advice = false;  // WillRead rather than a read
  // A piece of a batch that lay in a hole of the image file: zeros without a
  // read here. A device has no holes, so the models price it as a read.
  bool Hole = false;
};

class ReadLog {
 public:
  void SetPhase(int phase) { phase_ = phase; }
  void Add(std::uint64_t offset, std::uint64_t bytes, bool advice, bool hole = false) {
    entries_.push_back({phase_, offset, bytes, advice, hole});
  }
  void Clear() { entries_.clear(); }
  [[nodiscard]] const std::vector<LoggedRead>& Entries() const { return entries_; }

 private:
  int phase_ = -1;
  std::vector<LoggedRead> entries_;
};

[[nodiscard]] std::shared_ptr<platform::VolumeSource> MakeLoggingSource(
    std::shared_ptr<platform::VolumeSource> source, ReadLog& log);

// Prints the scan's reads (requests, bytes, how many follow on from the one
// before) and what they would cost on a spinning disk, a SATA SSD and an NVMe
// SSD, beside a sequential read of the whole volume on each.
void PrintDeviceModels(const ReadLog& log, std::uint64_t volume_bytes);

// Step 1 of a quick-formatted 2 TB and 8 TB volume on each device model, on
// paper: its time with the read pattern the device's kind chooses, against a
// sequential read of the whole volume.
void PrintDeviceTable();
// Step 1 on the spinning disk model where the records at the MFT cluster may
// close the search, for volumes of 64 GiB to 8 TB whose MFT lies in 1, 10 or
// 1 000 runs, on paper: bytes read, accesses and time against a sequential
// read of the whole volume.
void PrintEvidenceTable();

}  // namespace kelvara::bench
