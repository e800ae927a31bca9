// The preview pane's read of a found file into memory: the same bytes a restore
// writes, no more of them read than asked for, and a plain answer when the
// record is damaged or clusters cannot be read.

#include "recovery/preview_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/file_record_decoder.h"
#include "engine/today/file_state.h"
#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MftRecordBuilder;

class PreviewRead : public testing::RestoreFixture {
 protected:
  // Bytes read from the volume since the log was last cleared.
  std::size_t BytesRead() const {
    std::size_t total = 0;
    for (const auto& read : source_->Reads()) {
      total += read.Size;
    }
    return total;
  }

  // A file of clusters first, first + 1, ... on the volume.
  std::int32_t AddContiguous(std::int64_t size, std::uint16_t first, std::uint16_t clusters,
                             const char* name = "f") {
    MftRecordBuilder record;
    record.StandardInformation(1)
        .FileName(5, name)
        .NonResidentData(
            size, {0x22, static_cast<std::uint8_t>(clusters & 0xFF),
                   static_cast<std::uint8_t>(clusters >> 8),
                   static_cast<std::uint8_t>(first & 0xFF), static_cast<std::uint8_t>(first >> 8)})
        .EndMarker();
    return AddRecord(record);
  }

  static std::vector<std::int32_t> Range(std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> clusters(static_cast<std::size_t>(count));
    std::iota(clusters.begin(), clusters.end(), first);
    return clusters;
  }
};

TEST_F(PreviewRead, ResidentFileIsReadFromTheRecordAlone) {
  Bytes value(300);
  std::iota(value.begin(), value.end(), std::uint8_t{0});
  const std::int32_t offset = AddResident(value);
  const PreviewBytes read = ReadPreviewBytes(session_, offset, kPreviewTextBytes);
  EXPECT_EQ(read.Status, PreviewStatus::Read);
  EXPECT_EQ(read.Bytes, value);
  EXPECT_EQ(read.FileSize, 300);
  EXPECT_FALSE(read.Longer);
  EXPECT_EQ(source_->Opens(), 0);

  // Resident bytes past the limit are not handed on either.
  const PreviewBytes cut = ReadPreviewBytes(session_, offset, 100);
  EXPECT_EQ(cut.Bytes, Bytes(value.begin(), value.begin() + 100));
  EXPECT_TRUE(cut.Longer);
}

TEST_F(PreviewRead, OnlyTheLimitIsReadOfALongerFile) {
  // 1200 clusters from cluster 50 (4.9 MB): the first 64 KiB are 16 clusters.
  const std::int64_t size = std::int64_t{1200} * kClusterBytes - 7;
  const std::int32_t offset = AddContiguous(size, 50, 1200);
  source_->ClearLog();
  const PreviewBytes read = ReadPreviewBytes(session_, offset, kPreviewTextBytes);
  EXPECT_EQ(read.Status, PreviewStatus::Read);
  EXPECT_EQ(read.Bytes, ClustersContent(Range(50, 16)));
  EXPECT_EQ(read.FileSize, size);
  EXPECT_TRUE(read.Longer);
  EXPECT_EQ(BytesRead(), kPreviewTextBytes);

  // A limit inside a sector reads that sector, and hands on only the limit.
  source_->ClearLog();
  const PreviewBytes odd = ReadPreviewBytes(session_, offset, 1000);
  Bytes expected = ClustersContent({50});
  expected.resize(1000);
  EXPECT_EQ(odd.Bytes, expected);
  EXPECT_EQ(BytesRead(), 1024u);

  // A file shorter than the limit is read whole and is not "longer".
  const std::int32_t small = AddContiguous(5000, 60, 2);
  const PreviewBytes whole = ReadPreviewBytes(session_, small, kPreviewTextBytes);
  expected = ClustersContent({60, 61});
  expected.resize(5000);
  EXPECT_EQ(whole.Bytes, expected);
  EXPECT_FALSE(whole.Longer);
}

