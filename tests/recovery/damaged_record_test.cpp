// A damaged record gives one answer everywhere: the size the scan lists, the
// bytes the restore writes and the bytes the preview shows are the same,
// because all three read the record through the one attribute cursor.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/scan/file_discovery.h"
#include "engine/scan/folder_discovery.h"
#include "recovery/preview.h"
#include "recovery/restore_commands.h"
#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MftRecordBuilder;
namespace fs = std::filesystem;

constexpr std::uint32_t kRecordNumber = 40;

MftRecordBuilder NamedFile() {
  MftRecordBuilder record;
  record.RecordNumber(kRecordNumber).StandardInformation(1).FileName(5, "f.bin");
  return record;
}

struct DamageCase {
  const char* Name;
  MftRecordBuilder Record;
  std::int64_t Size;  // what all three must give
  // Reported with the damaged records though bytes are written (Size > 0);
  // a size of 0 always is.
  bool Damaged = false;
};

// The volume of the restore fixture (1300 clusters of 4096 bytes), in bytes.
constexpr std::int64_t kVolumeBytes = std::int64_t{1300} * 4096;

// A size read from text bytes: "d by acc" as a 64-bit number, 7 161 674 624
// 552 542 308, what a probe of a mutated volume listed.
constexpr std::int64_t kTextSize = 7161674624552542308;

// The unnamed $DATA of NamedFile() is its third attribute.
std::size_t DataAt(const MftRecordBuilder& record) {
  return record.AttributeOffset(2);
}

std::vector<DamageCase> Cases() {
  std::vector<DamageCase> cases;
  cases.push_back(
      {"SoundResidentFile", NamedFile().ResidentData(Bytes(300, 0xAB)).EndMarker(), 300});
  cases.push_back({"SoundNonResidentFile",
                   NamedFile().NonResidentData(5000, {0x11, 0x02, 0x40}).EndMarker(), 5000});
  {
    // Length 0x10000 + 32: its low 16 bits step to the next attribute, its 32
    // bits leave the record.
    MftRecordBuilder record = NamedFile();
    record.ResidentData(Bytes(300, 0xAB)).Attribute(0x90, Bytes(16, 0));
    record.LastAttributeLength(0x10000 + 32).EndMarker();
    cases.push_back({"LengthsDisagreeingBetween16And32Bits", record, 0});
  }
  cases.push_back({"DataAttributeRunningPastTheRecord",
                   NamedFile().ResidentData(Bytes(300, 0xAB)).LastAttributeLength(2000).EndMarker(),
                   0});
  cases.push_back({"NonResidentDataBeforeAnAttributeRunningPastTheRecord",
                   NamedFile()
                       .NonResidentData(5000, {0x11, 0x02, 0x40})
                       .Attribute(0x90, Bytes(16, 0))
                       .LastAttributeLength(0x800)
                       .EndMarker(),
                   0});
  {
    // A short name beside the long one: the scan reads the names (and the
    // size) through the decoder's attribute collection.
    MftRecordBuilder sound;
    sound.RecordNumber(kRecordNumber).FileName(5, "F~1.BIN", 2).FileName(5, "f.bin");
    MftRecordBuilder damaged = sound;
    sound.ResidentData(Bytes(300, 0xAB)).EndMarker();
    damaged.ResidentData(Bytes(300, 0xAB)).Attribute(0x90, Bytes(16, 0));
    damaged.LastAttributeLength(0x10000 + 32).EndMarker();
    cases.push_back({"TwoNamesSound", sound, 300});
    cases.push_back({"TwoNamesAndLengthsDisagreeing", damaged, 0});
  }
  // 2^16 + 4: read as 16 bits it was 4 bytes of the value.
  cases.push_back({"ResidentValueLengthAbove64KiB",
                   NamedFile().ResidentData({1, 2, 3, 4}, 0x10000 + 4).EndMarker(), 0});
  {
    // The resident flag flipped: the header and the text of a resident value
    // read as a non-resident header, sizes of exabytes and a first cluster
    // number of the file far from 0. Never more than the volume.
    std::vector<std::uint8_t> text;
    for (const char c :
         std::string_view("written by accident, then read as the sizes of a file. ")) {
      text.push_back(static_cast<std::uint8_t>(c));
    }
    MftRecordBuilder record = NamedFile();
    record.ResidentData(text).EndMarker();
    record.SetByte(DataAt(record) + 8, 1);
    // Its data would begin at a cluster of the file past any a file maps:
    // nothing of it is trusted.
    cases.push_back({"FlippedNonResidentFlag", record, 0, true});
  }
  // A size of 7e18 over two sound clusters: listed and restored as far as
  // the runs go.
  cases.push_back({"SizeOfExabytes",
                   NamedFile().NonResidentData(kTextSize, {0x11, 0x02, 0x40}).EndMarker(), 2 * 4096,
                   true});
  {
    // The same with a short name beside the long one (the scan's other path).
    MftRecordBuilder record;
    record.RecordNumber(kRecordNumber).FileName(5, "F~1.BIN", 2).FileName(5, "f.bin");
    record.NonResidentData(kTextSize, {0x11, 0x02, 0x40}).EndMarker();
    cases.push_back({"TwoNamesAndASizeOfExabytes", record, 2 * 4096, true});
  }
  {
    // The real size alone changed: cut to the allocated size.
    MftRecordBuilder record = NamedFile();
    record.NonResidentData(5000, {0x11, 0x02, 0x40}).EndMarker();
    record.SetU64(DataAt(record) + 48, static_cast<std::uint64_t>(kTextSize));
    cases.push_back({"RealSizeBeyondTheAllocatedSize", record, 5000, true});
  }
  // A first cluster past the volume's end: zeros of the run's length.
  cases.push_back({"StartClusterPastTheVolume",
                   NamedFile().NonResidentData(8192, {0x22, 0x02, 0x00, 0x10, 0x27}).EndMarker(),
                   8192, true});
  return cases;
}

