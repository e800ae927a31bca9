#include "engine/boot_sector.h"

#include <array>
#include <vector>

#include "engine/image_bytes.h"
#include "engine/volume_reader.h"

namespace kelvara::engine {

namespace {

// The hexadecimal parser stops taking digits once the value exceeds this.
constexpr std::uint32_t kHexAccumulatorLimit = 0x0FFFFFFF;
constexpr int kBitsPerHexDigit = 4;

// Gives the span a fixed length of 8, which EightByteField demands at compile time. Nothing is
// checked here: the caller must pass at least at + 8 bytes.
std::span<const std::uint8_t, kEightByteFieldSize> EightBytesAt(std::span<const std::uint8_t> bytes,
                                                                std::size_t at) {
  return bytes.subspan(at).first<kEightByteFieldSize>();
}

}  // namespace

std::int32_t EightByteFieldTo32(std::span<const std::uint8_t, kEightByteFieldSize> field) {
  std::uint32_t value = 0;
  // Most significant byte first, high nibble first.
  for (std::size_t i = kEightByteFieldSize; i-- > 0;) {
    for (const int shift : {kBitsPerHexDigit, 0}) {
      if (value > kHexAccumulatorLimit) {
        return static_cast<std::int32_t>(value);
      }
      value = (value << kBitsPerHexDigit) | ((field[i] >> shift) & 0x0Fu);
    }
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> DecodeSectorsPerCluster(std::uint8_t value) {
  constexpr std::uint8_t kLargestPlainCount = 128;
  constexpr int kNegativeBase = 256;
  // Zero is refused here, so a caller that gets a value can divide by it.
  if (value == 0) {
    return std::nullopt;
  }
  if (value <= kLargestPlainCount) {
    return value;
  }
  // The value is at least 129 here, so the shift runs from 127 down to 1. 0xF4 (244) gives 12 and
  // 4096 sectors; 0xF3 gives 13 and is refused, which also keeps the shift below within 32 bits.
  const int shift = kNegativeBase - value;
  if (shift > kMaxSectorsPerClusterShift) {
    return std::nullopt;
  }
  return std::int32_t{1} << shift;
}

bool ProbeBootSector(ScanSession& session) {
  VolumeGeometry& g = session.Geometry;
  g.SectorPerCluster = 0;
  g.BytesPerCluster = 0;
  g.SectorCount = 0;
  g.ClusterCount = 0;
  g.MFTStart = 0;

  // Find a read size the device takes; with SectorCount 0 only sector 0 passes.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kProbeReadStep) * kProbeReadSizes);
  bool read = false;
  for (int k = 1; k <= kProbeReadSizes && !read; ++k) {
    g.BytesPerSector = kProbeReadStep * k;
    read = ReadSectors(session, 0, buffer.data(), kProbeReadStep * k);
  }
  if (!read) {
    return false;
  }
  const std::span<const std::uint8_t> sector(buffer);

  g.BytesPerSector = LoadU16(sector, kBytesPerSectorOffset);
  if (g.BytesPerSector < kMinBytesPerSector) {
    return false;
  }
  // A zero or impossible sectors-per-cluster byte leaves no cluster size to
  // divide by: the probe fails here rather than trusting any later number.
  const auto sectors_per_cluster = DecodeSectorsPerCluster(sector[kSectorsPerClusterOffset]);
  g.SectorCount = EightByteFieldTo32(EightBytesAt(sector, kTotalSectorsOffset));
  if (!sectors_per_cluster) {
    return false;
  }
  g.SectorPerCluster = *sectors_per_cluster;
  g.ClusterCount = g.SectorCount / g.SectorPerCluster;
  g.BytesPerCluster = g.SectorPerCluster * g.BytesPerSector;
  g.MFTStart = EightByteFieldTo32(EightBytesAt(sector, kMftClusterOffset));
  return g.MFTStart != 0;
}

}  // namespace kelvara::engine
