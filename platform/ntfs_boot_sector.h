#pragma once
// The NTFS boot sector as every reader of it takes it: the marks that make a
// sector one (the OEM id at byte 3, the end signature 0x55 0xAA at byte 510)
// and the fields of its BIOS parameter block, read once into a BootSector
// value. Header-only and without dependencies beyond the bounded loads, so
// that the drive discovery (which lists a source by its first or last
// sector) and the engine (engine/ntfs/boot_sector.h checks and decodes the
// fields) ask the same questions of the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/little_endian.h"

namespace kelvara::platform {

inline constexpr std::size_t kOemIdOffset = 0x03;                 // 8 bytes, "NTFS    "
inline constexpr std::size_t kBootSectorSignatureOffset = 0x1FE;  // 0x55 0xAA
inline constexpr std::array<std::uint8_t, 8> kNtfsOemId = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};

// Fields of the boot sector's BIOS parameter block, by byte offset.
inline constexpr std::size_t kBytesPerSectorOffset = 0x0B;     // unsigned 16-bit
inline constexpr std::size_t kSectorsPerClusterOffset = 0x0D;  // 8-bit, see DecodeSectorsPerCluster
inline constexpr std::size_t kTotalSectorsOffset = 0x28;       // 8 bytes
inline constexpr std::size_t kMftClusterOffset = 0x30;         // 8 bytes
inline constexpr std::size_t kMftMirrorClusterOffset = 0x38;   // 8 bytes
inline constexpr std::size_t kClustersPerMftRecordOffset =
    0x40;  // signed 8-bit, see DecodeRecordSizeByte
inline constexpr std::size_t kClustersPerIndexBlockOffset = 0x44;  // same encoding
inline constexpr std::size_t kVolumeSerialOffset = 0x48;           // 8 bytes

// Which marks a sector must carry.
enum class BootMarks {
  OemId,              // "NTFS" and four blanks at byte 3, compared exactly
  OemIdAndSignature,  // and 0x55 0xAA at byte 510
};

// The sector's first bytes carry the marks; a sector too short to hold them
// carries none.
[[nodiscard]] inline bool HasNtfsBootMarks(std::span<const std::uint8_t> sector,
                                           BootMarks marks = BootMarks::OemIdAndSignature) {
  if (sector.size() < kOemIdOffset + kNtfsOemId.size() ||
      !std::equal(kNtfsOemId.begin(), kNtfsOemId.end(),
                  sector.begin() + static_cast<std::ptrdiff_t>(kOemIdOffset))) {
    return false;
  }
  if (marks == BootMarks::OemId) {
    return true;
  }
  return sector.size() >= kBootSectorSignatureOffset + 2 &&
         sector[kBootSectorSignatureOffset] == 0x55 &&
         sector[kBootSectorSignatureOffset + 1] == 0xAA;
}

// The fields of a boot sector as they stand, nothing checked (whether they
// can describe a volume: engine::GeometryFault).
struct BootSector {
  std::uint16_t BytesPerSector = 0;
  std::uint8_t SectorsPerClusterByte = 0;  // encoded: engine::DecodeSectorsPerCluster
  std::uint64_t TotalSectors = 0;
  std::uint64_t MftCluster = 0;
  std::uint64_t MftMirrorCluster = 0;
  std::uint8_t ClustersPerRecordByte = 0;  // encoded: engine::DecodeRecordSizeByte
  std::uint8_t ClustersPerIndexBlockByte = 0;
  std::uint64_t VolumeSerial = 0;

  bool operator==(const BootSector&) const = default;
};

// The fields of the boot sector in sector; a field that lies beyond the
// bytes given reads as 0.
[[nodiscard]] inline BootSector ReadBootSector(std::span<const std::uint8_t> sector) {
  return BootSector{
      LoadU16(sector, kBytesPerSectorOffset),       LoadU8(sector, kSectorsPerClusterOffset),
      LoadU64(sector, kTotalSectorsOffset),         LoadU64(sector, kMftClusterOffset),
      LoadU64(sector, kMftMirrorClusterOffset),     LoadU8(sector, kClustersPerMftRecordOffset),
      LoadU8(sector, kClustersPerIndexBlockOffset), LoadU64(sector, kVolumeSerialOffset)};
}

}  // namespace kelvara::platform
