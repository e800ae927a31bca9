// The file record decoder: resident values, run lists, and records whose
// bytes would lead a careless walk outside the record.

#include "engine/records/file_record_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ntfs/data_runs.h"
#include "engine/records/mft_record.h"
#include "engine/scan/scan_session.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/recording_observer.h"

namespace kelvara::engine {
namespace {

using testing::MftImageBuilder;
using testing::MftRecordBuilder;
using testing::RecordingObserver;
using Bytes = std::vector<std::uint8_t>;
using Runs = std::vector<DataRun>;

constexpr ClusterNumber Lcn(std::int64_t value) {
  return ClusterNumber(value);
}

struct RunListCase {
  const char* Name;
  Bytes RunList;
  Runs Expected;
};

class RunLists : public ::testing::TestWithParam<RunListCase> {};

TEST_P(RunLists, DecodeToAbsoluteStartsAndCounts) {
  const RunListCase& c = GetParam();
  RecordingObserver observer;
  Bytes bytes = c.RunList;
  bytes.push_back(0x00);
  EXPECT_EQ(DecodeDataRuns(bytes, 0, observer), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    DataRuns, RunLists,
    ::testing::Values(
        RunListCase{"OneRun", {0x31, 0x02, 0x00, 0x10, 0x00}, {{Lcn(4096), 2}}},
        RunListCase{"SecondOffsetIsRelativeAndNegative",
                    {0x31, 0x02, 0x00, 0x10, 0x00, 0x11, 0x04, 0xF0},
                    {{Lcn(4096), 2}, {Lcn(4080), 4}}},
        RunListCase{"ThreeByteMinusOne",
                    {0x31, 0x01, 0x00, 0x10, 0x00, 0x31, 0x01, 0xFF, 0xFF, 0xFF},
                    {{Lcn(4096), 1}, {Lcn(4095), 1}}},
        RunListCase{"HoleIsStoredAndTheListGoesOn",
                    {0x21, 0x08, 0x10, 0x00, 0x01, 0x05, 0x21, 0x03, 0x20, 0x00},
                    {{Lcn(16), 8}, {Lcn(0), 5, true}, {Lcn(48), 3}}},
        RunListCase{
            "HoleAtTheStart", {0x01, 0x10, 0x11, 0x02, 0x30}, {{Lcn(0), 16, true}, {Lcn(0x30), 2}}},
        RunListCase{"ZeroLengthCountFieldEndsTheList",
                    {0x11, 0x01, 0x05, 0x10, 0x07, 0x11, 0x01, 0x05},
                    {{Lcn(5), 1}}},
        // Counts and starts are 64-bit: a run of 2^31 clusters or more, or
        // one that starts beyond cluster 2^31, lies on today's large disks.
        RunListCase{"CountOfTwoToThe32",
                    {0x15, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07},
                    {{Lcn(7), std::int64_t{1} << 32}}},
        RunListCase{"CountWithTopBitOfFourBytes",
                    {0x14, 0x00, 0x00, 0x00, 0x80, 0x07},
                    {{Lcn(7), std::int64_t{1} << 31}}},
        RunListCase{"CountOfTwoToThe63IsStoredAsZero",
                    {0x18, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x07},
                    {{Lcn(7), 0}}},
        RunListCase{"RunningStartPassesTwoToThe31",
                    {0x41, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01, 0x01},
                    {{Lcn(INT32_MAX), 1}, {Lcn(std::int64_t{1} << 31), 1}}},
        RunListCase{"FiveByteStartBeyondTwoToThe32",
                    {0x51, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03},
                    {{Lcn(std::int64_t{3} << 32), 2}}},
        RunListCase{"NineByteOffsetBeyond64BitsIsPassedOver",
                    {0x91, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x11, 0x02, 0x30},
                    {{Lcn(0x30), 2}}},
        RunListCase{"EightByteOffsetOfAllOnesIsPassedOver",
                    {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x02, 0x30},
                    {{Lcn(0x30), 2}}}),
    [](const ::testing::TestParamInfo<RunListCase>& row) { return row.param.Name; });

TEST(DataRuns, EntryReachingPastTheBytesEndsTheList) {
  RecordingObserver observer;
  const Bytes bytes = {0x11, 0x01, 0x05, 0x31, 0x01, 0x00};
  EXPECT_EQ(DecodeDataRuns(bytes, 0, observer), (Runs{{Lcn(5), 1}}));
}

// A session whose image holds the record at 1024 (0 marks no usable record).
class Decode : public ::testing::Test {
 protected:
  void Load(const MftRecordBuilder& record) {
    session_.MFTImage = MftImageBuilder().AddEmpty().Add(record).Build();
    session_.MFTImageSize = static_cast<std::int32_t>(session_.MFTImage.size()) - 1024;
  }
  bool DecodeAt(std::int32_t offset = 1024) {
    return DecodeFileRecord(session_, offset, observer_);
  }
  const TMFTFile& File() const { return session_.CurrentFile; }

  // Leaves outputs of an earlier decoding behind, so a test can see them reset.
  void Dirty() {
    session_.CurrentFile.RunList = {{Lcn(1), 1}};
    session_.CurrentFile.DataResident = true;
    session_.CurrentFile.ResidentSize = 9;
    session_.CurrentFile.DataSize = 9;
  }

  ScanSession session_;
  RecordingObserver observer_;
};

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return bytes;
}

TEST_F(Decode, ResidentValueIsCopiedAcrossTheFixedUpStride) {
  // 300 bytes from offset 24 of an attribute that starts late enough for the
  // value to cover bytes 510-511, which the fix-up must restore.
  const Bytes value = Pattern(300);
  MftRecordBuilder record;
  record.StandardInformation(1).FileName(5, "notes.txt").ResidentData(value).EndMarker();
  ASSERT_LT(record.AttributeOffset(2) + 24, 510u);
  ASSERT_GT(record.AttributeOffset(2) + 24 + 300, 512u);
  Load(record);

  ASSERT_TRUE(DecodeAt());
  EXPECT_TRUE(File().DataResident);
  EXPECT_EQ(File().ResidentSize, 300);
  EXPECT_EQ(File().DataSize, 300);
  EXPECT_EQ(File().ResidentData, value);
  EXPECT_TRUE(File().RunList.empty());

  // Decoding again (the fix-up already applied) gives the same outputs.
  ASSERT_TRUE(DecodeAt());
  EXPECT_EQ(File().ResidentData, value);
}

TEST_F(Decode, EmptyResidentValue) {
  MftRecordBuilder record;
  record.StandardInformation(1).FileName(5, "empty").ResidentData({}).EndMarker();
  Load(record);
  Dirty();
  ASSERT_TRUE(DecodeAt());
  EXPECT_TRUE(File().DataResident);
  EXPECT_EQ(File().ResidentSize, 0);
  EXPECT_EQ(File().DataSize, 0);
  EXPECT_TRUE(File().ResidentData.empty());
}

TEST_F(Decode, NonResidentDataGivesRealSizeAndRuns) {
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "big.bin")
      .NonResidentData(10000, {0x21, 0x02, 0x64, 0x00, 0x21, 0x01, 0x90, 0x01})
      .EndMarker();
  Load(record);
  Dirty();
  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);
  EXPECT_EQ(File().DataSize, 10000);
  EXPECT_EQ(File().RunList, (Runs{{Lcn(100), 2}, {Lcn(500), 1}}));
}

