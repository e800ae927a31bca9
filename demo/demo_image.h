#pragma once
// A small NTFS volume that was "formatted by accident", for trying the program
// without a damaged disk: an old folder tree of files with known contents
// whose MFT records and clusters survived behind a new, empty file system, as
// a quick format leaves them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::demo {

// One file of the old tree: its path below the volume's root with "/" between
// the elements, and its contents.
struct DemoFile {
  std::string Path;
  std::vector<std::uint8_t> Contents;
};

// The old files, in the order their records lie in the MFT.
[[nodiscard]] std::vector<DemoFile> DemoFiles();

// Where the volume keeps things, in 4096-byte clusters of 512-byte sectors.
// The last sector holds the backup boot sector, as in every NTFS volume.
struct DemoLayout {
  std::uint64_t VolumeBytes = std::uint64_t{8} << 20;  // a multiple of the cluster size
  std::uint64_t MftCluster = 16;  // where both file systems kept their 64 records
  // The old files' data and two old folders' index blocks lie within the 48
  // clusters from here on.
  std::uint64_t DataCluster = 64;
  // The volume was used after the format: a new file (record 16, in the root,
  // kDemoNewFileName) took the second cluster of "Documents/Report 2024.txt" and
  // every cluster of "Photos/sunset.ppm", and holds its own bytes there.
  bool UsedAfterFormat = false;
};

// The new file of a layout used after the format.
inline constexpr std::string_view kDemoNewFileName = "holiday.mp4";

// The layout of a volume of volume_bytes that Windows formatted: its MFT
// about a third into the volume (beyond what a new FAT or exFAT overwrites)
// and the old files' data behind it.
[[nodiscard]] DemoLayout WindowsLikeLayout(std::uint64_t volume_bytes);

// The whole volume image: by default 8 MiB with the MFT at cluster 16.
[[nodiscard]] std::vector<std::uint8_t> BuildDemoImage(const DemoLayout& layout = {});

// The clusters of the two old folders' index blocks ("INDX") in the layout.
[[nodiscard]] std::vector<std::uint64_t> DemoIndexBlockClusters(const DemoLayout& layout);

}  // namespace kelvara::demo
