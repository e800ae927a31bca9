// Accidents that leave the old volume's geometry unsaid, on the demo volume:
// another file system over it (only the backup boot sector in the last
// sector still describes it), a new NTFS with another cluster size, an MFT
// that was overwritten, and records no cluster size agrees with. Every file
// listed is restored byte-exact, or nothing is listed and the user is told why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "engine/scan/boot_sector.h"
#include "engine/scan/scan_pipeline.h"
#include "recovery/catalog_export.h"
#include "recovery/restore_commands.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::recovery {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::MemorySource;

constexpr std::uint64_t kClusterBytes = 4096;  // the demo volume's own clusters
constexpr std::uint64_t kRecordBytes = 1024;
// This byte sits at the same offset in the NTFS, FAT and exFAT-era boot sector layouts that share
// the BIOS parameter block. Times 512 it gives the cluster size: 8 means 4 KiB, 128 means 64 KiB.
constexpr std::size_t kSectorsPerClusterAt = 0x0D;

// Writes eight bytes, lowest first, as NTFS stores its numbers on disk. Nothing checks the range,
// so at + 8 must not pass the end of the image.
void PutU64(Bytes& image, std::uint64_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    image[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Writes neither a terminator nor padding, so callers bring the spaces themselves: "EXFAT   " and
// "FAT32   " are spelled out to fill their eight-byte fields.
void PutText(Bytes& image, std::uint64_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

void ZeroBytes(Bytes& image, std::uint64_t at, std::uint64_t count) {
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
}

// The first sector as a new file system leaves it: what mkfs.exfat and
// mkfs.vfat write where NTFS kept its boot sector.
void NewExfat(Bytes& image, const demo::DemoLayout&) {
  // Clearing the whole sector first removes the old NTFS name and counts. After that only bytes 3
  // to 10 are non-zero, and the volume's last sector is left as it was.
  ZeroBytes(image, 0, 512);
  PutText(image, 3, "EXFAT   ");
}

void NewFat32(Bytes& image, const demo::DemoLayout&) {
  ZeroBytes(image, 0, 512);
  PutText(image, 3, "mkfs.fat");
  image[0x0B] = 0x00;  // 512 bytes per sector, 8 per cluster: fields an NTFS probe would take
  image[0x0C] = 0x02;
  image[kSectorsPerClusterAt] = 8;
  // Read as NTFS, these two values would claim a volume of 2 sectors with its MFT at cluster 6.
  PutU64(image, 0x28, 2);  // FAT32's own fields where NTFS keeps its counts
  PutU64(image, 0x30, 6);
  PutText(image, 82, "FAT32   ");
}

// A new NTFS boot sector over the old volume with another cluster size.
void NewNtfs(Bytes& image, const demo::DemoLayout& layout, std::uint8_t sectors_per_cluster) {
  // Only the cluster size and the MFT's cluster number change; every other field of the old boot
  // sector stays.
  image[kSectorsPerClusterAt] = sectors_per_cluster;
  // The MFT keeps its byte position, so its cluster number is converted to the new unit. For
  // cluster 16 at 4 KiB, which is byte 65536, that gives 1 with 128 sectors per cluster, 64 with 2
  // and 128 with 1. The division rounds down, so the MFT must start on a boundary of the new
  // cluster size.
  PutU64(image, 0x30, layout.MftCluster * kClusterBytes / (512u * sectors_per_cluster));
}

// Every $INDEX_ALLOCATION of the MFT states no allocated size, and every
// index block is gone: nothing tells the old cluster size any more.
void ForgetIndexes(Bytes& image, const demo::DemoLayout& layout) {
  constexpr std::uint32_t kIndexAllocation = 0xA0;
  for (std::uint64_t record = 0; record < 64; ++record) {
    const std::uint64_t at = layout.MftCluster * kClusterBytes + record * kRecordBytes;
    // Bytes 20 and 21 of a file record hold the offset of its first attribute. The walk goes from
    // there to the next attribute by adding each one's length.
    std::uint64_t a = at + (image[at + 20] | (image[at + 21] << 8));
    while (a + 8 < at + kRecordBytes) {
      // The top byte is widened to unsigned before the shift, because 0xFF << 24 does not fit in
      // an int and the end marker 0xFFFFFFFF has to compare equal.
      const std::uint32_t type = image[a] | (image[a + 1] << 8) | (image[a + 2] << 16) |
                                 (std::uint32_t{image[a + 3]} << 24);
      // The low 16 bits of the length are enough, since an attribute lies within a record of 1024
      // bytes.
      const std::uint32_t length = image[a + 4] | (image[a + 5] << 8);
      // A zero length would keep the loop on the same spot forever. It also ends the walk at once
      // in an all-zero record, where the first attribute offset is 0 and type and length read as
      // 0.
      if (type == 0xFFFFFFFF || length == 0) {
        break;
      }
      if (type == kIndexAllocation) {
        // Offset 40 of a non-resident attribute is its allocated size. The run list stays intact,
        // so the record still says where the clusters are but no longer how many bytes they make
        // up.
        PutU64(image, a + 40, 0);
      }
      a += length;
    }
  }
  for (const std::uint64_t cluster : demo::DemoIndexBlockClusters(layout)) {
    ZeroBytes(image, cluster * kClusterBytes, kClusterBytes);
  }
}

// Refused ends at the start check, before any scan. NothingListed needs a scan that runs and finds
// nothing, and Restored goes on to compare file contents.
enum class Expect { Restored, NothingListed, Refused };

struct Accident {
  const char* Name;
  // Both the image and the damage are built from this layout, so the damage hits the places where
  // the structures really lie.
  demo::DemoLayout Layout;
  std::function<void(Bytes&, const demo::DemoLayout&)> Damage;
  Expect Result;
  const char* Told;  // a notice, the scan's decision or the refusal holds this
};

demo::DemoLayout FarData() {
  demo::DemoLayout layout;
  // At 4 KiB, cluster 1500 starts at byte 6,144,000, inside the 8 MiB volume. At 64 KiB it would
  // start at byte 98,304,000.
  layout.DataCluster = 1500;  // far into the 2048 clusters: past the end in 64 KiB clusters
  return layout;
}

class Recording : public engine::ScanFrontEnd {
 public:
  // The view is copied, so the text remains readable after the scan has ended.
  void Notice(std::string_view line) override { notices_ += std::string(line) + "\n"; }
  [[nodiscard]] const std::string& Notices() const { return notices_; }

 private:
  std::string notices_;
};

class OldGeometry : public ::testing::TestWithParam<Accident> {};

TEST_P(OldGeometry, RestoresEveryFileByteExactOrListsNothing) {
  const Accident& accident = GetParam();
  Bytes image = demo::BuildDemoImage(accident.Layout);
  accident.Damage(image, accident.Layout);
  auto source = std::make_shared<MemorySource>(std::move(image));
  // The session keeps a plain pointer to this table, so it is declared first and outlives the
  // session.
  platform::DriveTable drives;
  drives.Add(source);
  engine::ScanSession session;
  session.Drives = &drives;

  const engine::StartCheck check = engine::CheckScanStart(session, "C:");
  if (accident.Result == Expect::Refused) {
    EXPECT_EQ(check, engine::StartCheck::BootSectorDenied);
    EXPECT_NE(session.GeometryRefusal.find(accident.Told), std::string::npos)
        << session.GeometryRefusal;
    return;
  }
  ASSERT_EQ(check, engine::StartCheck::Ready) << session.GeometryRefusal;
  Recording front_end;
  const engine::ScanOutcome outcome = engine::RunScan(session, front_end);
  // The explanation may arrive as a notice during the scan or as the decision left in the session,
  // so both are joined before the search. This is checked for listed and unlisted outcomes alike.
  const std::string told = front_end.Notices() + session.GeometryDecision;
  EXPECT_NE(told.find(accident.Told), std::string::npos) << told;
  if (accident.Result == Expect::NothingListed) {
    EXPECT_EQ(outcome, engine::ScanOutcome::NotFound);
    EXPECT_TRUE(FoundFiles(session.Catalog).empty());
    return;
  }

  ASSERT_EQ(outcome, engine::ScanOutcome::Results) << told;
  // Holds even where the boot sector on the image now states 64 KiB, 1 KiB or 512 bytes.
  EXPECT_EQ(session.Geometry.BytesPerCluster, static_cast<std::int64_t>(kClusterBytes));
  testing::TempFolder dir;
  bool busy = false;
  RestoreObserver observer;
  (void)RestoreFolder(session, "C:\\", dir.Path().string(), busy, observer);
  // The loop follows the demo's own file list, not the catalog, so a file the scan did not list is
  // compared too.
  for (const demo::DemoFile& file : demo::DemoFiles()) {
    EXPECT_EQ(testing::ReadAll(dir.Path() / fs::path(file.Path)), file.Contents) << file.Path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Accidents, OldGeometry,
    ::testing::Values(
        Accident{"SameGeometry",
                 {},
                 [](Bytes&, const demo::DemoLayout&) {},
                 Expect::Restored,
                 "Clusters of 4 KiB from the boot sector, confirmed by 3 of 3 index blocks"},
        Accident{"ExfatOverIt", demo::WindowsLikeLayout(8 << 20), NewExfat, Expect::Restored,
                 "The volume now holds exFAT; read with the NTFS volume found in its backup "
                 "boot sector: 4 KiB clusters"},
        Accident{"Fat32OverIt", demo::WindowsLikeLayout(8 << 20), NewFat32, Expect::Restored,
                 "The volume now holds FAT32; read with the NTFS volume found in its backup "
                 "boot sector"},
        Accident{"NoBootSectorAtAll",
                 {},
                 [](Bytes& image, const demo::DemoLayout&) { ZeroBytes(image, 0, 4096); },
                 Expect::Restored,
                 "backup boot sector: 4 KiB clusters"},
        Accident{"NewNtfsWith64KiBClusters",
                 {},
                 [](Bytes& image, const demo::DemoLayout& layout) { NewNtfs(image, layout, 128); },
                 Expect::Restored,
                 "The new file system has 64 KiB clusters, the old records agree with 4 KiB"},
        Accident{"NewNtfsWith1KiBClusters",
                 {},
                 [](Bytes& image, const demo::DemoLayout& layout) { NewNtfs(image, layout, 2); },
                 Expect::Restored,
                 "The new file system has 1 KiB clusters, the old records agree with 4 KiB"},
        Accident{"NewNtfsWith512ByteClusters",
                 {},
                 [](Bytes& image, const demo::DemoLayout& layout) { NewNtfs(image, layout, 1); },
                 Expect::Restored,
                 "restored with 4 KiB"},
        Accident{"MftOverwrittenByExfat",
                 {},
                 [](Bytes& image, const demo::DemoLayout& layout) {
                   NewExfat(image, layout);
                   // 64 records of 1 KiB cover 16 clusters, 16 to 31. The backup boot sector
                   // survives, so the start check still passes and it is the scan that comes up
                   // empty.
                   ZeroBytes(image, layout.MftCluster * kClusterBytes, 64 * kRecordBytes);
                 },
                 Expect::NothingListed,
                 "No file record of the old NTFS volume remains: its MFT, at cluster 16, was "
                 "overwritten by the new exFAT"},
        Accident{"NoClusterSizeAgrees", FarData(),
                 [](Bytes& image, const demo::DemoLayout& layout) {
                   NewNtfs(image, layout, 128);
                   // Intact index blocks would still speak for 4 KiB, so they go as well.
                   // ForgetIndexes finds the MFT through the layout and not the boot sector, so it
                   // works after NewNtfs has changed that.
                   ForgetIndexes(image, layout);
                 },
                 Expect::NothingListed,
                 "The old volume's cluster size could not be established: with the 64 KiB "
                 "clusters of the boot sector 3 of 3 files' runs lie past the volume's end"},
        Accident{"ExfatWithoutBackup",
                 {},
                 [](Bytes& image, const demo::DemoLayout& layout) {
                   NewExfat(image, layout);
                   // The last sector holds the backup. With both boot sectors gone, the surviving
                   // file records are what the geometry is worked out from.
                   ZeroBytes(image, image.size() - 512, 512);
                 },
                 Expect::Restored,
                 "No boot sector of the old NTFS volume remains; its records agree with 4 KiB "
                 "clusters and a start at byte 0"},
        Accident{"ExfatWithoutBackupOrMft",
                 {},
                 [](Bytes& image, const demo::DemoLayout& layout) {
                   NewExfat(image, layout);
                   ZeroBytes(image, image.size() - 512, 512);
                   // With the records gone too, the start check refuses the volume and no scan is
                   // run.
                   ZeroBytes(image, layout.MftCluster * kClusterBytes, 64 * kRecordBytes);
                 },
                 Expect::Refused,
                 "the volume now holds exFAT, and its last sector holds no NTFS backup boot "
                 "sector"}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace kelvara::recovery