TEST_F(PreviewRead, HolesOfASparseFileAreZerosAndNoDamage) {
  // A hole of 1 cluster, cluster 10, a hole of 2, cluster 11.
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "sparse")
      .NonResidentData(5 * 4096, {0x01, 0x01, 0x11, 0x01, 0x0A, 0x01, 0x02, 0x11, 0x01, 0x01})
      .EndMarker();
  const std::int32_t offset = AddRecord(record);
  source_->ClearLog();
  const PreviewBytes read = ReadPreviewBytes(session_, offset, kPreviewTextBytes);
  EXPECT_EQ(read.Status, PreviewStatus::Read);
  Bytes expected(4096, 0);
  const Bytes ten = ClustersContent({10});
  const Bytes eleven = ClustersContent({11});
  expected.insert(expected.end(), ten.begin(), ten.end());
  expected.insert(expected.end(), 2 * 4096, 0);
  expected.insert(expected.end(), eleven.begin(), eleven.end());
  EXPECT_EQ(read.Bytes, expected);
  EXPECT_EQ(BytesRead(), 2u * kClusterBytes);  // the holes are never read
}

TEST_F(PreviewRead, DamagedRecordsShowNothingAsTheFile) {
  struct Case {
    const char* Name;
    MftRecordBuilder Record;
  };
  const auto file = [] {
    MftRecordBuilder record;
    record.StandardInformation(1).FileName(5, "f.txt");
    return record;
  };
  const Case cases[] = {
      // The data attribute runs past the record: no attribute can be trusted.
      {"RecordDamaged", file().ResidentData(Bytes(300, 'a')).LastAttributeLength(2000).EndMarker()},
      // A run beyond the volume's last cluster (cluster 10000).
      {"RunBeyondTheVolume",
       file().NonResidentData(8192, {0x22, 0x02, 0x00, 0x10, 0x27}).EndMarker()},
      // A size far beyond what the runs hold.
      {"SizeBeyondTheRuns", file().NonResidentData(1 << 20, {0x11, 0x01, 0x0A}).EndMarker()},
      {"NegativeSize", file().NonResidentData(-1, {0x11, 0x01, 0x0A}).EndMarker()},
  };
  for (const Case& c : cases) {
    const PreviewBytes read = ReadPreviewBytes(session_, AddRecord(c.Record), kPreviewTextBytes);
    EXPECT_EQ(read.Status, PreviewStatus::Unsound) << c.Name;
    EXPECT_TRUE(read.Bytes.empty()) << c.Name;
    EXPECT_FALSE(read.Longer) << c.Name;
  }
}

TEST_F(PreviewRead, UnreadableClusterInsideTheBytesReadShowsNothing) {
  const std::int32_t offset = AddContiguous(std::int64_t{100} * kClusterBytes, 200, 100);
  source_->RefuseSector(203 * 8 + 1);  // inside the first 64 KiB
  const PreviewBytes read = ReadPreviewBytes(session_, offset, kPreviewTextBytes);
  EXPECT_EQ(read.Status, PreviewStatus::Unreadable);
  EXPECT_TRUE(read.Bytes.empty());

  // A bad cluster past the bytes read is not reached.
  const std::int32_t later = AddContiguous(std::int64_t{100} * kClusterBytes, 400, 100);
  source_->RefuseSector(450 * 8);
  const PreviewBytes first = ReadPreviewBytes(session_, later, kPreviewTextBytes);
  EXPECT_EQ(first.Status, PreviewStatus::Read);
  EXPECT_EQ(first.Bytes, ClustersContent(Range(400, 16)));
  EXPECT_TRUE(first.Longer);
}

TEST_F(PreviewRead, CompressedFileIsReadNoFurtherThanTheUnitThatFillsTheLimit) {
  // Three units of 16 clusters, each stored whole (clusters 20-67).
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "packed")
      .NonResidentData(3 * 16 * 4096, {0x11, 0x30, 0x14})
      .EndMarker();
  const std::size_t data_at = record.AttributeOffset(2);
  record.SetU16(data_at + 12, 0x0001).SetByte(data_at + 34, 4);
  const std::int32_t offset = AddRecord(record);
  source_->ClearLog();
  const PreviewBytes read = ReadPreviewBytes(session_, offset, 5000);
  EXPECT_EQ(read.Status, PreviewStatus::Read);
  Bytes expected = ClustersContent({20, 21});
  expected.resize(5000);
  EXPECT_EQ(read.Bytes, expected);
  EXPECT_TRUE(read.Longer);
  EXPECT_EQ(BytesRead(), 16u * kClusterBytes);
}

