// Deleted, live and new files on real volumes: an NTFS volume filled through
// ntfs-3g, then some of its files deleted (whole folders and single files)
// and later files written over their clusters, without a format; and a
// volume quick-formatted and written to since. kelvara-cli must tell each
// file's life (the CSV's Deleted column) and restore only what is asked.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/state_csv.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::DeletedFromCsv;
using testing::FilesBelow;
using testing::Ntfs3gVolume;
using testing::Random;
using testing::RunProgram;
using testing::StatesFromCsv;
using testing::TempFolder;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// Runs the command-line program on real NTFS images and compares its CSV and restored files with
// what was written. The first test can name each file's fate because path, bytes and deletion all
// follow from one index, so expectations are recomputed rather than stored. Both tests go the same
// way: fill the volume, change it, scan, then restore into a fresh folder and count or compare by
// file name. The order of the volume steps decides which life each file should get.
const std::string kCli = KELVARA_CLI_PATH;

// The restored files by file name (names are unique on these volumes).
std::map<std::string, Bytes> RestoredByName(const fs::path& destination) {
  std::map<std::string, Bytes> restored;
  for (const auto& [path, bytes] : FilesBelow(destination)) {
    // Folders are dropped from the key, so two files with one name would leave a single entry; the
    // size of the map equals the number of restored files only while names stay unique.
    restored[fs::path(path).filename().string()] = bytes;
  }
  return restored;
}

constexpr int kFiles = 1500;
constexpr int kFolders = 30;
constexpr int kDeletedFolders = 6;   // of 50 files each: 300 files
constexpr int kEveryNthDeleted = 4;  // of the other 1 200: 300 more, 40% in all

// The file i: its path and bytes (some small enough to lie in their record).
std::string PathOf(int i) {
  return "Folder " + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".bin";
}
Bytes BytesOf(int i) {
  // The seed is tied to i, so calling this again after a restore gives the bytes to compare with.
  // Every tenth file has 300 bytes, the others 1000 to 30999; file 1 has 1000 + 7919 = 8919. The
  // largest product, 1499 * 7919 = 11870581, fits an int.
  return Random(i % 10 == 0 ? 300 : 1000 + (i * 7919) % 30000, static_cast<std::uint32_t>(i + 1));
}
// Used both to delete and to judge the results, so the two cannot drift apart. File 125 goes with
// folder 5; file 126 is in folder 6 and goes because 126 / 30 = 4 is a multiple of 4; file 36
// stays, as 36 / 30 = 1. In each kept folder 13 of the 50 files go, which makes 300 + 24 * 13 =
// 612 in all.
bool Deleted(int i) {
  return i % kFolders < kDeletedFolders || (i / kFolders) % kEveryNthDeleted == 0;
}

TEST(DeletedFiles, AreMarkedOnAVolumeInUseAndRestoredAlone) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  // Declared after dir, so it is destroyed first, before the folder that holds its image.
  std::optional<Ntfs3gVolume> volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 96, 4096, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(
      [](const fs::path& root) {
        for (int i = 0; i < kFiles; ++i) {
          fs::create_directories((root / PathOf(i)).parent_path());
          WriteFile(root / PathOf(i), BytesOf(i));
        }
      },
      why))
      << why;
  // The user deletes folders and single files, then writes more: the later
  // files take clusters the deleted ones held.
  ASSERT_TRUE(volume->Fill(
      [](const fs::path& root) {
        for (int f = 0; f < kDeletedFolders; ++f) {
          fs::remove_all(root / ("Folder " + std::to_string(f)));
        }
        for (int i = 0; i < kFiles; ++i) {
          // Files of the first six folders went with their folders above.
          if (Deleted(i) && i % kFolders >= kDeletedFolders) {
            fs::remove(root / PathOf(i));
          }
        }
        // Read once, before the first write, so that the four files have equal sizes. Together
        // they take about two thirds of the free space, enough to overwrite some deleted files
        // while others stay whole.
        const std::uintmax_t free = fs::space(root).available;
        for (int n = 0; n < 4; ++n) {
          WriteFile(root / ("later " + std::to_string(n) + ".dat"),
                    Random(static_cast<std::size_t>(free / 6), 5000 + n));
        }
      },
      why))
      << why;

  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", volume->Image().string(), "--format", "csv"}, &scanned), 0)
      << scanned;
  const std::map<std::string, std::string> lives = DeletedFromCsv(scanned);
  const std::map<std::string, std::string> states = StatesFromCsv(scanned);
  std::set<std::string> deleted_names;
  int deleted = 0;
  int marked = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = fs::path(PathOf(i)).filename().string();
    const auto life = lives.find(name);
    if (!Deleted(i)) {
      // A live file must be listed, so a missing one stops the test here, which also keeps the
      // next line from dereferencing end().
      ASSERT_NE(life, lives.end()) << name << " is live and must be listed";
      EXPECT_EQ(life->second, "no") << name << " is live";
      continue;
    }
    ++deleted;
    deleted_names.insert(name);
    // A deleted file missing from the CSV counts as unmarked instead of failing at once; the share
    // below decides.
    marked += life != lives.end() && life->second == "yes" ? 1 : 0;
  }
  // 95% in whole numbers: with 612 deleted files at least 582 must be marked.
  EXPECT_GE(marked * 100, deleted * 95) << marked << " of " << deleted << " deleted files marked";
  for (int n = 0; n < 4; ++n) {
    // at() throws for a name that is not listed, so a missing later file fails the test as well.
    EXPECT_EQ(lives.at("later " + std::to_string(n) + ".dat"), "no");
  }
  EXPECT_NE(scanned.find("Deleted files: "), std::string::npos) << scanned;

  // --deleted-only writes the deleted files and nothing else; those whose
  // bytes the later files took come back other than written, and are the
  // ones flagged damaged.
  const fs::path destination = dir.Path() / "deleted";
  std::string out;
  ASSERT_EQ(RunProgram(
                {kCli, "restore", volume->Image().string(), destination.string(), "--deleted-only"},
                &out),
            0)
      << out;
  const std::map<std::string, Bytes> restored = RestoredByName(destination);
  EXPECT_GE(static_cast<int>(restored.size()) * 100, deleted * 95) << out;
  int damaged = 0;
  for (const auto& [name, bytes] : restored) {
    // Must come before the number is parsed: "later 0.dat" has no digits after its first character
    // and std::stoi would throw.
    ASSERT_TRUE(deleted_names.contains(name)) << name << " is not deleted but was restored";
    // "f126.bin" loses its first letter and std::stoi stops at the dot, giving 126.
    const int i = std::stoi(name.substr(1));
    // Files that come back as written need no further check; the CSV state is looked up for the
    // changed ones alone.
    if (bytes == BytesOf(i)) {
      continue;
    }
    ++damaged;
    const std::string state = states.at(name);
    EXPECT_TRUE(state == "overwritten" || state.starts_with("partly overwritten"))
        << name << " comes back with other bytes but reads " << state;
  }
  std::cout << "[ figures ] deleted " << deleted << ", marked " << marked << ", restored "
            << restored.size() << ", of them damaged " << damaged << "\n";
  // Without a damaged file the state check above would never have run and the test would pass
  // emptily.
  EXPECT_GT(damaged, 0) << "the later files overwrote no deleted file: the test shows nothing";
  EXPECT_NE(out.find("Files left out by --deleted-only: "), std::string::npos) << out;
}

