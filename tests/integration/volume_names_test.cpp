// Real volumes whose files must come back once each and under their own
// names: names in one folder that differ only in letter case (POSIX names,
// as ntfs-3g and Linux write them), and a volume of 2 MiB clusters formatted
// again with 4 KiB ones, whose MFT mirror holds a whole cluster of copies of
// the MFT's records.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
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
using testing::NtfsFormat;
using testing::Random;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

const std::string kCli = KELVARA_CLI_PATH;

// Writes each file below root and keeps its bytes by its relative path.
void WriteAll(const fs::path& root, const std::map<std::string, Bytes>& files) {
  for (const auto& [path, bytes] : files) {
    testing::WriteFile(root / path, bytes);
  }
}

// Restores the whole volume and expects exactly the files written, each
// byte-exact under its own path (no "name (2).ext" beside it).
void ExpectRestoredOnceEach(const fs::path& image, const fs::path& destination,
                            const std::map<std::string, Bytes>& written, std::string& out) {
  const int status = RunProgram({kCli, "restore", image.string(), destination.string()}, &out);
  EXPECT_EQ(status, 0) << out;
  const std::map<std::string, Bytes> restored = FilesBelow(destination);
  EXPECT_EQ(restored.size(), written.size()) << out;
  for (const auto& [path, bytes] : written) {
    const auto it = restored.find(path);
    if (it == restored.end()) {
      ADD_FAILURE() << "not restored under its own name: " << path;
      continue;
    }
    EXPECT_EQ(it->second, bytes) << path;
  }
  for (const auto& [path, bytes] : restored) {
    EXPECT_EQ(path.find(" (2)"), std::string::npos) << path;
  }
  EXPECT_EQ(out.find("Files renamed"), std::string::npos) << out;
}

TEST(VolumeNames, NamesThatDifferOnlyInLetterCaseComeBackAsTwoFilesUnderTheirNames) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 16, 4096, why);
  ASSERT_TRUE(volume) << why;
  std::map<std::string, Bytes> written;
  const std::vector<std::string> stems = {"xt_CONNMARK", "xt_DSCP", "xt_MARK", "xt_TCPMSS"};
  std::uint32_t seed = 1;
  for (const std::string& stem : stems) {
    std::string lower = stem;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // One of each pair small enough to stay in its record, one with runs.
    written["include/netfilter/" + stem + ".h"] = Random(300, seed++);
    written["include/netfilter/" + lower + ".h"] = Random(9000, seed++);
  }
  written["include/netfilter/README"] = Random(50, seed++);
  // Folders too: one whose name differs from another's in letter case alone,
  // holding a file of the same name.
  written["include/Netfilter/README"] = Random(60, seed++);
  written["include/Netfilter/xt_MARK.h"] = Random(5000, seed++);
  ASSERT_TRUE(volume->Fill([&](const fs::path& root) { WriteAll(root, written); }, why)) << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  std::string csv;
  ASSERT_EQ(RunProgram({kCli, "scan", volume->Image().string(), "--format", "csv"}, &csv), 0)
      << csv;
  for (const auto& [path, bytes] : written) {
    const std::string name = fs::path(path).filename().string();
    EXPECT_NE(csv.find(name), std::string::npos) << name << "\n" << csv;
  }
  EXPECT_EQ(csv.find(" (2)"), std::string::npos) << csv;
  // Every folder re-created counts: include, netfilter and Netfilter.
  EXPECT_NE(csv.find("Found " + std::to_string(written.size()) + " files in 3 folders."),
            std::string::npos)
      << csv;
  std::string out;
  ExpectRestoredOnceEach(volume->Image(), dir.Path() / "restored", written, out);
}

TEST(VolumeNames, TwoMiBClustersFormattedWithFourKiBListEachFileOnceAndRestoreItWhole) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  constexpr std::uint32_t kTwoMiB = 2u << 20;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 96, kTwoMiB, why);
  ASSERT_TRUE(volume) << why;
  std::map<std::string, Bytes> written;
  constexpr int kFiles = 24;
  for (int i = 0; i < kFiles; ++i) {
    // Files in a folder two levels down (its parent holds no file), some in
    // their records, some with runs of a cluster or more.
    const std::size_t size = i % 3 == 0 ? 200 : (i % 3 == 1 ? 20000 : 2500000);
    written["Projects/Old/file " + std::to_string(i) + ".bin"] =
        Random(size, static_cast<std::uint32_t>(i + 7));
  }
  written["top.txt"] = Random(700, 99);
  ASSERT_TRUE(volume->Fill([&](const fs::path& root) { WriteAll(root, written); }, why)) << why;
  ASSERT_TRUE(volume->Reformat(NtfsFormat{512, 4096}, why)) << why;

  std::string scan;
  ASSERT_EQ(RunProgram({kCli, "scan", volume->Image().string()}, &scan), 0) << scan;
  // Each file once; the folders re-created: the root, Projects and Old.
  EXPECT_NE(scan.find("Found " + std::to_string(written.size()) + " files in 3 folders."),
            std::string::npos)
      << scan;
  // The cluster size used is the old volume's, and the line says so.
  EXPECT_EQ(scan.find("Clusters of 4 KiB from the boot sector"), std::string::npos) << scan;
  EXPECT_NE(scan.find("restored with 2 MiB"), std::string::npos) << scan;
  std::string out;
  ExpectRestoredOnceEach(volume->Image(), dir.Path() / "restored", written, out);
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