// An extension record of base record 10 (sequence number 1) holding a piece
// of $DATA that maps clusters first_vcn to last_vcn of the file.
MftRecordBuilder Extension(std::uint32_t number, std::int64_t real_size, std::uint64_t first_vcn,
                           std::uint64_t last_vcn, const Bytes& runs) {
  MftRecordBuilder record = testing::NumberedRecord(number, 10);
  record.NonResidentData(real_size, runs).EndMarker();
  const std::size_t data_at = record.AttributeOffset(0);
  record.SetU64(data_at + 16, first_vcn).SetU64(data_at + 24, last_vcn);
  return record;
}

TEST_F(Decode, ResidentAttributeListJoinsPiecesAndAMissingRecordIsAHole) {
  // $DATA of 7 clusters: 0-1 in record 11, 2-4 in record 12, 5-6 in record
  // 13, which the image no longer holds.
  using testing::ListEntryBytes;
  const Bytes body = testing::ResidentListBody(
      {ListEntryBytes(0x10, 0, 10), ListEntryBytes(0x30, 0, 10), ListEntryBytes(0x80, 5, 13),
       ListEntryBytes(0x80, 0, 11), ListEntryBytes(0x80, 2, 12)});
  MftRecordBuilder base = testing::NumberedRecord(10);
  base.StandardInformation(1).Attribute(0x20, body).FileName(5, "big.bin").EndMarker();
  MftRecordBuilder first = Extension(11, 7 * 4096 - 10, 0, 1, {0x11, 0x02, 0x64});
  first.SetU64(first.AttributeOffset(0) + 40, 7 * 4096);  // allocated: all 7 clusters
  // A record 12 of another file comes first in the image: its base differs.
  MftRecordBuilder stranger = Extension(12, 0, 2, 4, {0x11, 0x03, 0x10});
  stranger.SetU64(32, 99 | (std::uint64_t{1} << 48));
  session_.Geometry.BytesPerCluster = 4096;
  session_.MFTImage = MftImageBuilder()
                          .AddEmpty()
                          .Add(base)
                          .Add(stranger)
                          .Add(Extension(12, 0, 2, 4, {0x21, 0x03, 0xC8, 0x00}))
                          .Add(first)
                          .Build();
  session_.MFTImageSize = static_cast<std::int32_t>(session_.MFTImage.size()) - 1024;

  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);
  EXPECT_EQ(File().DataSize, 7 * 4096 - 10);
  EXPECT_EQ(File().RunList, (Runs{{Lcn(100), 2}, {Lcn(200), 3}, {Lcn(0), 2, true}}));
  EXPECT_EQ(File().MissingClusters, 2);
}