TEST(DeletedFiles, FilesWrittenAfterAFormatAreNewAndRestoredOnlyWhenAsked) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  std::optional<Ntfs3gVolume> volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 32, 4096, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(
      [](const fs::path& root) {
        for (int i = 0; i < 100; ++i) {
          WriteFile(root / ("Old " + std::to_string(i % 5)) / ("old" + std::to_string(i) + ".txt"),
                    Random(2000 + i * 37, static_cast<std::uint32_t>(i + 1)));
        }
      },
      why))
      << why;
  // Has to stand between the two fills: it is what makes the first hundred files old and the next
  // ten new.
  ASSERT_TRUE(volume->Reformat(why)) << why;
  ASSERT_TRUE(volume->Fill(
      [](const fs::path& root) {
        for (int i = 0; i < 10; ++i) {
          WriteFile(root / "Today" / ("new" + std::to_string(i) + ".txt"),
                    Random(3000, static_cast<std::uint32_t>(900 + i)));
        }
      },
      why))
      << why;

  std::string scanned;
  ASSERT_EQ(RunProgram({kCli, "scan", volume->Image().string(), "--format", "csv"}, &scanned), 0)
      << scanned;
  const std::map<std::string, std::string> lives = DeletedFromCsv(scanned);
  int old_listed = 0;
  // Other names in the CSV, with neither prefix, are passed over.
  for (const auto& [name, life] : lives) {
    if (name.starts_with("new")) {
      EXPECT_EQ(life, "new") << name << " was written after the format";
    } else if (name.starts_with("old")) {
      ++old_listed;
      EXPECT_EQ(life, "yes") << name << " is an old file of a formatted volume";
    }
  }
  // The loop above judges only names that are listed, so it would accept a CSV without any new
  // file; this one requires all ten.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(lives.contains("new" + std::to_string(i) + ".txt")) << scanned;
  }
  // At least 91 of the 100 old files must be listed, which leaves room for a few lost to the
  // format and the later writes.
  EXPECT_GT(old_listed, 90) << scanned;

  const auto new_restored = [](const fs::path& destination) {
    int count = 0;
    for (const auto& [name, bytes] : RestoredByName(destination)) {
      count += name.starts_with("new") ? 1 : 0;
    }
    return count;
  };
  std::string out;
  // Each restore gets its own folder, so files from this run cannot be counted in the next.
  const fs::path plain = dir.Path() / "plain";
  ASSERT_EQ(RunProgram({kCli, "restore", volume->Image().string(), plain.string()}, &out), 0)
      << out;
  EXPECT_EQ(new_restored(plain), 0) << out;
  EXPECT_NE(out.find("Files left out as written after the format: 10"), std::string::npos) << out;
  // With no new file among them, as checked above, these are the old files.
  EXPECT_GT(RestoredByName(plain).size(), 90U) << out;

  const fs::path with_new = dir.Path() / "with new";
  ASSERT_EQ(
      RunProgram({kCli, "restore", volume->Image().string(), with_new.string(), "--include-new"},
                 &out),
      0)
      << out;
  EXPECT_EQ(new_restored(with_new), 10) << out;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
