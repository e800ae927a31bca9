#pragma once
// What marks a sector as an NTFS boot sector: the OEM id at byte 3 and the
// end signature 0x55 0xAA at byte 510. Header-only and without dependencies,
// so that the drive discovery (which lists a source by its first sector) and
// the engine ask the same question of the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvara::engine {

inline constexpr std::size_t kOemIdOffset = 0x03;                 // 8 bytes, "NTFS    "
inline constexpr std::size_t kBootSectorSignatureOffset = 0x1FE;  // 0x55 0xAA
inline constexpr std::array<std::uint8_t, 8> kNtfsOemId = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};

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

}  // namespace kelvara::engine
