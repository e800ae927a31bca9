#pragma once
// A file's run list and size held against the volume before anything is
// written. Both come from a record that may be damaged: a run can point
// beyond the volume, claim more clusters than the volume has, or the size can
// be negative or far beyond what the runs hold. What comes out can be copied
// without any arithmetic overflowing and never writes more than the volume
// could hold.

#include <cstdint>
#include <vector>

#include "engine/base/disk_position.h"
#include "engine/base/volume_geometry.h"
#include "engine/ntfs/data_runs.h"

namespace kelvara::recovery {

// One run to copy: Clusters (positive) clusters from StartCluster. A run that
// is not on the volume is written as zeros of its length without reading.
struct CheckedRun {
  engine::ClusterNumber StartCluster;
  std::int64_t Clusters = 0;
  bool OnVolume = true;
  // A hole of a sparse file: zeros of its length, never read, no damage.
  bool Hole = false;
  bool operator==(const CheckedRun&) const = default;
};

struct CheckedData {
  std::vector<CheckedRun> Runs;
  std::int64_t ClusterBytes = 0;  // bytes of one cluster; 0 when the geometry has none
  std::int64_t RunBytes = 0;      // the runs' total length in bytes
  std::int64_t Size = 0;          // the bytes to write: the size, at most RunBytes
  // What was found damaged (each is reported with the file):
  bool SizeNegative = false;          // the size is negative: taken as 0
  bool SizeBeyondRuns = false;        // the size is more than the runs hold: cut to RunBytes
  bool RunsBeyondVolume = false;      // a run lies (partly) outside the volume: zeros there
  bool RunsLongerThanVolume = false;  // the runs together have more clusters than
                                      // the volume: cut to the volume's cluster count
  bool RunsBeyondByteRange = false;   // the runs together map more clusters than one
                                      // file can (engine::kLargestFileClusters) or more
                                      // bytes than a 64-bit count holds: cut before
                                      // the run that passes it
  bool SizeDamaged = false;           // the record's size passed its allocated size or the
                                      // volume (TMFTFile::SizeDamaged): bounded by the decoder
  bool RecordDamaged = false;         // the record's attributes could not be walked: no data
  bool BadCompressionUnit = false;    // its compression unit is none NTFS makes: no data
  [[nodiscard]] bool Damaged() const {
    return SizeNegative || SizeBeyondRuns || RunsBeyondVolume || RunsLongerThanVolume ||
           RunsBeyondByteRange || RecordDamaged || BadCompressionUnit || SizeDamaged;
  }
};

// Checks runs and size against the geometry's ClusterCount and cluster size.
// Runs of no positive length add nothing, as before. The clusters of one
// file cannot add up to more than the volume holds, so the runs are cut
// there; holes may add up to more, but never to more clusters than one file
// maps (engine::kLargestFileClusters) nor more bytes than a signed 64-bit
// count holds: the run that passes that, and every run after it, is left out. A run reaching past
// the last cluster is split into the part on the volume and the part beyond it. The runs' lengths
// in bytes, their sum RunBytes and the end cluster of every run on the volume fit in 64 bits; the
// start of a run off the volume may lie anywhere.
[[nodiscard]] CheckedData CheckDataRuns(const std::vector<engine::DataRun>& runs, std::int64_t size,
                                        const engine::VolumeGeometry& geometry);

}  // namespace kelvara::recovery
