#pragma once
// Today's allocation of a FAT32 volume: its reserved sectors and FATs (every
// byte before the data area) and each cluster whose entry in the first FAT is
// not 0 (free). Entries are 32-bit, of which the low 28 bits count.

#include <cstdint>
#include <span>

#include "engine/volume/allocation.h"

namespace kelvara::engine {

// BIOS parameter block fields, by byte offset.
namespace fat32_field {
inline constexpr std::size_t kBytesPerSector = 11;     // 16-bit
inline constexpr std::size_t kSectorsPerCluster = 13;  // 8-bit
inline constexpr std::size_t kReservedSectors = 14;    // 16-bit
inline constexpr std::size_t kFatCount = 16;           // 8-bit
inline constexpr std::size_t kTotalSectors16 = 19;     // 16-bit; 0: see kTotalSectors32
inline constexpr std::size_t kTotalSectors32 = 32;     // 32-bit
inline constexpr std::size_t kFatSectors32 = 36;       // 32-bit
}  // namespace fat32_field

inline constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFF;

// head: at least the volume's first 512 bytes, a FAT32 boot sector.
[[nodiscard]] TodayAllocation ReadFat32Allocation(const Volume& session,
                                                  std::span<const std::uint8_t> head,
                                                  WorkObserver& observer);

}  // namespace kelvara::engine
