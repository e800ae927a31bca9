#pragma once
// The run list of a non-resident attribute (NTFS mapping pairs): which
// clusters of the volume hold the data, in file order.
//
// Each entry starts with a header byte: the low four bits give the size in
// bytes of the cluster-count field, the high four bits the size of the
// relative start-offset field; the two little-endian fields follow. A header
// of 0 ends the list. The offset is signed and relative to the previous run's
// start; an entry with an offset field of size 0 is a hole (a sparse run).

#include <cstdint>
#include <span>
#include <vector>

#include "engine/image_bytes.h"
#include "engine/scan_observer.h"

namespace kelvara::engine {

// One stored run: its absolute start cluster on the volume and its cluster
// count, both signed 32-bit. The start is the running sum of the relative
// offsets, kept modulo 2^32.
struct DataRun {
  std::int64_t StartCluster = 0;
  std::int64_t Clusters = 0;
  bool operator==(const DataRun&) const = default;
};

// Decodes the run list that starts at position q of bytes. The list ends at a
// header of 0, at a header whose count or offset field has size 0 (a hole: no
// run at or after it is stored), or at an entry whose fields would reach past
// the end of bytes (pass the record's bytes so the list never leaves it).
//   - A count of 2^32 or more is stored as 0; otherwise its low 32 bits are
//     taken as a signed number (0x80000000 and above become negative).
//   - An offset of 2^64 - 1 or more cannot be read: that entry is passed over
//     (nothing stored, the running start unchanged) and decoding goes on.
// The observer processes pending messages once per header.
[[nodiscard]] std::vector<DataRun> DecodeDataRuns(std::span<const std::uint8_t> bytes, ImagePos q,
                                                  ScanObserver& observer);

}  // namespace kelvara::engine
