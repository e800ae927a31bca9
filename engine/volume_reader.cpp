#include "engine/volume_reader.h"

#include <algorithm>
#include <optional>
#include <span>

namespace kelvara::engine {

namespace {

// The byte offset of a sector, formed from two 32-bit halves: W sectors make
// up 4 GiB, the high half counts whole W-sector blocks and the low half the
// bytes within one (modulo 2^32). For every power-of-two sector size this is
// exactly sector x size. Without a sector size (no probe has run yet, or the
// last one read a boot sector stating 0 bytes per sector) only sector 0, at
// byte 0, can be placed.
std::optional<std::uint64_t> SectorOffset(std::uint64_t sector, std::int64_t bytes_per_sector) {
  if (bytes_per_sector <= 0) {
    return sector == 0 ? std::optional<std::uint64_t>{0} : std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(bytes_per_sector);
  const std::uint64_t w = std::uint64_t{0xFFFFFFFFu} / size + 1;
  const std::uint64_t high = sector / w;
  const auto low = static_cast<std::uint32_t>((sector % w) * size);
  return (high << 32) | low;
}

}  // namespace

bool ReadSectors(const ScanSession& session, std::uint64_t sector, std::uint8_t* buffer,
                 std::int32_t count) {
  if (count < 0) {
    // A negative count describes no buffer at all.
    return false;
  }
  const std::span<std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});

  const std::int64_t sector_count = session.Geometry.SectorCount;
  if (sector_count < 0 || static_cast<std::uint64_t>(sector_count) < sector) {
    return false;
  }
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  const auto offset = SectorOffset(sector, session.Geometry.BytesPerSector);
  if (source == nullptr || !offset) {
    return false;
  }
  if (!source->ReadAt(*offset, bytes)) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return false;
  }
  return true;
}

std::int64_t ClusterToSector(const ScanSession& session, std::int64_t cluster) {
  return cluster * session.Geometry.SectorPerCluster;
}

}  // namespace kelvara::engine
