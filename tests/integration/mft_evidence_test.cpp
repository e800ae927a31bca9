// Step 1 closed by the evidence of the records at the MFT cluster, against
// the search of the whole volume, on real quick-formatted volumes and on an
// MFT in many runs: the search that ends early must list the same files, and
// on a spinning disk it must read a small part of the volume.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/scan_pipeline.h"
#include "platform/drive_table.h"
#include "platform/volume_source.h"
#include "recovery/catalog_export.h"
#include "testkit/synthetic_volume.h"
#include "tests/fixtures/counting_source.h"
#include "tests/fixtures/device_sysfs.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/repartitioned_disk.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::CountingSource;
using testing::Ntfs3gVolume;
using testing::NtfsFormat;
using testing::Random;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kVolumeMiB = 96;

struct Listing {
  std::set<std::string> Files;  // "C:\Folder\name#size"
  std::string ClosedBy;
  std::string LeftOpen;  // the log line that says why the records did not close the search
  std::uint64_t BytesRead = 0;
};

// Keeps the log line that tells why the evidence left the search open.
class EvidenceLog final : public engine::ScanFrontEnd {
 public:
  void Log(std::string_view line) override {
    if (line.starts_with("The records at the MFT cluster") || line.starts_with("No record at")) {
      LeftOpen = std::string(line);
    }
  }
  std::string LeftOpen;
};

// Scans the volume with the search given; sysfs says whether its device spins.
Listing Scan(const platform::SourceLocation& volume, engine::MFTSearch search,
             const platform::SysfsRoot& sysfs) {
  auto source = std::make_shared<CountingSource>(platform::MakeFileSource(volume, sysfs));
  platform::DriveTable drives;
  (void)drives.Add(source);
  engine::ScanSession session;
  session.Drives = &drives;
  session.Search = search;
  Listing listing;
  if (engine::CheckScanStart(session, "C:") != engine::StartCheck::Ready) {
    ADD_FAILURE() << volume.Path << ": the boot sector probe failed";
    return listing;
  }
  EvidenceLog front_end;
  (void)engine::RunScan(session, front_end);
  listing.LeftOpen = front_end.LeftOpen;
  for (const recovery::FoundFile& file : recovery::FoundFiles(session.Catalog)) {
    listing.Files.insert(file.Section + file.Name + "#" + std::to_string(file.Size));
  }
  listing.ClosedBy = session.SearchClosedBy;
  listing.BytesRead = source->Bytes();
  return listing;
}

Listing Scan(const fs::path& image, engine::MFTSearch search, const platform::SysfsRoot& sysfs) {
  return Scan(platform::SourceLocation{image.string(), 0, 0}, search, sysfs);
}

// Folders of files of several sizes, a few levels deep.
void FillFolders(const fs::path& root, const std::string& prefix, int folders, int files) {
  std::uint32_t seed = 1;
  for (int folder = 0; folder < folders; ++folder) {
    const fs::path top = root / (prefix + std::to_string(folder));
    fs::create_directories(top / "inner" / "deeper");
    for (int i = 0; i < files; ++i) {
      const fs::path at = i % 4 == 0 ? top / "inner" / "deeper" : top;
      testing::WriteFile(at / ("file " + std::to_string(i) + ".bin"),
                         Random(static_cast<std::size_t>((i * 977) % 9000), seed++));
    }
  }
}

// One volume as the tests build it: its format, what is written to it, how
// it is formatted again and what is written after that.
struct EvidenceCase {
  const char* Name;
  NtfsFormat Before;
  NtfsFormat After;
  std::function<void(const fs::path&)> Fill;
  std::function<void(const fs::path&)> FillAfterFormat;  // nothing when unset
};

void Usual(const fs::path& root) {
  FillFolders(root, "Folder ", 12, 40);
}

// A top-level folder whose records lie far behind the rest: 3 000 records
// taken and given back in between.
void FarTopFolder(const fs::path& root) {
  FillFolders(root, "Near ", 4, 20);
  const fs::path filler = root / "Filler";
  fs::create_directories(filler);
  for (int i = 0; i < 3000; ++i) {
    testing::WriteFile(filler / std::to_string(i), "");
  }
  fs::remove_all(filler);
  FillFolders(root, "Far ", 2, 30);
}

void NewFiles(const fs::path& root) {
  FillFolders(root, "New ", 2, 10);
}

const EvidenceCase kCases[] = {
    {"QuickFormattedAgain", {512, 4096}, {512, 4096}, Usual, nullptr},
    {"FourKiBRecords", {4096, 4096}, {4096, 4096}, Usual, nullptr},
    {"OneKiBClusters", {512, 1024}, {512, 1024}, Usual, nullptr},
    {"SixtyFourKiBClusters", {512, 65536}, {512, 65536}, Usual, nullptr},
    {"FormattedWith64KiBClusters", {512, 4096}, {512, 65536}, Usual, nullptr},
    {"FormattedWith512ByteClusters", {512, 4096}, {512, 512}, Usual, nullptr},
    {"UsedAfterTheFormat", {512, 4096}, {512, 4096}, Usual, NewFiles},
    {"TopFolderFarFromTheRest", {512, 4096}, {512, 4096}, FarTopFolder, nullptr},
};

