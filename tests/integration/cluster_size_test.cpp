// kelvara-cli on real volumes of every common cluster size: each is formatted
// with mkntfs, filled through ntfs-3g, quick-formatted again, and every file
// must come back identical at its path. Clusters smaller than an MFT record
// (512 bytes) split every record over two clusters.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::Ntfs3gVolume;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using FileMap = std::map<std::string, Bytes>;

const std::string kCli = KELVARA_CLI_PATH;

// A file that cannot be opened yields an empty vector rather than an error, so the test checks
// that a restored file exists before it compares bytes.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the low eight bits of each generator output. The same seed and size give the same bytes,
// and different seeds keep one file's contents from passing for another's.
Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

struct ClusterCase {
  std::uint32_t ClusterBytes;
  std::uint32_t ImageMib;
};

class ClusterSize : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(ClusterSize, EveryFileComesBackIdentical) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", GetParam().ImageMib,
                                     GetParam().ClusterBytes, why);
  ASSERT_TRUE(volume) << why;

  FileMap written;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        // Parent folders come first because an ofstream does not create them. The stream is a
        // temporary, so the file is closed before the next one is written.
        auto put = [&](const std::string& relative, const Bytes& bytes) {
          fs::create_directories((root / relative).parent_path());
          std::ofstream(root / relative, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
          written[relative] = bytes;
        };
        put("top.txt", Bytes(100, 'x'));
        put("Docs/small.txt", Bytes(400, 's'));  // stays inside its record
        put("Docs/Deep/er/data.bin", Random(70000, 1));
        // Enough files that the MFT grows past its first clusters.
        for (int i = 0; i < 40; ++i) {
          // Sizes run from 1500 bytes to 2943 (1500 + 37 * 39), with seeds 10 to 49, clear of the
          // 1 and 4 used for the other random files.
          put("Many/file" + std::to_string(i) + ".bin",
              Random(1500 + 37 * static_cast<std::size_t>(i), 10 + static_cast<std::uint32_t>(i)));
        }
        // 614403 bytes: with 4096-byte clusters that is 150 full ones and 3 bytes in the last, so
        // a restore that kept the whole last cluster would fail the comparison.
        put("Media/big.bin", Random(600 * 1024 + 3, 4));
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", volume->Image().string(), destination.string()}, &out), 0)
      << out;
  std::size_t found = 0;
  for (const auto& [path, bytes] : written) {
    const fs::path restored = destination / path;
    if (!fs::exists(restored)) {
      // Not fatal, so one run names every missing file.
      ADD_FAILURE() << path << " was not restored\n" << out;
      continue;
    }
    ++found;
    // Comparing inside EXPECT_TRUE makes a mismatch print the path instead of the bytes.
    EXPECT_TRUE(ReadAll(restored) == bytes) << path;
  }
  EXPECT_EQ(found, written.size());
}

// The cluster size becomes the test's name, so each may appear only once. At 65536 bytes, 32 MiB
// gives 512 clusters, where 8 MiB would give 128.
INSTANTIATE_TEST_SUITE_P(Mkntfs, ClusterSize,
                         ::testing::Values(ClusterCase{512, 8}, ClusterCase{1024, 8},
                                           ClusterCase{2048, 8}, ClusterCase{4096, 8},
                                           ClusterCase{65536, 32}),
                         [](const auto& row) { return std::to_string(row.param.ClusterBytes); });

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
