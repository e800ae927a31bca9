// Accidents on real volumes: an NTFS volume filled through ntfs-3g, damaged
// the way people damage them, then scanned and restored by kelvara-cli. Each
// row of the table is one accident; one test body checks that the files
// whose MFT records survived (with their folders' records and their data)
// come back byte-exact at their path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/record_attributes.h"
#include "engine/records/mft_record.h"
#include "engine/scan/boot_sector.h"
#include "engine/scan/scan_observer.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::Ntfs3gVolume;
using testing::NtfsFormat;
using testing::Random;
using testing::ReadAll;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;

// Share of the files whose records survived that must come back byte-exact.
constexpr double kWantedShare = 0.99;
constexpr std::uint32_t kVolumeMiB = 64;

// What the accident did to the volume after it was filled; false with the
// reason when it could not be done.
using Damage = std::function<bool(const Ntfs3gVolume&, std::string&)>;

// A quick format (mkntfs -Q) with the given options.
Damage QuickFormat(NtfsFormat format) {
  return [format](const Ntfs3gVolume& volume, std::string& why) {
    return volume.Reformat(format, why);
  };
}

// A quick format, then both boot sectors zeroed (the first and the backup in
// the last sector, 4 KiB each, whatever the sector size): only the records
// tell the old geometry.
Damage QuickFormatThenNoBootSector(NtfsFormat format) {
  return [format](const Ntfs3gVolume& volume, std::string& why) {
    if (!volume.Reformat(format, why)) {
      return false;
    }
    constexpr std::size_t kBootBytes = 4096;
    std::fstream file(volume.Image(), std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(kBootBytes, '\0');
    file.write(zeros.data(), kBootBytes);
    file.seekp(-static_cast<std::streamoff>(kBootBytes), std::ios::end);
    file.write(zeros.data(), kBootBytes);
    why = "the boot sectors could not be zeroed";
    return static_cast<bool>(file);
  };
}

struct Accident {
  const char* Name;
  NtfsFormat Before;  // the volume as it was made and filled
  Damage After;
};

// A file written to the volume: its contents and its MFT record number
// (ntfs-3g gives the record number as the inode number).
struct Written {
  Bytes Contents;
  std::uint64_t Record = 0;
  std::vector<std::uint64_t> FolderRecords;  // of the folders on its path, below the root
};

// Folders nested a few levels, names holding "=" (a folder "a=b27" must come
// back as "a=b27"), files resident in their record and not, of several sizes.
std::map<std::string, Written> FillVolume(const fs::path& root) {
  std::map<std::string, Written> written;
  const auto put = [&](const std::string& relative, const Bytes& bytes) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    written[relative].Contents = bytes;
  };
  constexpr std::size_t kSizes[] = {0, 100, 700, 1500, 3000, 5000, 70000, 300000};
  std::uint32_t seed = 1;
  for (int folder = 0; folder < 30; ++folder) {
    const std::string top = "a=b" + std::to_string(folder);
    const std::string nested = top + "/level=1/level 2";
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
      const std::string name = (i % 2 == 0 ? "x=y " : "file ") + std::to_string(i) + ".bin";
      put((i % 3 == 0 ? nested : top) + "/" + name, Random(kSizes[i], seed++));
    }
  }
  put("top.txt", Bytes(100, 'x'));
  put("==.txt", Random(2000, seed++));
  put("Docs/Archive/2019/Q1/deep.bin", Random(123457, seed++));
  for (auto& [relative, file] : written) {
    struct stat info {};
    if (::stat((root / relative).c_str(), &info) == 0) {
      file.Record = info.st_ino;
    }
    for (fs::path folder = fs::path(relative).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      if (::stat((root / folder).c_str(), &info) == 0) {
        file.FolderRecords.push_back(info.st_ino);
      }
    }
  }
  return written;
}

// Where each record lies in the image before the accident: the record-aligned
// place that begins with "FILE" and holds the record's number, in use.
struct RecordPlaces {
  std::uint64_t RecordBytes = 0;  // as the boot sector states it
  std::map<std::uint64_t, std::uint64_t> Places;
};