class EvidenceAgainstFullSearch : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(EvidenceAgainstFullSearch, ListsTheSameFiles) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  const EvidenceCase& row = GetParam();
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kVolumeMiB, row.Before, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(row.Fill, why)) << why;
  ASSERT_TRUE(volume->Reformat(row.After, why)) << why;
  if (row.FillAfterFormat) {
    ASSERT_TRUE(volume->Fill(row.FillAfterFormat, why)) << why;
  }
  const platform::SysfsRoot sysfs;
  const Listing full = Scan(volume->Image(), engine::MFTSearch::Full, sysfs);
  const Listing evidence = Scan(volume->Image(), engine::MFTSearch::Evidence, sysfs);
  EXPECT_TRUE(full.ClosedBy.empty());
  ASSERT_FALSE(full.Files.empty());
  EXPECT_EQ(evidence.Files, full.Files)
      << (evidence.ClosedBy.empty() ? evidence.LeftOpen : evidence.ClosedBy);
}

INSTANTIATE_TEST_SUITE_P(RealVolumes, EvidenceAgainstFullSearch, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The accident on a spinning disk: a quick-formatted volume whose MFT lies in
// one run. Its records close the search after a small part of the volume, and
// every file is found; on a solid-state device the whole volume is searched.
TEST(EvidenceOnASpinningDisk, ReadsATenthOfTheVolumeAndFindsEveryFile) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  constexpr std::uint32_t kMiB = 256;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kMiB, {512, 4096}, why);
  ASSERT_TRUE(volume) << why;
  int written = 0;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        FillFolders(root, "Folder ", 25, 80);
        written = 25 * 80;
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  const fs::path image = volume->Image();
  const Listing spinning = Scan(image, engine::MFTSearch::ByDevice,
                                testing::DeviceUnder(dir.Path(), dir / "sys-hdd", true));
  const Listing solid = Scan(image, engine::MFTSearch::ByDevice,
                             testing::DeviceUnder(dir.Path(), dir / "sys-ssd", false));
  EXPECT_FALSE(spinning.ClosedBy.empty());
  EXPECT_NE(spinning.ClosedBy.find("1 run of the MFT"), std::string::npos) << spinning.ClosedBy;
  EXPECT_LE(spinning.BytesRead * 10, std::uint64_t{kMiB} << 20)
      << spinning.BytesRead << " bytes read of " << kMiB << " MiB";
  EXPECT_EQ(spinning.Files.size(), static_cast<std::size_t>(written));
  EXPECT_TRUE(solid.ClosedBy.empty()) << solid.ClosedBy;
  EXPECT_EQ(spinning.Files, solid.Files);
}

// An MFT in many runs across the volume: whatever its records at the MFT
// cluster say, every file is found.
TEST(EvidenceOnAFragmentedMFT, FindsEveryFile) {
  for (const std::int32_t runs : {4, 10}) {
    TempFolder dir;
    bench::SyntheticVolumeSpec spec;
    spec.VolumeBytes = std::int64_t{512} << 20;
    spec.Folders = 60;
    spec.Files = 3000;
    spec.Extents = runs;
    spec.Dense = false;
    bench::SyntheticVolume made;
    std::string why;
    const fs::path image = dir.Path() / "fragmented.img";
    ASSERT_TRUE(bench::WriteSyntheticVolume(image, spec, made, why)) << why;
    const platform::SysfsRoot sysfs;
    const Listing full = Scan(image, engine::MFTSearch::Full, sysfs);
    const Listing evidence = Scan(image, engine::MFTSearch::Evidence, sysfs);
    EXPECT_EQ(full.Files.size(), bench::SyntheticFiles(spec).size()) << runs << " runs";
    EXPECT_EQ(evidence.Files, full.Files)
        << runs << " runs: " << (evidence.ClosedBy.empty() ? evidence.LeftOpen : evidence.ClosedBy);
  }
}

