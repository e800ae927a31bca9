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

#include "engine/base/disk_position.h"
#include "engine/base/image_bytes.h"
#include "engine/base/work_observer.h"

namespace kelvara::engine {

// One stored run: its absolute start cluster on the volume and its cluster
// count, both 64-bit. The start is the running sum of the relative offsets
// (volumes of more than 2^31 clusters have runs beyond cluster 2^31).
struct DataRun {
  ClusterNumber StartCluster;
  std::int64_t Clusters = 0;
  // A hole: no clusters on the volume, the run reads as zeros (a sparse run,
  // or a range whose extension record could not be found).
  bool Hole = false;
  bool operator==(const DataRun&) const = default;
};

// Decodes the run list that starts at position q of bytes. The list ends at a
// header of 0, at a header whose count field has size 0, or at an entry whose
// fields would reach past the end of bytes (pass the record's bytes so the
// list never leaves it). An entry with an offset field of size 0 is a hole: it
// is stored with Hole set and StartCluster 0, the running start unchanged, and
// decoding goes on (the data after a hole keeps its place in the file).
//   - A count of 2^63 or more cannot be a cluster count and is stored as 0.
//   - An offset of 2^64 - 1 or more cannot be read: that entry is passed over
//     (nothing stored, the running start unchanged) and decoding goes on.
// The observer processes pending messages once per header.
[[nodiscard]] std::vector<DataRun> DecodeDataRuns(std::span<const std::uint8_t> bytes, ImagePos q,
                                                  WorkObserver& observer);

}  // namespace kelvara::engine
