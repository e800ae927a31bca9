// Records found twice in the MFT image (the MFT's mirror, another copy of
// records already found): kept once, the copy whose fixups check.

#include "engine/records/record_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/ntfs/mft_record_header.h"
#include "tests/fixtures/mft_record_builder.h"

namespace kelvara::engine {
namespace {

using testing::MftImageBuilder;
using testing::MftRecordBuilder;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kRecord = MftRecordBuilder::kRecordSize;

Bytes Record(std::uint32_t number, std::uint16_t sequence, const std::string& name,
             std::uint64_t created = 1000, std::size_t data = 600) {
  return MftRecordBuilder()
      .RecordNumber(number)
      .SetU16(record_header::kSequenceNumber, sequence)
      .StandardInformation(created)
      .FileName(5, name)
      .ResidentData(Bytes(data, 0x5A))  // 600 bytes reach into the second stride
      .EndMarker()
      .Build();
}

// The record of a.txt with its data attribute's length running past the
// record: its fixups check, but its data are not whole.
Bytes Broken() {
  MftRecordBuilder record;
  record.RecordNumber(64)
      .SetU16(record_header::kSequenceNumber, 3)
      .StandardInformation(1000)
      .FileName(5, "a.txt")
      .ResidentData(Bytes(600, 0x5A))
      .EndMarker();
  record.SetU32(record.AttributeOffset(2) + 4, 0x7FF0);
  return record.Build();
}

// The record with the end of its first stride torn: a write that did not
// reach the disk whole. Fixed up it reads as the record itself.
Bytes Torn(Bytes record) {
  record[510] ^= 0xFF;
  return record;
}

// Which of the image's records still carry their signature.
std::vector<bool> Kept(const Bytes& image, std::size_t records) {
  std::vector<bool> kept;
  for (std::size_t i = 0; i < records; ++i) {
    kept.push_back(HasScanSignature(std::span<const std::uint8_t>(image).subspan(i * kRecord)));
  }
  return kept;
}

TEST(RecordCopies, FixupsCheckTellsAWholeRecordFromATornOne) {
  const Bytes whole = Record(64, 3, "a.txt");
  EXPECT_TRUE(FixupsCheck(whole));
  EXPECT_FALSE(FixupsCheck(Torn(whole)));
  EXPECT_FALSE(FixupsCheck(std::span<const std::uint8_t>(whole).first(40)));
}

TEST(RecordCopies, EachRecordFoundTwiceIsKeptOnceTheCopyWhoseFixupsCheck) {
  struct Case {
    const char* What;
    std::vector<Bytes> Records;
    std::vector<bool> Kept;
  };
  const Bytes file = Record(64, 3, "a.txt");
  const Case cases[] = {
      {"the same record twice: the first kept",
       {file, Record(65, 1, "b.txt"), file},
       {true, true, false}},
      {"the first copy torn: the whole one kept", {Torn(file), file}, {false, true}},
      {"both torn: the first kept", {Torn(file), Torn(file)}, {true, false}},
      {"three copies, the middle one whole", {Torn(file), file, file}, {false, true, false}},
      // The same number in another sequence: the record reused for another file.
      {"another sequence number", {file, Record(64, 4, "a.txt")}, {true, true}},
      // The same number and sequence, another creation time: another file
      // system's record (a format writes numbers and sequences anew).
      {"another file", {file, Record(64, 3, "other.txt", 2000)}, {true, true}},
      // The same file in an older state (a mirror not written since).
      {"an older state", {Record(64, 3, "a.txt", 1000, 10), file}, {true, false}},
      {"the older state torn", {file, Torn(Record(64, 3, "a.txt", 1000, 10))}, {true, false}},
      {"the first copy's data not whole", {Broken(), file}, {false, true}},

  };
  for (const Case& c : cases) {
    MftImageBuilder builder;
    for (const Bytes& record : c.Records) {
      builder.AddBytes(record);
    }
    Bytes image = builder.Build();
    const auto size = static_cast<std::int64_t>(c.Records.size() * kRecord);
    const std::int64_t left_out = LeaveOutRecordCopies(image, size, kRecord);
    EXPECT_EQ(Kept(image, c.Records.size()), c.Kept) << c.What;
    EXPECT_EQ(left_out, std::count(c.Kept.begin(), c.Kept.end(), false)) << c.What;
  }
}

}  // namespace
}  // namespace kelvara::engine