// A quick-formatted volume whose old MFT went on in a second run: the second
// half of its records moved far behind, the clusters they leave holding
// another file's bytes, as when the MFT grew once the space behind it was
// taken. The top folders created last lie wholly in the second run, so that
// nothing in the first refers to them; the search must not end at the first.
TEST(EvidenceOnAFragmentedMFT, ATopFolderInTheSecondRunIsFound) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kVolumeMiB, {512, 4096}, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(FarTopFolder, why)) << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;
  const platform::SysfsRoot sysfs;
  const Listing one_run = Scan(volume->Image(), engine::MFTSearch::Full, sysfs);

  Bytes image = testing::ReadAll(volume->Image());
  ASSERT_GT(image.size(), std::size_t{0x38});
  std::uint64_t mft = 0;
  for (int i = 0; i < 8; ++i) {
    mft |= std::uint64_t{image[0x30 + i]} << (8 * i);
  }
  mft *= 4096;
  constexpr std::size_t kRecord = 1024;
  // The run's slots up to its last record (today's format leaves a few empty).
  std::size_t slots = 0;
  for (std::size_t slot = 0, gap = 0; gap < 64 && mft + (slot + 1) * kRecord <= image.size();
       ++slot) {
    const auto at = image.begin() + static_cast<std::ptrdiff_t>(mft + slot * kRecord);
    if (std::equal(at, at + 4, "FILE")) {
      slots = slot + 1;
      gap = 0;
    } else {
      ++gap;
    }
  }
  ASSERT_GT(slots, 3000u);
  const std::size_t split = slots / 2 / 4 * 4;  // on a cluster
  const std::size_t moved = (slots - split) * kRecord;
  const std::size_t far = std::size_t{80} << 20;
  ASSERT_LE(far + moved, image.size());
  const auto from = image.begin() + static_cast<std::ptrdiff_t>(mft + split * kRecord);
  std::copy(from, from + static_cast<std::ptrdiff_t>(moved),
            image.begin() + static_cast<std::ptrdiff_t>(far));
  const Bytes other = Random(moved, 7);
  std::copy(other.begin(), other.end(), from);
  testing::WriteFile(volume->Image(), image);

  const Listing full = Scan(volume->Image(), engine::MFTSearch::Full, sysfs);
  const Listing evidence = Scan(volume->Image(), engine::MFTSearch::Evidence, sysfs);
  EXPECT_EQ(full.Files, one_run.Files);
  EXPECT_EQ(evidence.Files, full.Files)
      << (evidence.ClosedBy.empty() ? evidence.LeftOpen : evidence.ClosedBy);
  EXPECT_TRUE(evidence.ClosedBy.empty()) << evidence.ClosedBy;
}

#ifdef KELVARA_CLI_PATH
// kelvara-cli --full-search searches the whole volume whatever the device:
// it never says the records closed the search, and it lists what the search
// closed by evidence lists.
TEST(EvidenceFromTheCommandLine, FullSearchSearchesTheWholeVolume) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kVolumeMiB, {512, 4096}, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(Usual, why)) << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;
  const std::string cli = KELVARA_CLI_PATH;
  std::string out;
  ASSERT_EQ(testing::RunProgram(
                {cli, "scan", volume->Image().string(), "--format", "csv", "--full-search"}, &out),
            0)
      << out;
  EXPECT_EQ(out.find("records referenced were found"), std::string::npos) << out;
  const Listing evidence =
      Scan(volume->Image(), engine::MFTSearch::Evidence, platform::SysfsRoot{});
  EXPECT_FALSE(evidence.ClosedBy.empty()) << evidence.LeftOpen;
  for (const std::string& file : evidence.Files) {
    const std::string name =
        file.substr(file.rfind('\\') + 1, file.rfind('#') - file.rfind('\\') - 1);
    EXPECT_NE(out.find(name), std::string::npos) << name;
  }
}
#endif

// A disk partitioned anew over the old volume: the old volume, found at
// 1 MiB of the disk, lists the same files either way.
TEST(EvidenceOnARepartitionedDisk, ListsWhatTheWholeSearchLists) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  if (!testing::FindProgram("sfdisk")) {
    GTEST_SKIP() << "sfdisk is not installed (Debian package fdisk)";
  }
  TempFolder dir;
  std::string why;
  auto old_volume = Ntfs3gVolume::Format(dir.Path() / "old.img", testing::kOldVolumeMiB, 4096, why);
  ASSERT_TRUE(old_volume) << why;
  ASSERT_TRUE(old_volume->Fill([](const fs::path& root) { FillFolders(root, "Old ", 5, 20); }, why))
      << why;
  const fs::path disk = dir.Path() / "disk.img";
  ASSERT_TRUE(testing::RepartitionedDisk(disk, old_volume->Image(), dir.Path() / "new.img", why))
      << why;
  const platform::SourceLocation lost{disk.string(), testing::kDiskMiB,
                                      std::uint64_t{testing::kOldVolumeMiB} * testing::kDiskMiB};
  const platform::SysfsRoot sysfs;
  const Listing full = Scan(lost, engine::MFTSearch::Full, sysfs);
  const Listing evidence = Scan(lost, engine::MFTSearch::Evidence, sysfs);
  EXPECT_EQ(full.Files.size(), 100u);
  EXPECT_EQ(evidence.Files, full.Files)
      << (evidence.ClosedBy.empty() ? evidence.LeftOpen : evidence.ClosedBy);
}

}  // namespace
}  // namespace kelvara