RecordPlaces FindRecords(const Bytes& image) {
  RecordPlaces result;
  std::map<std::uint64_t, std::uint64_t>& places = result.Places;
  if (image.size() < 512) {
    return result;
  }
  const std::uint32_t sector = image[0x0B] | (image[0x0C] << 8);
  const auto sectors = engine::DecodeSectorsPerCluster(image[0x0D]);
  const auto record = engine::DecodeRecordSizeByte(image[engine::kClustersPerMftRecordOffset],
                                                   std::int64_t{sector} * sectors.value_or(0));
  if (!sectors || !record || *record <= 0) {
    return result;
  }
  const auto step = static_cast<std::uint64_t>(*record);
  result.RecordBytes = step;
  for (std::uint64_t at = 0; at + step <= image.size(); at += step) {
    const bool in_use = (image[at + 22] & 1) != 0;
    if (image[at] == 'F' && image[at + 1] == 'I' && image[at + 2] == 'L' && image[at + 3] == 'E' &&
        in_use) {
      const std::uint64_t number = image[at + 44] | (image[at + 45] << 8) | (image[at + 46] << 16) |
                                   (std::uint64_t{image[at + 47]} << 24);
      places.emplace(number, at);  // the first: the MFT, not its mirror
    }
  }
  return result;
}

bool SameBytes(const Bytes& before, const Bytes& after, std::uint64_t from, std::uint64_t count) {
  return from <= before.size() && count <= before.size() - from && after.size() == before.size() &&
         std::equal(before.begin() + static_cast<std::ptrdiff_t>(from),
                    before.begin() + static_cast<std::ptrdiff_t>(from + count),
                    after.begin() + static_cast<std::ptrdiff_t>(from));
}

// The clusters of the file data the record at place of the old image maps
// (none when the data lies in the record), as [first byte, byte count).
std::vector<std::pair<std::uint64_t, std::uint64_t>> DataExtents(const Bytes& before,
                                                                 std::uint64_t place,
                                                                 std::uint64_t record_bytes,
                                                                 std::uint64_t cluster_bytes) {
  Bytes record(before.begin() + static_cast<std::ptrdiff_t>(place),
               before.begin() + static_cast<std::ptrdiff_t>(place + record_bytes));
  engine::ApplyFixups(record, 0, record_bytes);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  engine::AttributeWalk walk(record);
  engine::RecordAttribute attribute;
  engine::ScanObserver quiet;
  constexpr std::uint32_t kData = 0x80;
  constexpr std::uint64_t kRunListOffset = 32;
  while (walk.Next(attribute)) {
    if (attribute.Type != kData || !attribute.NonResident || !attribute.Name.empty()) {
      continue;
    }
    const std::uint64_t runs_at = attribute.At + engine::LoadU16(attribute.Bytes, kRunListOffset);
    for (const engine::DataRun& run : engine::DecodeDataRuns(
             std::span<const std::uint8_t>(record).first(attribute.At + attribute.Bytes.size()),
             runs_at, quiet)) {
      if (!run.Hole) {
        extents.emplace_back(static_cast<std::uint64_t>(run.StartCluster.Value()) * cluster_bytes,
                             static_cast<std::uint64_t>(run.Clusters) * cluster_bytes);
      }
    }
  }
  return extents;
}

class Accidents : public ::testing::TestWithParam<Accident> {};

