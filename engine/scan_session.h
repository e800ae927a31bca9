#pragma once
// The program's one scan session: the selected volume and its geometry, the
// located MFT extents, the MFT image, and the flags through which Skip and Stop
// reach the scan's loops. The windows share one instance; a test makes its own.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/volume_geometry.h"
#include "platform/drive_table.h"

namespace kelvara::engine {

// A located run of MFT clusters.
struct MFTExtent {
  std::int32_t StartCluster = 0;
  std::int32_t Clusters = 0;
};

struct ScanSession {
  // Where volumes are looked up by letter; not owned.
  const platform::DriveTable* Drives = nullptr;

  std::string SelectedDrive;  // "C:"
  VolumeGeometry Geometry;

  std::vector<std::uint8_t> ClusterBuffer;
  std::vector<MFTExtent> Extents;
  std::vector<std::uint8_t> MFTImage;  // MFTImageSize bytes of records plus spare zero bytes
  std::int32_t MFTImageSize = 0;

  bool ScanRunning = false;
  bool SkipRequested = false;
  int CurrentStep = 0;
  int IndicatorFrame = 0;
};

}  // namespace kelvara::engine
