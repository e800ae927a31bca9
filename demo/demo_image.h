#pragma once
// A small NTFS volume that was "formatted by accident", for trying the program
// without a damaged disk: an old folder tree of files with known contents
// whose MFT records and clusters survived behind a new, empty file system, as
// a quick format leaves them.

#include <cstdint>
#include <string>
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

// The whole volume image: 8 MiB, 4096-byte clusters of 512-byte sectors.
[[nodiscard]] std::vector<std::uint8_t> BuildDemoImage();

}  // namespace kelvara::demo
