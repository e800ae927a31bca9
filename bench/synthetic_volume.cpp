#include "bench/synthetic_volume.h"

#include <fstream>
#include <system_error>

#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/ntfs_image_builder.h"

namespace kelvara::bench {
namespace {

using testing::MftRecordBuilder;

// Record numbers below this belong to the file system's own files.
constexpr std::int64_t kFirstUserRecord = 16;
constexpr std::int64_t kRootRecord = 5;
// Folders directly below the root; every other folder has ten children at most.
constexpr std::int64_t kTopFolders = 20;
constexpr std::int64_t kChildrenPerFolder = 10;
// Records are written in batches of this many bytes.
constexpr std::size_t kWriteBatch = std::size_t{1} << 20;

std::int64_t FolderRecord(std::int64_t folder) {
  return kFirstUserRecord + folder;
}

std::int64_t ParentOfFolder(std::int64_t folder) {
  if (folder < kTopFolders) {
    return kRootRecord;
  }
  return FolderRecord((folder - kTopFolders) / kChildrenPerFolder);
}

// The record with number n of a volume of the given shape.
std::vector<std::uint8_t> BuildRecord(const SyntheticVolumeSpec& spec, std::int64_t n) {
  const std::uint64_t created = testing::FileTimeFromUtc(2021, 3, 14, 9, 26, 53) +
                                static_cast<std::uint64_t>(n) * 10000000ULL;
  MftRecordBuilder record;
  record.RecordNumber(static_cast<std::uint32_t>(n)).StandardInformation(created);
  if (n == kRootRecord) {
    record.FileName(kRootRecord, ".").IndexRoot().IndexAllocation();
  } else if (n < kFirstUserRecord) {
    record.FileName(kRootRecord, "$Meta" + std::to_string(n))
        .NonResidentData(65536, {0x11, 0x10, 0x40, 0x00});
  } else if (n < kFirstUserRecord + spec.Folders) {
    const std::int64_t folder = n - kFirstUserRecord;
    record
        .FileName(static_cast<std::uint64_t>(ParentOfFolder(folder)),
                  "Folder " + std::to_string(folder))
        .IndexRoot();
  } else {
    const std::int64_t file = n - kFirstUserRecord - spec.Folders;
    const std::int64_t parent = FolderRecord((file * 7919) % spec.Folders);
    record.FileName(static_cast<std::uint64_t>(parent),
                    "Document " + std::to_string(file) + ".dat");
    if (file % 10 == 0) {
      record.ResidentData(std::vector<std::uint8_t>(static_cast<std::size_t>(file % 600), 0x5A));
    } else {
      record.NonResidentData(file * 4099 + 17, {0x21, 0x20, 0x00, 0x10, 0x00});
    }
  }
  // Windows leaves non-zero bytes behind the end marker.
  record.EndMarker(0x11477982);
  return record.Build();
}

}  // namespace

bool WriteSyntheticVolume(const std::filesystem::path& image, const SyntheticVolumeSpec& spec,
                          SyntheticVolume& volume, std::string& why) {
  const std::int64_t cluster_bytes =
      static_cast<std::int64_t>(spec.BytesPerSector) * spec.SectorsPerCluster;
  const std::int64_t records_per_cluster = cluster_bytes / MftRecordBuilder::kRecordSize;
  volume = SyntheticVolume{};
  volume.ClusterCount = static_cast<std::int32_t>(spec.VolumeBytes / cluster_bytes);
  volume.Records = kFirstUserRecord + spec.Folders + spec.Files;
  const std::int64_t mft_clusters =
      (volume.Records + records_per_cluster - 1) / records_per_cluster;
  const std::int64_t per_extent = (mft_clusters + spec.Extents - 1) / spec.Extents;
  // The runs lie spread over the volume, the first one near its start as a
  // fresh format puts it.
  const std::int64_t spacing = volume.ClusterCount / spec.Extents;
  volume.MFTStart = 4;
  for (std::int64_t i = 0, left = mft_clusters; left > 0; ++i) {
    const std::int64_t count = std::min(per_extent, left);
    volume.Runs.emplace_back(i == 0 ? volume.MFTStart : i * spacing + 1000 * i, count);
    left -= count;
  }
  if (volume.Runs.back().first + volume.Runs.back().second > volume.ClusterCount) {
    why = "the MFT does not fit the volume";
    return false;
  }

  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    if (!out) {
      why = "cannot create " + image.string();
      return false;
    }
    // The boot sector of the file system now on the volume: its MFT starts at
    // the first run, as after a quick format over the old one.
    const std::vector<std::uint8_t> boot =
        testing::NtfsImageBuilder()
            .BytesPerSector(static_cast<std::uint16_t>(spec.BytesPerSector))
            .SectorsPerClusterByte(static_cast<std::uint8_t>(spec.SectorsPerCluster))
            .TotalSectors(static_cast<std::uint64_t>(spec.VolumeBytes / spec.BytesPerSector - 1))
            .MftCluster(static_cast<std::uint64_t>(volume.MFTStart))
            .BootSector();
    out.write(reinterpret_cast<const char*>(boot.data()),
              static_cast<std::streamsize>(boot.size()));

    std::vector<std::uint8_t> batch;
    batch.reserve(kWriteBatch);
    std::int64_t n = 0;
    for (const auto& [first, count] : volume.Runs) {
      out.seekp(first * cluster_bytes);
      const std::int64_t records = std::min(count * records_per_cluster, volume.Records - n);
      for (std::int64_t r = 0; r < records; ++r, ++n) {
        const std::vector<std::uint8_t> bytes = BuildRecord(spec, n);
        batch.insert(batch.end(), bytes.begin(), bytes.end());
        if (batch.size() >= kWriteBatch || r + 1 == records) {
          out.write(reinterpret_cast<const char*>(batch.data()),
                    static_cast<std::streamsize>(batch.size()));
          batch.clear();
        }
      }
    }
    if (!out) {
      why = "cannot write " + image.string();
      return false;
    }
  }
  std::error_code error;
  std::filesystem::resize_file(image, static_cast<std::uintmax_t>(spec.VolumeBytes), error);
  if (error) {
    why = "cannot size " + image.string() + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace kelvara::bench
