#pragma once
// Today's allocation of an exFAT volume: its boot region and FAT (every byte
// before the cluster heap) and the clusters its allocation bitmap marks, the
// bitmap found through its entry (type 0x81) in the root directory. The root
// directory's clusters, and the bitmap's, follow their chains in the active
// FAT (a bitmap whose first FAT entry is free lies in consecutive clusters).
// Bit i of the bitmap stands for cluster i + 2, the heap's first cluster.

#include <cstdint>
#include <span>

#include "engine/volume/allocation.h"

namespace kelvara::engine {

// Boot sector fields, by byte offset.
namespace exfat_field {
inline constexpr std::size_t kVolumeLength = 72;       // 64-bit, sectors
inline constexpr std::size_t kFatOffset = 80;          // 32-bit, sectors
inline constexpr std::size_t kFatLength = 84;          // 32-bit, sectors
inline constexpr std::size_t kClusterHeapOffset = 88;  // 32-bit, sectors
inline constexpr std::size_t kClusterCount = 92;       // 32-bit
inline constexpr std::size_t kRootCluster = 96;        // 32-bit
// 16-bit; bit 0: the second FAT and bitmap are active
inline constexpr std::size_t kVolumeFlags = 106;
inline constexpr std::size_t kBytesPerSectorShift = 108;
inline constexpr std::size_t kSectorsPerClusterShift = 109;
}  // namespace exfat_field

// Directory entries are 32 bytes; the allocation bitmap's entry has type 0x81,
// its flags at byte 1 (bit 0: the second bitmap), its first cluster at 20 and
// its length at 24.
inline constexpr std::size_t kExfatEntryBytes = 32;
inline constexpr std::uint8_t kExfatBitmapEntry = 0x81;

// head: at least the volume's first 512 bytes, an exFAT boot sector.
[[nodiscard]] TodayAllocation ReadExfatAllocation(const Volume& session,
                                                  std::span<const std::uint8_t> head,
                                                  WorkObserver& observer);

}  // namespace kelvara::engine
