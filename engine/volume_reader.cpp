#include "engine/volume_reader.h"

#include <algorithm>
#include <span>

namespace kelvara::engine {

bool ReadSectors(const ScanSession& session, std::uint32_t sector, std::uint8_t* buffer,
                 std::int32_t count) {
  if (count < 0) {
    // A negative count describes no buffer at all.
    return false;
  }
  const std::span<std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});

  const auto sector_count = static_cast<std::int64_t>(session.Geometry.SectorCount);
  if (sector_count < static_cast<std::int64_t>(sector)) {
    return false;
  }
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  if (source == nullptr) {
    return false;
  }

  // The offset is formed from two 32-bit halves: W sectors make up 4 GiB, the
  // high half counts whole W-sector blocks and the low half the bytes within
  // one. For every power-of-two sector size this is exactly sector x size.
  const auto bytes_per_sector = static_cast<std::int64_t>(session.Geometry.BytesPerSector);
  if (bytes_per_sector <= 0) {
    return false;
  }
  const std::int64_t w = static_cast<std::int64_t>(0xFFFFFFFFu) / bytes_per_sector + 1;
  const auto high = static_cast<std::uint32_t>(static_cast<std::int64_t>(sector) / w);
  const auto low = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>((static_cast<std::int64_t>(sector) % w) * bytes_per_sector));
  const std::uint64_t offset = (static_cast<std::uint64_t>(high) << 32) | low;

  const bool ok = source->ReadAt(offset, bytes);
  if (!ok) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  }
  return ok;
}

std::int64_t ClusterToSector(const ScanSession& session, std::int64_t cluster) {
  return cluster * static_cast<std::int64_t>(session.Geometry.SectorPerCluster);
}

}  // namespace kelvara::engine
