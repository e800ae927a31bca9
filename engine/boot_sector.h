#pragma once
// The NTFS boot sector: where its geometry fields lie, how they are read, and
// the probe that fills the session's VolumeGeometry from sector 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/scan_session.h"

namespace kelvara::engine {

// Fields of the boot sector's BIOS parameter block, by byte offset.
inline constexpr std::size_t kOemIdOffset = 0x03;              // 8 bytes, "NTFS    "
inline constexpr std::size_t kBytesPerSectorOffset = 0x0B;     // unsigned 16-bit
inline constexpr std::size_t kSectorsPerClusterOffset = 0x0D;  // 8-bit, see DecodeSectorsPerCluster
inline constexpr std::size_t kTotalSectorsOffset = 0x28;       // 8 bytes
inline constexpr std::size_t kMftClusterOffset = 0x30;         // 8 bytes
inline constexpr std::size_t kMftMirrorClusterOffset = 0x38;   // 8 bytes
inline constexpr std::size_t kClustersPerMftRecordOffset = 0x40;  // signed 8-bit
inline constexpr std::size_t kBootSectorSignatureOffset = 0x1FE;  // 0x55 0xAA
inline constexpr std::size_t kEightByteFieldSize = 8;

// The smallest sector the geometry accepts.
inline constexpr std::int32_t kMinBytesPerSector = 512;
// The probe tries sector 0 with reads of 1 to 8 times this many bytes, so a
// device with sectors up to 4096 bytes answers one of them.
inline constexpr std::int32_t kProbeReadStep = 512;
inline constexpr int kProbeReadSizes = 8;
// Clusters are at most 2 MiB: 4096 sectors of 512 bytes, written as 2^12.
inline constexpr int kMaxSectorsPerClusterShift = 12;

// An 8-byte field as a signed 32-bit number, formed as the geometry has
// always formed it: the sixteen hexadecimal digits of the little-endian value,
// most significant first, accumulated while the value so far is at most
// 0x0FFFFFFF. Values below 2^31 come out unchanged, values up to 2^32 - 1
// wrap to negative numbers, and larger ones keep their eight leading digits.
[[nodiscard]] std::int32_t EightByteFieldTo32(
    std::span<const std::uint8_t, kEightByteFieldSize> field);

// The sectors-per-cluster byte. Up to 128 it is the count itself; above 128 it
// is a negative power of two, 2^(256 - v) sectors, as written for clusters of
// 128 KiB and more (0xF4 is 4096 sectors). Nothing for 0 and for clusters
// larger than any NTFS cluster.
[[nodiscard]] std::optional<std::int32_t> DecodeSectorsPerCluster(std::uint8_t value);

// Reads sector 0 of the session's SelectedDrive and fills session.Geometry.
// True when the boot sector was read, states at least 512 bytes per sector, a
// usable sectors-per-cluster byte and a non-zero MFT cluster. When the sector
// was read but fails a test, not_ntfs (when given) names the field and its
// value, "bytes per sector is 0"; it is left empty when the sector could not
// be read at all.
[[nodiscard]] bool ProbeBootSector(ScanSession& session, std::string* not_ntfs = nullptr);

}  // namespace kelvara::engine
