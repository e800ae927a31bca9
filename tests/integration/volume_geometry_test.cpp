// kelvara-cli and the volume's geometry: real volumes of every common cluster
// size (formatted with mkntfs, filled through ntfs-3g, quick-formatted again)
// give back every file identical at its path, where clusters smaller than an
// MFT record (512 bytes) split every record over two clusters; a geometry
// that cannot be is refused with its reason; an image shorter than its boot
// sector states is scanned to its end, and the user is told.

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
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::Ntfs3gVolume;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using testing::Random;
using testing::ReadAll;
using FileMap = std::map<std::string, Bytes>;

const std::string kCli = KELVARA_CLI_PATH;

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
          put("Many/file" + std::to_string(i) + ".bin",
              Random(1500 + 37 * static_cast<std::size_t>(i), 10 + static_cast<std::uint32_t>(i)));
        }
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
      ADD_FAILURE() << path << " was not restored\n" << out;
      continue;
    }
    ++found;
    EXPECT_TRUE(ReadAll(restored) == bytes) << path;
  }
  EXPECT_EQ(found, written.size());
}

INSTANTIATE_TEST_SUITE_P(Mkntfs, ClusterSize,
                         ::testing::Values(ClusterCase{512, 8}, ClusterCase{1024, 8},
                                           ClusterCase{2048, 8}, ClusterCase{4096, 8},
                                           ClusterCase{65536, 32}),
                         [](const auto& row) { return std::to_string(row.param.ClusterBytes); });

struct GeometryCase {
  const char* Name;
  testing::NtfsImageBuilder Boot;
  const char* Says;
};

class ImpossibleGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Refused at once with the reason, before step 1 samples anything.
TEST_P(ImpossibleGeometry, IsRefusedWithItsReason) {
  TempFolder dir;
  const fs::path image = dir.Path() / "odd.img";
  testing::WriteFile(image, GetParam().Boot.Build());
  std::string out;
  EXPECT_EQ(RunProgram({kCli, "scan", image.string()}, &out), 1) << out;
  EXPECT_NE(out.find(GetParam().Says), std::string::npos) << out;
  EXPECT_EQ(out.find("1. Scan drive"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({kCli, "info", image.string()}, &out), 1) << out;
  EXPECT_NE(out.find(GetParam().Says), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ImpossibleGeometry,
    ::testing::Values(
        GeometryCase{"BytesPerSector65023", testing::NtfsImageBuilder().BytesPerSector(65023),
                     "65023 bytes per sector; NTFS sectors are a power of two from 256 to 4096"},
        GeometryCase{"MftAtTwoToThe31",
                     testing::NtfsImageBuilder().TotalSectors(20000).MftCluster(0x80000000),
                     "MFT cluster 2147483648 lies past the volume's last cluster (2500 clusters)"}),
    [](const auto& row) { return std::string(row.param.Name); });

// An image shorter than its boot sector states is scanned up to its end, and
// the user is told.
TEST(CommandLine, AVolumeLargerThanItsImageIsCutAndSaysSo) {
  TempFolder dir;
  const fs::path image = dir.Path() / "short.img";
  testing::WriteFile(image,
                     testing::NtfsImageBuilder().TotalSectors(std::uint64_t{1} << 40).Build());
  std::string out;
  EXPECT_EQ(RunProgram({kCli, "scan", image.string()}, &out), 1) << out;
  EXPECT_NE(out.find("The boot sector states 1099511627776 sectors, but the source holds only"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
