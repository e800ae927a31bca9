#include "testkit/synthetic_volume.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "testkit/mft_record_builder.h"
#include "testkit/ntfs_image_builder.h"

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
// The files' data starts here and runs on through the volume, passing over
// the MFT's runs, as a fresh file system fills up.
constexpr std::int64_t kFirstDataCluster = 65536;
// A run list entry with 4-byte count and 4-byte offset fields.
constexpr std::uint8_t kRunHeader = 0x44;

// Where each non-resident file's clusters lie: one run each.
struct FileRun {
  std::int64_t First = 0;
  std::int64_t Clusters = 0;
};

std::vector<std::uint8_t> RunList(const FileRun& run) {
  std::vector<std::uint8_t> bytes{kRunHeader};
  for (const std::int64_t value : {run.Clusters, run.First}) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
  }
  bytes.push_back(0);
  return bytes;
}

// The bytes of a data or filler cluster: a pattern that tells clusters apart
// and never starts like a record ("F" or "I" in its first two bytes).
void FillCluster(std::int64_t cluster, std::vector<std::uint8_t>& bytes) {
  std::uint64_t x = static_cast<std::uint64_t>(cluster) * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t b = 0; b < 8 && i + b < bytes.size(); ++b) {
      bytes[i + b] = static_cast<std::uint8_t>(x >> (8 * b));
    }
  }
  bytes[0] = 0x00;
  bytes[1] = 0x00;
}

std::int64_t ClusterBytes(const SyntheticVolumeSpec& spec) {
  return static_cast<std::int64_t>(spec.BytesPerSector) * spec.SectorsPerCluster;
}

// Clusters of a non-resident file: 1 to spec.MaxFileClusters, spread as
// spec.SizeSkew says.
std::int64_t FileClusters(const SyntheticVolumeSpec& spec, std::int64_t file) {
  const std::int64_t most = std::max(spec.MaxFileClusters, 1);
  if (spec.SizeSkew <= 1) {
    return (file * 7919) % most + 1;
  }
  // A fraction in [0, 1) that wanders over the files, raised to the skew.
  const double share = static_cast<double>((file * 7919) % 1000) / 1000.0;
  double scaled = 1.0;
  for (std::int32_t i = 0; i < spec.SizeSkew; ++i) {
    scaled *= share;
  }
  return static_cast<std::int64_t>(scaled * static_cast<double>(most - 1)) + 1;
}

// A non-resident file ends somewhere inside its last cluster.
std::int64_t FileSize(const SyntheticVolumeSpec& spec, std::int64_t file) {
  return (FileClusters(spec, file) - 1) * ClusterBytes(spec) + 1 +
         (file * 131) % ClusterBytes(spec);
}

std::int64_t FolderRecord(std::int64_t folder) {
  return kFirstUserRecord + folder;
}

std::int64_t ParentOfFolder(std::int64_t folder) {
  if (folder < kTopFolders) {
    return kRootRecord;
  }
  return FolderRecord((folder - kTopFolders) / kChildrenPerFolder);
}

std::int64_t ParentRecordOfFile(const SyntheticVolumeSpec& spec, std::int64_t file) {
  return FolderRecord((file * 7919) % spec.Folders);
}

std::string FileName(std::int64_t file) {
  return "Document " + std::to_string(file) + ".dat";
}

std::string FolderName(std::int64_t folder) {
  return "Folder " + std::to_string(folder);
}

// Every tenth file is small enough to live in its record.
bool Resident(std::int64_t file) {
  return file % 10 == 0;
}

std::int64_t ResidentSize(std::int64_t file) {
  return file % 600;
}

// The record with number n of a volume of the given shape.
std::vector<std::uint8_t> BuildRecord(const SyntheticVolumeSpec& spec, std::int64_t n,
                                      const std::vector<FileRun>& runs) {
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
    record.FileName(static_cast<std::uint64_t>(ParentOfFolder(folder)), FolderName(folder))
        .IndexRoot();
  } else {
    const std::int64_t file = n - kFirstUserRecord - spec.Folders;
    record.FileName(static_cast<std::uint64_t>(ParentRecordOfFile(spec, file)), FileName(file));
    if (Resident(file)) {
      record.ResidentData(
          std::vector<std::uint8_t>(static_cast<std::size_t>(ResidentSize(file)), 0x5A));
    } else {
      const FileRun& run = runs[static_cast<std::size_t>(file)];
      record.NonResidentData(FileSize(spec, file), RunList(run));
    }
  }
  // Windows leaves non-zero bytes behind the end marker.
  record.EndMarker(0x11477982);
  return record.Build();
}

}  // namespace

