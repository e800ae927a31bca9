// A real accident: a volume formatted with mkntfs, filled through ntfs-3g
// with a folder tree four levels deep, then formatted again with a quick
// format. The scan must find every file whose MFT record survived, under the
// folder path rebuilt from the surviving folder records, with its size, on a
// spinning disk (read-ahead, one queue of reads) as on a solid-state device
// (reads in flight on two queues).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/scan/scan_pipeline.h"
#include "platform/drive_table.h"
#include "platform/volume_source.h"
#include "tests/fixtures/device_sysfs.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::Ntfs3gVolume;
using testing::TempFolder;

constexpr std::uint32_t kImageMib = 128;
constexpr std::uint32_t kClusterBytes = 4096;
constexpr int kFilesPerFolder = 10;
// A fresh format writes the MFT's first records (the system files and the
// reserved ones); ntfs-3g gives new files and folders records from here on.
constexpr std::uint64_t kFirstRecordOfOldFiles = 64;

// What the fill left on the volume, by MFT record number (the inode number
// ntfs-3g reports).
struct Written {
  std::uint64_t Record;
  std::uint64_t ParentRecord;
  std::vector<std::string> Folders;  // from below the root down to its folder
  std::string Name;
  std::uint64_t Size;
};

const std::vector<std::string> kFolderNames = {"Документы", "Café Crème", "Été 2024", "Отчёты",
                                               "Ärger",     "Данные",     "Ñandú",    "Финал"};
const std::vector<std::string> kFileStems = {"résumé", "файл", "naïve", "Übung", "отчёт"};
// From an empty file and small resident ones to a few MiB.
const std::vector<std::uint64_t> kSizes = {0,    1,     17,    600,    1000,
                                           4096, 10000, 65536, 300001, 3u << 20};

std::uint64_t RecordOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

void WriteBytes(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(4096, 'k');
  for (std::uint64_t left = size; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Two folders below each folder down to the fourth level, ten files in the
// root and in every folder.
void FillTree(const fs::path& root, std::vector<Written>& written) {
  int file_number = 0;
  const auto add_files = [&](const fs::path& folder, const std::vector<std::string>& folders) {
    for (int i = 0; i < kFilesPerFolder; ++i, ++file_number) {
      const std::string name =
          kFileStems[static_cast<std::size_t>(file_number) % kFileStems.size()] + " " +
          std::to_string(file_number) + ".dat";
      // Only a few files get the largest size, so the volume does not fill up.
      std::uint64_t size = kSizes[static_cast<std::size_t>(file_number) % kSizes.size()];
      if (size == kSizes.back() && file_number % 40 != 9) {
        size = 123456;
      }
      WriteBytes(folder / name, size);
      written.push_back({RecordOf(folder / name), RecordOf(folder), folders, name, size});
    }
  };
  add_files(root, {});
  std::vector<std::pair<fs::path, std::vector<std::string>>> level = {{root, {}}};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::pair<fs::path, std::vector<std::string>>> next;
    for (const auto& [folder, names] : level) {
      for (int k = 0; k < 2; ++k) {
        const std::string name = kFolderNames[static_cast<std::size_t>(2 * depth + k)];
        fs::create_directory(folder / name);
        std::vector<std::string> below = names;
        below.push_back(name);
        add_files(folder / name, below);
        next.emplace_back(folder / name, below);
      }
    }
    level = std::move(next);
  }
}

TEST(ScanRealVolume, FindsEveryFileWhoseRecordSurvivedAQuickFormat) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir / "ntfs.img", kImageMib, kClusterBytes, why);
  ASSERT_TRUE(volume) << why;
  std::vector<Written> written;
  std::map<std::uint64_t, std::uint64_t> folder_records;  // every folder's record -> its parent's
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        FillTree(root, written);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
          if (entry.is_directory()) {
            folder_records[RecordOf(entry.path())] = RecordOf(entry.path().parent_path());
          }
        }
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  // A file can be expected where its own record and those of all the folders
  // above it lie beyond what the new format wrote.
  const auto survived = [&](const Written& file) {
    if (file.Record < kFirstRecordOfOldFiles) {
      return false;
    }
    for (std::uint64_t folder = file.ParentRecord; folder != 5; folder = folder_records[folder]) {
      if (folder < kFirstRecordOfOldFiles) {
        return false;
      }
    }
    return true;
  };
  for (const bool rotational : {true, false}) {
    const std::string device = rotational ? "sys-rotational" : "sys-solid";
    platform::DriveTable drives;
    drives.Add(platform::MakeFileSource(
        {volume->Image().string(), 0, 0},
        testing::DeviceUnder(volume->Image().parent_path(), dir / device, rotational)));
    engine::ScanSession session;
    session.Drives = &drives;
    ASSERT_EQ(engine::CheckScanStart(session, "C:"), engine::StartCheck::Ready);
    engine::ScanFrontEnd front_end;
    ASSERT_EQ(engine::RunScan(session, front_end), engine::ScanOutcome::Results);

    int expected = 0;
    for (const Written& file : written) {
      if (!survived(file)) {
        continue;
      }
      ++expected;
      std::string section = "C:\\";
      for (const std::string& folder : file.Folders) {
        section += folder + "\\";
      }
      if (file.Folders.empty()) {
        section += ".\\";
      }
      const std::string entry = session.Catalog.ReadString(section, file.Name, "");
      ASSERT_FALSE(entry.empty()) << device << ": " << section << file.Name << " (record "
                                  << file.Record << ")";
      const std::size_t first = entry.find('#');
      const std::size_t second = entry.find('#', first + 1);
      EXPECT_EQ(entry.substr(first + 1, second - first - 1), std::to_string(file.Size))
          << device << ": " << section << file.Name;
    }
    // The old records lie beyond the few the new format writes: all survive.
    EXPECT_EQ(expected, static_cast<int>(written.size()))
        << device << ": " << expected << " of " << written.size() << " files could be expected";
  }
  EXPECT_EQ(written.size(), 310u);
}

}  // namespace
}  // namespace kelvara