TEST_F(Decode, NamedStreamIsDecodedOnlyWhenAskedFor) {
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "doc.txt")
      .NonResidentData(4096, {0x11, 0x01, 0x40})
      .ResidentData({'z', 'o', 'n', 'e'}, std::nullopt, "Zone.Identifier")
      .EndMarker();
  Load(record);
  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);
  EXPECT_EQ(File().RunList, (Runs{{Lcn(0x40), 1}}));
  ASSERT_TRUE(DecodeFileRecord(session_, 1024, observer_, "Zone.Identifier"));
  EXPECT_TRUE(File().DataResident);
  EXPECT_EQ(File().ResidentData, (Bytes{'z', 'o', 'n', 'e'}));
  EXPECT_EQ(NamedStreams(session_, 1024, observer_), std::vector<std::string>{"Zone.Identifier"});
}

TEST_F(Decode, DataAfterIndexRootIsNotReached) {
  MftRecordBuilder record;
  record.StandardInformation(1).FileName(5, "x").IndexRoot().ResidentData({1, 2}).EndMarker();
  Load(record);
  Dirty();
  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);
  EXPECT_EQ(File().DataSize, 0);
  EXPECT_TRUE(File().RunList.empty());
}

TEST_F(Decode, ZeroLengthOrAWalkLeavingTheRecordMeansNoData) {
  // A $DATA first, then an attribute of length 0: the walk cannot go on.
  MftRecordBuilder zero;
  zero.ResidentData({1, 2, 3}).FileName(5, "x").LastAttributeLength(0).EndMarker();
  Load(zero);
  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);

  // A $DATA whose length sends the walk past the record's end.
  MftRecordBuilder beyond;
  beyond.ResidentData({1, 2, 3}).LastAttributeLength(2000).EndMarker();
  Load(beyond);
  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);
  EXPECT_EQ(File().DataSize, 0);
}

TEST_F(Decode, ResidentValueReachingPastItsAttributeIsNoData) {
  // The bytes behind the value's attribute (the end marker, the record's
  // slack) are no part of the file: the record is damaged.
  MftRecordBuilder record;
  record.FileName(5, "x").ResidentData({1, 2, 3, 4}).EndMarker(1);
  const std::size_t data_at = record.AttributeOffset(1);
  record.SetU32(data_at + 16, 0xFFFF);  // value length 65535 from offset 24
  Load(record);
  ASSERT_TRUE(DecodeAt());
  EXPECT_FALSE(File().DataResident);
  EXPECT_EQ(File().DataSize, 0);
  EXPECT_TRUE(File().ResidentData.empty());
}

TEST_F(Decode, OffsetOutsideTheImageDecodesNothing) {
  MftRecordBuilder record;
  record.ResidentData({1}).EndMarker();
  Load(record);
  Dirty();
  const auto image_bytes = static_cast<std::int32_t>(session_.MFTImage.size());
  for (const std::int32_t offset : {-1024, image_bytes - 1023, image_bytes, INT32_MAX}) {
    EXPECT_FALSE(DecodeAt(offset)) << offset;
    EXPECT_FALSE(File().DataResident);
    EXPECT_EQ(File().DataSize, 0);
  }
}

TEST_F(Decode, PumpsOncePerAttributeAndPerRunHeader) {
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "a")
      .NonResidentData(8192, {0x11, 0x01, 0x40, 0x11, 0x01, 0x10})
      .EndMarker();
  Load(record);
  ASSERT_TRUE(DecodeAt());
  // Three attributes, two runs and the header 00 that ends the list.
  EXPECT_EQ(observer_.Pumps(), 3 + 3);
}

}  // namespace
}  // namespace kelvara::engine