std::vector<SyntheticFile> SyntheticFiles(const SyntheticVolumeSpec& spec) {
  // Each folder's path, built from its parent's: parents come first.
  std::vector<std::string> paths(static_cast<std::size_t>(spec.Folders));
  for (std::int64_t folder = 0; folder < spec.Folders; ++folder) {
    const std::int64_t parent = ParentOfFolder(folder);
    paths[static_cast<std::size_t>(folder)] =
        parent == kRootRecord
            ? FolderName(folder)
            : paths[static_cast<std::size_t>(parent - kFirstUserRecord)] + "/" + FolderName(folder);
  }
  std::vector<SyntheticFile> files;
  files.reserve(static_cast<std::size_t>(spec.Files));
  for (std::int64_t file = 0; file < spec.Files; ++file) {
    const std::int64_t folder = ParentRecordOfFile(spec, file) - kFirstUserRecord;
    files.push_back({paths[static_cast<std::size_t>(folder)], FileName(file),
                     Resident(file) ? ResidentSize(file) : FileSize(spec, file)});
  }
  return files;
}

bool WriteSyntheticVolume(const std::filesystem::path& image, const SyntheticVolumeSpec& spec,
                          SyntheticVolume& volume, std::string& why) {
  const std::int64_t cluster_bytes = ClusterBytes(spec);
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
  // Which MFT record (counted over all runs) a cluster holds first, or -1.
  const auto first_record_of = [&volume, records_per_cluster](std::int64_t cluster) {
    std::int64_t before = 0;
    for (const auto& [first, count] : volume.Runs) {
      if (cluster >= first && cluster < first + count) {
        return (before + cluster - first) * records_per_cluster;
      }
      before += count;
    }
    return std::int64_t{-1};
  };

  // The files' clusters, handed out in file order past the MFT's runs.
  std::vector<FileRun> runs(static_cast<std::size_t>(spec.Files));
  std::int64_t next = kFirstDataCluster;
  for (std::int64_t file = 0; file < spec.Files; ++file) {
    if (Resident(file)) {
      volume.FileDataBytes += ResidentSize(file);
      continue;
    }
    const std::int64_t clusters = FileClusters(spec, file);
    for (const auto& [first, count] : volume.Runs) {
      if (next + clusters > first && next < first + count) {
        next = first + count;
      }
    }
    runs[static_cast<std::size_t>(file)] = FileRun{next, clusters};
    next += clusters;
    volume.FileDataBytes += FileSize(spec, file);
  }
  if (next > volume.ClusterCount) {
    why = "the files do not fit the volume";
    return false;
  }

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

  std::vector<std::uint8_t> batch;
  batch.reserve(kWriteBatch + static_cast<std::size_t>(cluster_bytes));
  std::vector<std::uint8_t> cluster_data(static_cast<std::size_t>(cluster_bytes));
  const auto flush = [&out, &batch]() {
    out.write(reinterpret_cast<const char*>(batch.data()),
              static_cast<std::streamsize>(batch.size()));
    batch.clear();
  };
  for (std::int64_t cluster = 0; cluster < volume.ClusterCount; ++cluster) {
    const std::int64_t record = first_record_of(cluster);
    if (record >= 0) {
      for (std::int64_t r = record; r < record + records_per_cluster; ++r) {
        const std::vector<std::uint8_t> bytes =
            r < volume.Records ? BuildRecord(spec, r, runs)
                               : std::vector<std::uint8_t>(MftRecordBuilder::kRecordSize, 0);
        batch.insert(batch.end(), bytes.begin(), bytes.end());
      }
    } else if (spec.Dense || cluster == 0) {
      FillCluster(cluster, cluster_data);
      if (cluster == 0) {
        std::copy(boot.begin(), boot.end(), cluster_data.begin());
      }
      batch.insert(batch.end(), cluster_data.begin(), cluster_data.end());
    } else {
      // A hole up to the next run of the MFT (or the end): one seek over it.
      std::int64_t next_run = volume.ClusterCount;
      for (const auto& run : volume.Runs) {
        if (run.first > cluster) {
          next_run = std::min(next_run, run.first);
        }
      }
      flush();
      out.seekp(next_run * cluster_bytes);
      cluster = next_run - 1;
      continue;
    }
    if (batch.size() >= kWriteBatch) {
      flush();
    }
  }
  flush();
  out.close();
  if (!out) {
    why = "cannot write " + image.string();
    return false;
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