TEST_P(Accidents, FilesWhoseRecordsSurviveComeBackAtTheirPath) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  const Accident& accident = GetParam();
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kVolumeMiB, accident.Before, why);
  ASSERT_TRUE(volume) << why;
  std::map<std::string, Written> written;
  ASSERT_TRUE(volume->Fill([&](const fs::path& root) { written = FillVolume(root); }, why)) << why;
  const Bytes before = ReadAll(volume->Image());
  ASSERT_TRUE(accident.After(*volume, why)) << why;
  const Bytes after = ReadAll(volume->Image());

  // A record survives when the accident left its bytes as they were.
  const RecordPlaces old_mft = FindRecords(before);
  const std::map<std::uint64_t, std::uint64_t>& places = old_mft.Places;
  const std::uint64_t record_bytes = old_mft.RecordBytes;
  ASSERT_EQ(record_bytes, accident.Before.SectorBytes == 4096 ? 4096u : 1024u);
  // A file's path needs its folders' records too, and its bytes the clusters
  // its record maps: a new file system may have written its own there.
  const auto record_survives = [&](std::uint64_t number) {
    const auto place = places.find(number);
    return place != places.end() && SameBytes(before, after, place->second, record_bytes);
  };
  std::map<std::string, const Written*> surviving;
  for (const auto& [path, file] : written) {
    const auto place = places.find(file.Record);
    ASSERT_NE(place, places.end()) << path << ": record " << file.Record << " not found";
    bool survives =
        record_survives(file.Record) &&
        std::all_of(file.FolderRecords.begin(), file.FolderRecords.end(), record_survives);
    for (const auto& [from, count] :
         DataExtents(before, place->second, record_bytes, accident.Before.ClusterBytes)) {
      survives = survives && SameBytes(before, after, from, count);
    }
    if (survives) {
      surviving[path] = &file;
    }
  }
  ASSERT_FALSE(surviving.empty()) << "the accident left no record of the files";

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  const int status =
      RunProgram({kCli, "restore", volume->Image().string(), destination.string()}, &out);
  EXPECT_EQ(status, 0) << out;

  const std::map<std::string, Bytes> restored = FilesBelow(destination);
  std::size_t exact = 0;
  std::string missing;
  for (const auto& [path, file] : surviving) {
    const auto it = restored.find(path);
    if (it == restored.end()) {
      missing += "\n  not restored: " + path;
    } else if (it->second != file->Contents) {
      missing += "\n  wrong bytes: " + path;
    } else {
      ++exact;
    }
  }
  EXPECT_GE(static_cast<double>(exact), kWantedShare * static_cast<double>(surviving.size()))
      << exact << " of " << surviving.size() << " surviving files (" << written.size()
      << " written) came back byte-exact at their path:" << missing << "\n"
      << out;
}

// The table of accidents: the format the volume had and what was done to it.
const Accident kAccidents[] = {
    // A disk with 4096-byte sectors: records of 4 KiB, quick-formatted with
    // the same options.
    {"FourKiBSectorsQuickFormattedAgain", NtfsFormat{4096, 4096}, QuickFormat({4096, 4096})},
    // The classic accident: 512-byte sectors, 1 KiB records, same geometry.
    {"QuickFormattedAgain", NtfsFormat{512, 4096}, QuickFormat({512, 4096})},
    // Formatted again with another cluster size: the old records' cluster
    // numbers count 4 KiB clusters, the new boot sector states others.
    {"QuickFormattedWith64KiBClusters", NtfsFormat{512, 4096}, QuickFormat({512, 65536})},
    {"QuickFormattedWith1KiBClusters", NtfsFormat{512, 4096}, QuickFormat({512, 1024})},
    {"QuickFormattedWith512ByteClusters", NtfsFormat{512, 4096}, QuickFormat({512, 512})},
    // Clusters larger than an index block: the blocks' VCNs count 512 bytes.
    {"SixtyFourKiBClustersQuickFormattedWith4KiB", NtfsFormat{512, 65536},
     QuickFormat({512, 4096})},
    // Neither boot sector left: the geometry comes from the records alone.
    {"QuickFormattedAgainThenBothBootSectorsZeroed", NtfsFormat{512, 4096},
     QuickFormatThenNoBootSector({512, 4096})},
    {"FourKiBSectorsQuickFormattedThenBothBootSectorsZeroed", NtfsFormat{4096, 4096},
     QuickFormatThenNoBootSector({4096, 4096})},
};

INSTANTIATE_TEST_SUITE_P(RealVolumes, Accidents, ::testing::ValuesIn(kAccidents),
                         [](const auto& row) { return std::string(row.param.Name); });

// kelvara-cli info makes the records check a scan makes and tells its
// decision: after a format with 64 KiB clusters, the geometry lines give the
// old volume's 4 KiB.
TEST(AccidentInfo, TellsTheClusterSizeTheOldRecordsAgreeOn) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kVolumeMiB, {512, 4096}, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill([&](const fs::path& root) { (void)FillVolume(root); }, why)) << why;
  ASSERT_TRUE(volume->Reformat({512, 65536}, why)) << why;
  std::string out;
  EXPECT_EQ(RunProgram({kCli, "info", volume->Image().string()}, &out), 0) << out;
  EXPECT_NE(out.find("The new file system has 64 KiB clusters, the old records agree with 4 KiB"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nBytesPerCluster=4096\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
