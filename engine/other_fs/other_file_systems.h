#pragma once
// What a volume's first bytes say it holds now when that is not NTFS: the
// signatures of the file systems a formatted NTFS volume is most often
// turned into, so the user can be told what replaced the old volume.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvara::engine {

// Bytes from the start of the volume that hold every signature below (the
// ext superblock's magic lies at 1080).
inline constexpr std::size_t kFileSystemIdBytes = 2048;

// "exFAT", "FAT32", "FAT12/16" or "ext2/3/4" when the volume's first bytes
// carry that file system's signature; "" for none of them (NTFS, another
// file system, or no boot sector at all). Bytes beyond head read as zero.
[[nodiscard]] std::string OtherFileSystemName(std::span<const std::uint8_t> head);

// The NTFS OEM id, "NTFS" and four blanks, at byte 3 of head.
[[nodiscard]] bool HasNtfsOemId(std::span<const std::uint8_t> head);

}  // namespace kelvara::engine
