// A volume used after a quick format: new files took the record numbers of
// old folders, but the index blocks of those folders' parent survive in the
// data area. The folders come back under their names, not as "Folder N".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::Ntfs3gVolume;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;
constexpr std::uint32_t kVolumeMiB = 32;
// Enough children with long names that their parent's index needs index
// blocks: a 1 KiB record holds the entries of a few only.
constexpr int kChildren = 12;

std::uint64_t RecordOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ChildName(int i) {
  return "Child folder number " + std::to_string(100 + i);
}

// Writes count small (resident) new files into the root of the volume used
// after its format; the records they took.
std::set<std::uint64_t> WriteNewFiles(const Ntfs3gVolume& volume, int count, std::string& why) {
  std::set<std::uint64_t> records;
  if (!volume.Fill(
          [&](const fs::path& root) {
            for (int i = 0; i < count; ++i) {
              Write(root / ("new " + std::to_string(i) + ".txt"), "new");
              records.insert(RecordOf(root / ("new " + std::to_string(i) + ".txt")));
            }
          },
          why)) {
    records.clear();
  }
  return records;
}

// Restores the whole volume with kelvara-cli: every file written comes back
// under its path with its bytes, and no folder is named "Folder N".
void ExpectRestoredUnderTheirPaths(const Ntfs3gVolume& volume, const fs::path& destination,
                                   const std::map<std::string, Bytes>& written) {
  std::string out;
  const int status =
      RunProgram({kCli, "restore", volume.Image().string(), destination.string()}, &out);
  EXPECT_EQ(status, 0) << out;
  const std::map<std::string, Bytes> restored = FilesBelow(destination);
  int missing = 0;
  for (const auto& [path, bytes] : written) {
    const auto it = restored.find(path);
    if (it == restored.end()) {
      ADD_FAILURE() << "not restored under its path: " << path;
      ++missing;
      continue;
    }
    EXPECT_EQ(it->second, bytes) << path;
  }
  for (const auto& [path, bytes] : restored) {
    EXPECT_EQ(path.find("Folder "), std::string::npos) << path;
  }
  EXPECT_EQ(missing, 0) << out;
}

TEST(IndexNamesOnARealVolume, FoldersWhoseRecordsNewFilesTookComeBackUnderTheirNames) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kVolumeMiB, 4096, why);
  ASSERT_TRUE(volume) << why;

  // ntfs-3g gives a new record the lowest free number at each mount. The
  // children must hold low numbers and their parent a higher one: holders
  // take the low numbers first, the parent comes after them, the holders go,
  // and the children then take their numbers (their files the next ones).
  std::set<std::uint64_t> child_records;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (int i = 0; i < 2 * kChildren; ++i) {
          Write(root / ("holder " + std::to_string(i)), "x");
        }
        fs::create_directory(root / "Parent");
      },
      why))
      << why;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (int i = 0; i < 2 * kChildren; ++i) {
          fs::remove(root / ("holder " + std::to_string(i)));
        }
      },
      why))
      << why;
  std::map<std::string, Bytes> written;
  std::uint64_t parent_record = 0;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (int i = 0; i < kChildren; ++i) {
          fs::create_directory(root / "Parent" / ChildName(i));
          child_records.insert(RecordOf(root / "Parent" / ChildName(i)));
        }
        for (int i = 0; i < kChildren; ++i) {
          const std::string relative =
              "Parent/" + ChildName(i) + "/inside " + std::to_string(i) + ".txt";
          const std::string text = "the file kept in child " + std::to_string(i);
          Write(root / relative, text);
          written[relative] = Bytes(text.begin(), text.end());
        }
        parent_record = RecordOf(root / "Parent");
      },
      why))
      << why;
  ASSERT_LT(*child_records.rbegin(), parent_record) << "the children did not get low numbers";

  ASSERT_TRUE(volume->Reformat(why)) << why;
  // The volume used after the format: small (resident) new files, one per
  // child, take the lowest free numbers, the children's.
  const std::set<std::uint64_t> new_records = WriteNewFiles(*volume, kChildren, why);
  ASSERT_FALSE(new_records.empty()) << why;
  ASSERT_EQ(new_records, child_records) << "the new files did not take the children's records";
  ExpectRestoredUnderTheirPaths(*volume, dir.Path() / "restored", written);
}

// The folders were made first and took the first records (7 top folders, 30
// subfolders); the 30 new files written after the format take the records of
// every top folder and most subfolders. No surviving folder record points at
// the index blocks that name them (the old root's record is today's root),
// but the blocks stand in the data area: the whole volume is searched.
constexpr std::uint32_t kSearchVolumeMiB = 256;
constexpr int kTopFolders = 7;
constexpr int kSubFolders = 30;
constexpr int kFilesPerFolder = 8;
// Enough root entries that the old root's index spans several blocks: the
// format rewrites only its first (the new root's block takes its place).
constexpr int kRootFiles = 120;

std::string TopName(int t) {
  return "Top folder " + std::to_string(t);
}

TEST(IndexNamesOnARealVolume, FoldersNamedFromIndexBlocksNoSurvivingRecordPointsAt) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kSearchVolumeMiB, 4096, why);
  ASSERT_TRUE(volume) << why;

  std::map<std::string, Bytes> written;
  std::set<std::uint64_t> top_records;
  const auto write = [&](const fs::path& root, const std::string& relative,
                         const std::string& text) {
    Write(root / relative, text);
    written[relative] = Bytes(text.begin(), text.end());
  };
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (int t = 1; t <= kTopFolders; ++t) {
          fs::create_directory(root / TopName(t));
          top_records.insert(RecordOf(root / TopName(t)));
        }
        // The first index block written lies in the first free cluster, which
        // the new root's index takes again when the new files outgrow its
        // first block: Early's. Its files go again (the index block stays),
        // so that the subfolders take the next records.
        fs::create_directory(root / "Early");
        for (int i = 0; i < kFilesPerFolder * 2; ++i) {
          Write(root / "Early" / ("early " + std::to_string(i)), "early");
        }
      },
      why))
      << why;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (int i = 0; i < kFilesPerFolder * 2; ++i) {
          fs::remove(root / "Early" / ("early " + std::to_string(i)));
        }
      },
      why))
      << why;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        std::vector<std::string> folders;
        for (int s = 1; s <= kSubFolders; ++s) {
          const std::string sub = TopName((s - 1) / 5 + 1) + "/Sub " + std::to_string(s);
          fs::create_directory(root / sub);
          folders.push_back(sub);
        }
        for (int i = 0; i < kRootFiles; ++i) {
          write(root, "root file " + std::to_string(i) + ".txt", "root " + std::to_string(i));
        }
        for (int t = 1; t <= kTopFolders; ++t) {
          folders.push_back(TopName(t));
        }
        for (const std::string& folder : folders) {
          for (int i = 0; i < kFilesPerFolder; ++i) {
            write(root, folder + "/file " + std::to_string(i) + ".txt",
                  "kept in " + folder + ", file " + std::to_string(i));
          }
        }
      },
      why))
      << why;

  ASSERT_TRUE(volume->Reformat(why)) << why;
  const std::set<std::uint64_t> new_records = WriteNewFiles(*volume, kSubFolders, why);
  ASSERT_FALSE(new_records.empty()) << why;
  ASSERT_TRUE(
      std::includes(new_records.begin(), new_records.end(), top_records.begin(), top_records.end()))
      << "the new files did not take the top folders' records";
  ExpectRestoredUnderTheirPaths(*volume, dir.Path() / "restored", written);
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