class DamagedRecord : public testing::RestoreFixture,
                      public ::testing::WithParamInterface<DamageCase> {
 protected:
  DamagedRecord() {
    session_.ScanRunning = true;
    fs::create_directory(out_ / "dest");
    fs::create_directory(out_ / "preview");
    fs::permissions(out_ / "preview", fs::perms::owner_all);
  }

  // The scan: the one file's section, name and listed size.
  struct Listed {
    std::string Section;
    std::string Name;
    std::int64_t Size = -1;
  };
  Listed Scan() {
    engine::FindFolders(session_, observer_);
    engine::FindFiles(session_, observer_);
    Listed listed;
    for (const std::string& section : session_.Catalog.ReadSections()) {
      for (const std::string& key : session_.Catalog.ReadSection(section)) {
        const std::string entry = session_.Catalog.ReadString(section, key, "");
        const std::size_t first = entry.find('#');
        const std::size_t second = entry.find('#', first + 1);
        listed = {section, key, std::stoll(entry.substr(first + 1, second - first - 1))};
      }
    }
    return listed;
  }

  class Quiet : public RestoreObserver {};
};

TEST_P(DamagedRecord, ListRestoreAndPreviewAgree) {
  const DamageCase& c = GetParam();
  (void)AddRecord(c.Record);

  const Listed listed = Scan();
  ASSERT_EQ(listed.Name, "f.bin");  // damaged or not, the file is listed by its name
  EXPECT_EQ(listed.Size, c.Size);
  EXPECT_LE(listed.Size, kVolumeBytes);

  bool busy = false;
  Quiet quiet;
  const fs::path dest = out_ / "dest";
  const RestoreSummary summary =
      RestoreFiles(session_, listed.Section, {{listed.Name, true}}, dest, busy, quiet);
  ASSERT_TRUE(fs::exists(dest / listed.Name));
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(dest / listed.Name)), c.Size);
  // A damaged case that loses its data leaves an empty file, reported with
  // the damaged records, never as a sound empty file; one bounded is
  // reported as well.
  const bool damaged = c.Size == 0 || c.Damaged;
  EXPECT_EQ(summary.WithDamagedRecord, damaged ? 1 : 0);

  const PreviewResult preview =
      WritePreviewFile(session_, listed.Section, listed.Name, std::to_string(listed.Size),
                       out_ / "preview/", busy, quiet);
  if (c.Size == 0) {
    EXPECT_EQ(preview.Outcome, PreviewOutcome::ViewingImpossible);
  } else {
    ASSERT_EQ(preview.Outcome, PreviewOutcome::Ready);
    EXPECT_EQ(ReadFile(preview.Path), ReadFile(dest / listed.Name));
  }
}

TEST_P(DamagedRecord, FilesBesideItComeBackWhole) {
  // A sound file before and after the damaged one, in the same folder.
  MftRecordBuilder before;
  before.RecordNumber(41).StandardInformation(1).FileName(5, "a.bin");
  before.NonResidentData(3 * 4096, {0x11, 0x03, 0x64}).EndMarker();
  MftRecordBuilder after;
  after.RecordNumber(42).StandardInformation(1).FileName(5, "z.bin");
  after.NonResidentData(5000, {0x21, 0x02, 0xC8, 0x00}).EndMarker();
  (void)AddRecord(before);
  (void)AddRecord(GetParam().Record);
  (void)AddRecord(after);
  const Listed listed = Scan();

  bool busy = false;
  Quiet quiet;
  const fs::path dest = out_ / "dest";
  const RestoreSummary summary =
      RestoreFiles(session_, listed.Section, {{"a.bin", true}, {"f.bin", true}, {"z.bin", true}},
                   dest, busy, quiet);
  EXPECT_EQ(ReadFile(dest / "a.bin"), ClustersContent({100, 101, 102}));
  Bytes z = ClustersContent({200, 201});
  z.resize(5000);
  EXPECT_EQ(ReadFile(dest / "z.bin"), z);
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(dest / "f.bin")), kVolumeBytes);
  EXPECT_EQ(summary.WithDamagedRecord, GetParam().Size == 0 || GetParam().Damaged ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecord, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& param) {
                           return std::string(param.param.Name);
                         });

}  // namespace
}  // namespace kelvara::recovery
