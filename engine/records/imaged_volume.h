#pragma once
// The selected volume with the image of its old MFT read from it: the
// located extents of MFT clusters and the image bytes, in which every reader
// of records finds them (engine/records/mft_record.h), and the index from
// record numbers to image positions.

#include <cstdint>
#include <vector>

#include "engine/base/disk_position.h"
#include "engine/records/record_index.h"
#include "engine/volume/volume.h"

namespace kelvara::engine {

// A located run of MFT clusters.
struct MFTExtent {
  ClusterNumber StartCluster;
  std::int64_t Clusters = 0;
};

struct ImagedVolume : Volume {
  std::vector<MFTExtent> Extents;
  std::vector<std::uint8_t> MFTImage;  // MFTImageSize bytes of records plus spare zero bytes
  std::int64_t MFTImageSize = 0;
  // The most bytes the MFT image may take; 0: a share of the memory the
  // machine has available when the scan loads it.
  std::int64_t MFTImageLimit = 0;
  // Record numbers to image positions, built when a file's attribute list is
  // first followed.
  RecordIndex Records;
};

}  // namespace kelvara::engine
