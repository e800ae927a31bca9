#include "engine/other_fs/other_file_systems.h"

#include <algorithm>
#include <string_view>

#include "engine/base/image_bytes.h"
#include "engine/ntfs/boot_sector.h"

namespace kelvara::engine {
namespace {

// exFAT: its name at byte 3 of the boot sector, where NTFS keeps its OEM id.
constexpr std::size_t kExfatNameOffset = 3;
constexpr std::string_view kExfatName = "EXFAT   ";
// FAT32: the file-system type text of its extended parameter block.
constexpr std::size_t kFat32TypeOffset = 82;
constexpr std::string_view kFat32Type = "FAT32   ";
// FAT12 and FAT16: "FAT12   " or "FAT16   " (some formatters write "FAT     ").
constexpr std::size_t kFat16TypeOffset = 54;
constexpr std::string_view kFat16Type = "FAT1";
// ext2, ext3, ext4: the superblock at byte 1024, its magic 0xEF53 at 56 in it.
constexpr std::size_t kExtMagicOffset = 1080;
constexpr std::uint16_t kExtMagic = 0xEF53;

[[nodiscard]] bool TextAt(std::span<const std::uint8_t> head, std::size_t at,
                          std::string_view text) {
  if (!InBounds(head, at, text.size())) {
    return false;
  }
  return std::equal(text.begin(), text.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

std::string OtherFileSystemName(std::span<const std::uint8_t> head) {
  if (TextAt(head, kExfatNameOffset, kExfatName)) {
    return "exFAT";
  }
  if (TextAt(head, kFat32TypeOffset, kFat32Type)) {
    return "FAT32";
  }
  if (TextAt(head, kFat16TypeOffset, kFat16Type)) {
    return "FAT12/16";
  }
  if (LoadU16(head, kExtMagicOffset) == kExtMagic) {
    return "ext2/3/4";
  }
  return "";
}

bool HasNtfsOemId(std::span<const std::uint8_t> head) {
  return HasNtfsBootMarks(head, BootMarks::OemId);
}

}  // namespace kelvara::engine