TEST_F(PreviewRead, LeavesTheDecodedRecordOfARestoreUnderWayAlone) {
  const std::int32_t restored = AddContiguous(5000, 70, 2);
  ASSERT_TRUE(engine::DecodeFileRecord(session_, restored, observer_));
  const engine::TMFTFile before = session_.CurrentFile;
  const std::int32_t other = AddResident({1, 2, 3});
  EXPECT_EQ(ReadPreviewBytes(session_, other, kPreviewTextBytes).Bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(session_.CurrentFile.DataSize, before.DataSize);
  EXPECT_EQ(session_.CurrentFile.DataResident, before.DataResident);
  EXPECT_EQ(session_.CurrentFile.RunList, before.RunList);
}

TEST_F(PreviewRead, NoRecordAndNoData) {
  EXPECT_EQ(ReadPreviewBytes(session_, 0, kPreviewTextBytes).Status, PreviewStatus::NoRecord);
  const std::int32_t resident = AddResident({1, 2, 3});
  EXPECT_EQ(ReadPreviewBytes(session_, resident + 1024, kPreviewTextBytes).Status,
            PreviewStatus::NoRecord);
  EXPECT_EQ(ReadPreviewBytes(session_, -1024, kPreviewTextBytes).Status, PreviewStatus::NoRecord);

  EXPECT_EQ(ReadPreviewBytes(session_, AddResident({}), kPreviewTextBytes).Status,
            PreviewStatus::NoData);
  EXPECT_EQ(ReadPreviewBytes(session_, AddFile(0, {0x11, 0x01, 0x0A}), kPreviewTextBytes).Status,
            PreviewStatus::NoData);
  MftRecordBuilder bare;
  bare.StandardInformation(1).FileName(5, "bare").EndMarker();
  EXPECT_EQ(ReadPreviewBytes(session_, AddRecord(bare), kPreviewTextBytes).Status,
            PreviewStatus::NoData);
}

TEST_F(PreviewRead, PicturesAreReadWholeUpToTheirBound) {
  const std::int64_t size = std::int64_t{300} * kClusterBytes;
  const std::int32_t photo = AddContiguous(size, 100, 300);
  const PreviewBytes picture = ReadPreview(session_, photo, "holiday.JPG");
  EXPECT_EQ(picture.Status, PreviewStatus::Read);
  EXPECT_EQ(picture.Bytes.size(), static_cast<std::size_t>(size));
  EXPECT_FALSE(picture.Longer);

  // The same bytes under a name of no picture: the first 64 KiB only.
  const PreviewBytes other = ReadPreview(session_, photo, "notes.txt");
  EXPECT_EQ(other.Bytes.size(), kPreviewTextBytes);
  EXPECT_TRUE(other.Longer);

  // A picture by its signature, whatever its name.
  source_->Bytes()[std::size_t{100} * kClusterBytes] = 0x89;
  std::copy_n("PNG\r\n\x1a\n", 7, source_->Bytes().begin() + 100 * kClusterBytes + 1);
  EXPECT_EQ(ReadPreview(session_, photo, "noname").Bytes.size(), static_cast<std::size_t>(size));

  // A picture past the bound (here mostly hole: one cluster, then 40 MiB of
  // hole, a sparse file larger than its volume) is not read past its first
  // 64 KiB.
  MftRecordBuilder big;
  big.StandardInformation(1)
      .FileName(5, "big.png")
      .NonResidentData((std::int64_t{40} << 20) + kClusterBytes,
                       {0x11, 0x01, 0x0A, 0x02, 0x00, 0x28})
      .EndMarker();
  big.SetU16(big.AttributeOffset(2) + 12, 0x8000);  // sparse
  const std::int32_t huge = AddRecord(big);
  source_->ClearLog();
  const PreviewBytes too_large = ReadPreview(session_, huge, "big.png");
  EXPECT_EQ(too_large.Status, PreviewStatus::TooLarge);
  EXPECT_EQ(too_large.Bytes.size(), kPreviewTextBytes);
  EXPECT_TRUE(too_large.Longer);
  EXPECT_EQ(BytesRead(), std::size_t{kClusterBytes});
}

// The scan's verdict on the file's clusters: an overwritten file's clusters
// hold later files, so none of them is read; a partly overwritten one is read
// and says how much of it may be another file's.
TEST_F(PreviewRead, TheFilesStateDecidesWhatIsReadAndSaid) {
  using engine::FileCondition;
  using engine::FileState;
  struct Case {
    const char* Label;
    const char* Name;
    std::optional<FileCondition> Condition;  // none: the states are not decided
    PreviewStatus Status;
    std::size_t Bytes;  // handed on, and read from the volume
    std::optional<int> Percent;
  };
  // 20 clusters (80 KiB): a text shows its first 64 KiB, a picture is read whole.
  constexpr std::size_t kWhole = std::size_t{20} * kClusterBytes;
  const std::int32_t offset = AddContiguous(kWhole, 300, 20, "f");
  const Case cases[] = {
      {"intact", "notes.txt", FileCondition{FileState::Intact, 0}, PreviewStatus::Read,
       kPreviewTextBytes, std::nullopt},
      {"partly", "notes.txt", FileCondition{FileState::PartlyOverwritten, 37}, PreviewStatus::Read,
       kPreviewTextBytes, 37},
      {"partly picture", "photo.jpg", FileCondition{FileState::PartlyOverwritten, 1},
       PreviewStatus::Read, kWhole, 1},
      {"overwritten", "notes.txt", FileCondition{FileState::Overwritten, 0},
       PreviewStatus::Overwritten, 0, std::nullopt},
      {"overwritten picture", "photo.jpg", FileCondition{FileState::Overwritten, 0},
       PreviewStatus::Overwritten, 0, std::nullopt},
      {"unknown", "notes.txt", FileCondition{FileState::Unknown, 0}, PreviewStatus::Read,
       kPreviewTextBytes, std::nullopt},
      {"not decided", "notes.txt", std::nullopt, PreviewStatus::Read, kPreviewTextBytes,
       std::nullopt},
  };
  for (const Case& c : cases) {
    session_.States = engine::FileStates{};
    if (c.Condition) {
      session_.States.Reset(static_cast<std::int64_t>(MftRecordBuilder::kRecordSize));
      session_.States.Set(offset, *c.Condition);
    }
    source_->ClearLog();
    const PreviewBytes read = ReadPreview(session_, offset, c.Name);
    EXPECT_EQ(read.Status, c.Status) << c.Label;
    EXPECT_EQ(read.Bytes,
              ClustersContent(Range(300, static_cast<std::int32_t>(c.Bytes / kClusterBytes))))
        << c.Label;
    EXPECT_EQ(read.OverwrittenPercent, c.Percent) << c.Label;
    EXPECT_EQ(read.Longer, c.Bytes != 0 && c.Bytes < kWhole) << c.Label;
    if (c.Status == PreviewStatus::Overwritten) {
      EXPECT_EQ(BytesRead(), 0u) << c.Label;
    }
  }

  // Another file's verdict is not this one's: a file the scan set no state
  // for reads as Unknown and is shown as it lies.
  session_.States = engine::FileStates{};
  session_.States.Reset(static_cast<std::int64_t>(MftRecordBuilder::kRecordSize));
  const std::int32_t other = AddContiguous(kClusterBytes, 400, 1, "g");
  session_.States.Set(other, {FileState::Overwritten, 0});
  EXPECT_EQ(ReadPreview(session_, offset, "notes.txt").Status, PreviewStatus::Read);
  EXPECT_EQ(ReadPreview(session_, other, "g").Status, PreviewStatus::Overwritten);
}

TEST(LooksLikePicture, ByExtensionOrSignature) {
  struct Case {
    const char* Name;
    std::string First;
    bool Picture;
  };
  using namespace std::string_literals;
  const std::string bitmap = "BM"s + std::string(12, '\0') + "\x28\0\0\0"s;
  const Case cases[] = {
      {"a.png", "", true},
      {"A.JpEg", "", true},
      {"scan.tiff", "", true},
      {"x.txt", "", false},
      {"png", "", false},  // no extension
      {"x", "\x89PNG\r\n\x1a\n"s, true},
      {"x", "\xFF\xD8\xFF\xE0"s, true},
      {"x", "GIF89a"s, true},
      {"x", bitmap, true},
      {"x", "BM is a text that begins with two capitals"s, false},
      {"x", "II*\0"s, true},
      {"x", "RIFF\x10\0\0\0WEBPVP8 "s, true},
      {"x", "RIFF\x10\0\0\0WAVEfmt "s, false},
      {"x", "\x89PN"s, false},  // cut short
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.First.data());
    EXPECT_EQ(LooksLikePicture(c.Name, {data, c.First.size()}), c.Picture) << c.Name << c.First;
  }
}

}  // namespace
}  // namespace kelvara::recovery
