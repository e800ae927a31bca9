#pragma once
// The NTFS boot sector: its fields read into one BootSector value, the
// decoding of its encoded sizes, and whether they can describe a volume.
// Bytes in, values out; the probe that reads it from a volume and fills the
// scan's geometry is engine/scan/boot_sector.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ntfs_boot_sector.h"

namespace kelvara::engine {

// The marks and fields of the boot sector, read as the drive discovery reads
// them (platform/ntfs_boot_sector.h).
using platform::BootMarks;
using platform::BootSector;
using platform::HasNtfsBootMarks;
using platform::kBootSectorSignatureOffset;
using platform::kBytesPerSectorOffset;
using platform::kClustersPerIndexBlockOffset;
using platform::kClustersPerMftRecordOffset;
using platform::kMftClusterOffset;
using platform::kMftMirrorClusterOffset;
using platform::kNtfsOemId;
using platform::kOemIdOffset;
using platform::kSectorsPerClusterOffset;
using platform::kTotalSectorsOffset;
using platform::kVolumeSerialOffset;
using platform::ReadBootSector;
inline constexpr std::size_t kEightByteFieldSize = 8;

// NTFS formats sectors of 256 to 4096 bytes, a power of two.
inline constexpr std::int64_t kMinBytesPerSector = 256;
inline constexpr std::int64_t kMaxBytesPerSector = 4096;
// The probe tries sector 0 with reads of 1 to 8 times this many bytes, so a
// device with sectors up to 4096 bytes answers one of them.
inline constexpr std::int32_t kProbeReadStep = 512;
inline constexpr int kProbeReadSizes = 8;
// Clusters are at most 2 MiB: 4096 sectors of 512 bytes, written as 2^12.
inline constexpr int kMaxSectorsPerClusterShift = 12;
inline constexpr std::int64_t kMaxBytesPerCluster = std::int64_t{2} << 20;
// MFT records are 1, 2 or 4 KiB (a power of two): 1 KiB on most volumes, 4 KiB
// where the sectors are 4 KiB. The update sequence of a record covers every
// 512 bytes of it, and no NTFS driver reads records beyond 4 KiB.
inline constexpr std::int64_t kMinBytesPerRecord = 1024;
inline constexpr std::int64_t kMaxBytesPerRecord = 4096;
// Every byte of the volume must have a signed 64-bit offset (8 EiB, far more
// than NTFS can address).
inline constexpr std::int64_t kMaxVolumeBytes = INT64_MAX;

// An 8-byte field (sector count, cluster number) as the unsigned 64-bit
// little-endian number it is.
[[nodiscard]] std::uint64_t EightByteField(
    std::span<const std::uint8_t, kEightByteFieldSize> field);

// The sectors-per-cluster byte. Up to 128 it is the count itself; above 128 it
// is a negative power of two, 2^(256 - v) sectors, as written for clusters of
// 128 KiB and more (0xF4 is 4096 sectors). Nothing for 0 and for clusters
// larger than any NTFS cluster.
[[nodiscard]] std::optional<std::int32_t> DecodeSectorsPerCluster(std::uint8_t value);

// The size in bytes that a clusters-per-record byte (0x40) or
// clusters-per-index-block byte (0x44) states. Read as a signed byte: a
// positive value is a cluster count (value x cluster_bytes), a negative value
// -n gives 2^n bytes (0xF6, -10, gives 1024). Nothing for 0 and for a size
// beyond 2^31 bytes (the sum of cluster sizes the boot sector allows cannot
// reach it any other way).
[[nodiscard]] std::optional<std::int64_t> DecodeRecordSizeByte(std::uint8_t value,
                                                               std::int64_t cluster_bytes);

// Why a geometry cannot be, or "" when it can: bytes per sector other than a
// power of two from 256 to 4096, no usable cluster size, a volume of no
// sectors or of more bytes than a 64-bit offset reaches, an MFT start of 0,
// below 0 or past the volume's last cluster, a record size other than 1, 2 or
// 4 KiB. Only the fields a probe fills from the boot sector are looked at.
[[nodiscard]] std::string GeometryFault(std::uint16_t bytes_per_sector,
                                        std::uint8_t sectors_per_cluster_byte,
                                        std::uint64_t total_sectors, std::uint64_t mft_cluster,
                                        std::uint8_t clusters_per_record_byte);
// The same of the fields of boot.
[[nodiscard]] std::string GeometryFault(const BootSector& boot);

// "512 B", "4 KiB", "2 MiB": a cluster size as the user is told it.
[[nodiscard]] std::string ClusterSizeText(std::int64_t bytes);

// Very old NTFS volumes keep the backup boot sector in their middle sector:
// sector total_sectors / 2 (total_sectors as the boot sector states it,
// one less than the sectors the volume holds, or all of them). The byte
// offsets from the volume's start where it may lie in a volume of
// volume_bytes, for each sector size from 512 to 4096 bytes, in order.
[[nodiscard]] std::vector<std::uint64_t> MiddleBackupPlaces(std::uint64_t volume_bytes);

// The sector (at least 512 bytes) at byte `at` from a volume's start is that
// volume's middle backup boot sector: the NTFS marks, a geometry that can be
// (GeometryFault), a bytes-per-sector field that `at` is a multiple of, and
// `at` in the stated sector total_sectors / 2.
[[nodiscard]] bool IsMiddleBackupBootSector(std::span<const std::uint8_t> sector, std::uint64_t at);

}  // namespace kelvara::engine
