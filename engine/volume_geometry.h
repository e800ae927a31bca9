#pragma once
// The geometry of the selected volume as the last boot-sector probe found it.
// Every field is signed 32-bit on purpose: the scan's arithmetic and its limits
// (volumes of 2^31 sectors and more do not fit) follow from these widths.

#include <cstdint>

namespace kelvara::engine {

struct VolumeGeometry {
  std::int32_t BytesPerSector = 0;
  std::int32_t SectorPerCluster = 0;
  std::int32_t BytesPerCluster = 0;
  std::int32_t SectorCount = 0;
  std::int32_t ClusterCount = 0;
  std::int32_t MFTStart = 0;
};

}  // namespace kelvara::engine
