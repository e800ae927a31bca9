#pragma once
// A large synthetic NTFS volume for the benchmark: an image file whose MFT
// records, laid out in several extents across the volume, describe a tree of
// folders and the files in them. Dense, every cluster is written (the files'
// own clusters hold their data, the rest filler), so reading it costs what
// reading a disk image costs; otherwise only the records are written and the
// rest is a hole.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::bench {

struct SyntheticVolumeSpec {
  std::int64_t VolumeBytes = std::int64_t{4} << 30;  // a 4 GiB image
  std::int32_t BytesPerSector = 512;
  std::int32_t SectorsPerCluster = 8;
  std::int32_t Folders = 2000;
  std::int32_t Files = 40000;
  std::int32_t Extents = 4;  // the MFT is split into this many runs
  bool Dense = true;
  // A non-resident file takes 1 to this many clusters.
  std::int32_t MaxFileClusters = 16;
  // How the clusters spread over that range: 1 evenly; a larger power leaves
  // most files small and a few near the largest (a photo or music folder).
  std::int32_t SizeSkew = 1;
};

struct SyntheticVolume {
  std::int32_t ClusterCount = 0;
  std::int32_t MFTStart = 0;
  std::int64_t Records = 0;  // records written: metadata files, folders, files
  std::vector<std::pair<std::int64_t, std::int64_t>> Runs;  // (first cluster, clusters)
  std::int64_t FileDataBytes = 0;                           // the sizes of all files together
};

// One file of a synthetic volume: the folder that holds it, as a path below
// the root ("Folder 3", "Folder 3/Folder 35"), its name and its length.
struct SyntheticFile {
  std::string Folder;
  std::string Name;
  std::int64_t Size = 0;
};

// Every file a volume of this shape holds, in the order of their records
// (the order a folder lists them in before it is sorted).
[[nodiscard]] std::vector<SyntheticFile> SyntheticFiles(const SyntheticVolumeSpec& spec);

// Writes the image into a sparse file and describes it. False, with the
// reason, when the file cannot be written.
[[nodiscard]] bool WriteSyntheticVolume(const std::filesystem::path& image,
                                        const SyntheticVolumeSpec& spec, SyntheticVolume& volume,
                                        std::string& why);

}  // namespace kelvara::bench
