// The record reader: which records the attribute walk accepts, where it notes
// attributes, the fix-up, names and the numeric fields.

#include "engine/records/mft_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ntfs/attribute.h"
#include "engine/ntfs/file_name.h"
#include "engine/ntfs/standard_information.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/recording_observer.h"

namespace kelvara::engine {
namespace {

using testing::MftImageBuilder;
using testing::MftRecordBuilder;
using testing::RecordingObserver;

// Runs the walk over a 1024-byte record at p with the default cursor. The stop flag stays true, so
// Interrupted cannot come back, and the observer is dropped: tests that count pumps or choose a
// cursor call ExamineRecord themselves.
RecordExamination Examine(const std::vector<std::uint8_t>& image, ImagePos p = 0) {
  RecordingObserver observer;
  const bool running = true;
  return ExamineRecord(image, p, 1024, observer, running);
}

// The one record lies at position 0, so the offsets the builder reports can be compared with noted
// positions without adding a base.
std::vector<std::uint8_t> ImageOf(const MftRecordBuilder& record) {
  return MftImageBuilder().Add(record).Build();
}

TEST(ExamineRecord, FileRecordNotesEachAttributeWhereItStarts) {
  MftRecordBuilder record;
  record.StandardInformation(1).FileName(5, "a.txt").ResidentData({1, 2, 3}).EndMarker(0x11477982);
  // The empty record in front moves the tested one to 1024. Noted positions must therefore count
  // from the start of the image; an offset inside the record would miss by 1024.
  const auto image = MftImageBuilder().AddEmpty().Add(record).Build();

  const RecordExamination result = Examine(image, 1024);

  EXPECT_EQ(result.Kind, RecordKind::File);
  EXPECT_EQ(result.Positions.StdInfoAt, 1024 + record.AttributeOffset(0));
  EXPECT_EQ(result.Positions.FileNameAt, 1024 + record.AttributeOffset(1));
  EXPECT_EQ(result.Positions.DataAt, 1024 + record.AttributeOffset(2));
  // Zero means the attribute was not met. No attribute can start at position 0, since a record's
  // header lies there.
  EXPECT_EQ(result.Positions.IndexRootAt, 0u);
  EXPECT_EQ(result.Positions.IndexAllocationAt, 0u);
}

TEST(ExamineRecord, IndexAttributesMakeAFolder) {
  MftRecordBuilder record;
  record.StandardInformation(1)
      .FileName(5, "Docs")
      .IndexRoot()
      .IndexAllocation()
      .Bitmap()
      .EndMarker(1);
  const RecordExamination result = Examine(ImageOf(record));
  EXPECT_EQ(result.Kind, RecordKind::Folder);
  // An $INDEX_ROOT alone is enough for a folder, as the late record in RecordSizes shows; here
  // both index attributes must also be noted, each at its own start.
  EXPECT_EQ(result.Positions.IndexRootAt, record.AttributeOffset(2));
  EXPECT_EQ(result.Positions.IndexAllocationAt, record.AttributeOffset(3));
}

// One record and the kind expected from it under each cursor. The two differ where the walk meets
// damage: the strict rules then reject the record, the scan judges it by what was noted up to
// there.
struct WalkCase {
  const char* Name;
  MftRecordBuilder Record;
  RecordKind Strict;  // the decoder's rules (kDecoderCursor)
  RecordKind Scan;    // the scan's (kScanCursor): a Damaged walk keeps the record
};

// The attributes take indexes 0 and 1, and no end marker is written, so a case can append its own
// attributes and must close the record itself where the walk gets that far.
MftRecordBuilder FileRecord() {
  MftRecordBuilder record;
  record.StandardInformation(1).FileName(5, "a.txt");
  return record;
}

// An attribute of type 0x40 whose 16-bit length reads right and whose 32-bit
// length reaches far past the record.
MftRecordBuilder LengthDisagreeing() {
  MftRecordBuilder record = FileRecord();
  record.Attribute(0x40, std::vector<std::uint8_t>(16, 0));
  // 0x10000 + 32 is 65568, whose low 16 bits are 32. A reader of those bits alone would step on to
  // the end marker and find nothing wrong; the full length cannot fit in 1024 bytes.
  return record.LastAttributeLength(0x10000 + 32).EndMarker(1);
}

// A named $DATA whose name offset points past its attribute.
MftRecordBuilder NameBeyondItsAttribute() {
  MftRecordBuilder record = FileRecord();
  // Taken before the $DATA is added, because this is where it will start; afterwards the builder's
  // next offset lies behind it.
  const std::size_t at = record.NextAttributeOffset();
  record.ResidentData({1}, std::nullopt, "ads");
  // The name offset is the 16-bit field at byte 10 of the attribute header. With 1000 there, the
  // three units of the name would start far behind the small attribute that owns them.
  return record.SetU16(at + 10, 1000).EndMarker(1);
}

std::vector<WalkCase> WalkCases() {
  using K = RecordKind;
  std::vector<WalkCase> cases;
  // The four bytes behind the marker stand where an attribute has its length. Here they read 0 and
  // in the next case 8, both of which would be damage, so the marker must be recognised before any
  // length is checked.
  cases.push_back({"EndMarkerFollowedByZerosAsLinuxDriversLeaveIt", FileRecord().EndMarker(0),
                   K::File, K::File});
  cases.push_back(
      {"EndMarkerFollowedByNonZero", FileRecord().EndMarker(0x00000008), K::File, K::File});
  // A step of zero bytes would keep the walk on the same attribute for ever. The type is above
  // 0xA0, which ends a walk, yet the result is damage: the length is judged before the type may
  // end it.
  cases.push_back({"LengthZeroIsDamage", FileRecord().Attribute(0xC0).LastAttributeLength(0),
                   K::Rejected, K::File});
  // The end marker is the full 0xFFFFFFFF. Type 0x000000FF shares only its low byte, so it is held
  // to the length rule and its zero length counts as damage.
  cases.push_back({"TypeFFWithoutTheWholeMarkerIsAnAttribute",
                   FileRecord().Attribute(0xFF).LastAttributeLength(0), K::Rejected, K::File});
  // The 0xC0 attribute has a sound length this time, so the walk stops there without error. The
  // $DATA with length zero behind it is not reached, and even the strict rules accept the record.
  cases.push_back({"TypeAboveA0EndsTheWalkBeforeTheDamageBehindIt",
                   FileRecord().Attribute(0xC0).Attribute(0x80).LastAttributeLength(0), K::File,
                   K::File});
  // The $INDEX_ROOT was noted before the walk broke off, so the scan reports a folder and not a
  // plain file.
  cases.push_back({"LengthZeroAfterIndexRoot",
                   FileRecord().IndexRoot().Attribute(0x40).LastAttributeLength(0).EndMarker(1),
                   K::Rejected, K::Folder});
  cases.push_back(
      {"LengthsDisagreeingBetween16And32Bits", LengthDisagreeing(), K::Rejected, K::File});
  // The low byte of 0x100 is 0x00. Judged by that byte, the type would not be above 0xA0, and the
  // walk would run on into the damaged 0x40 attribute.
  cases.push_back({"LoggedUtilityStreamEndsTheWalk",
                   FileRecord().Attribute(0x100).Attribute(0x40).LastAttributeLength(0), K::File,
                   K::File});
  // The low byte of 0x190 is 0x90, the type of $INDEX_ROOT. The attribute's content is still that
  // of an index root, so comparing one byte would turn this file into a folder.
  cases.push_back({"WholeTypeCountsNotItsLowByte",
                   FileRecord().IndexRoot().LastAttributeType(0x190).EndMarker(1), K::File,
                   K::File});
  // Only "FI" decides; the third and fourth bytes may be anything.
  cases.push_back({"SignatureFIWithAnyBytesBehind", FileRecord().Signature("FIxy").EndMarker(1),
                   K::File, K::File});
  // A wrong signature is no damage that the scan forgives: without "FI" neither cursor keeps the
  // record.
  cases.push_back({"SignatureWithSecondByteChanged", FileRecord().Signature("FXLE").EndMarker(1),
                   K::Rejected, K::Rejected});
  cases.push_back({"FirstAttributeBeyondTheRecord", MftRecordBuilder().FirstAttributeOffset(1025),
                   K::Rejected, K::File});
  // An offset of 1024 in a 1024-byte record leaves no room even for an end marker, so equality
  // already counts as damage. The case before it is one byte further.
  cases.push_back({"FirstAttributeOnTheRecordEnd", MftRecordBuilder().FirstAttributeOffset(1024),
                   K::Rejected, K::File});
  cases.push_back({"AttributeRunningPastTheRecord",
                   FileRecord().Attribute(0x40).LastAttributeLength(0x800).EndMarker(1),
                   K::Rejected, K::File});
  // This and the next two cases each fall short of a different header: 8 is below the 16 common
  // bytes, 16 below the 24 of a resident header, 56 below the 64 of a non-resident one. One shared
  // minimum would let the later ones through.
  cases.push_back({"LengthShorterThanTheCommonHeader",
                   FileRecord().Attribute(0x40).LastAttributeLength(8).EndMarker(1), K::Rejected,
                   K::File});
  cases.push_back({"ResidentLengthShorterThanItsHeader",
                   FileRecord().Attribute(0x40).LastAttributeLength(16).EndMarker(1), K::Rejected,
                   K::File});
  cases.push_back({"NonResidentLengthShorterThanItsHeader",
                   FileRecord().IndexAllocation().LastAttributeLength(56).EndMarker(1), K::Rejected,
                   K::File});
  // The stated value length is 65540, whose low 16 bits are 4, just the number of bytes present.
  // The check has to use all 32 bits.
  cases.push_back({"ResidentValueBeyondItsAttribute",
                   FileRecord().ResidentData({1, 2, 3, 4}, 0x10000 + 4).EndMarker(1), K::Rejected,
                   K::File});
  cases.push_back({"NameBeyondItsAttribute", NameBeyondItsAttribute(), K::Rejected, K::File});
  return cases;
}

TEST(ExamineRecord, WalkEndsAsTheBytesSayUnderBothRules) {
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.Name);
    // Both cursors walk the same bytes, so a difference in kind comes from the rules alone.
    const std::vector<std::uint8_t> image = ImageOf(c.Record);
    RecordingObserver observer;
    const bool running = true;
    EXPECT_EQ(ExamineRecord(image, 0, 1024, observer, running, kDecoderCursor).Kind, c.Strict);
    const RecordExamination scan = ExamineRecord(image, 0, 1024, observer, running, kScanCursor);
    EXPECT_EQ(scan.Kind, c.Scan);
    // Only damage makes the two differ, and a damaged walk has no data size.
    if (c.Strict != c.Scan) {
      EXPECT_TRUE(scan.Damaged);
      EXPECT_EQ(scan.DataSize, 0);
    }
  }
}

TEST(ExamineRecord, DamagedWalkKeepsWhatCameBeforeForTheScan) {
  MftRecordBuilder record = FileRecord();
  record.ResidentData({1, 2, 3}).Attribute(0x90, std::vector<std::uint8_t>(8, 0));
  // The damage sits behind a sound three-byte $DATA. That attribute keeps its noted position, but
  // its size is withheld because the walk did not finish.
  record.LastAttributeLength(0x10000 + 32).EndMarker(1);
  const auto image = ImageOf(record);
  RecordingObserver observer;
  const bool running = true;
  const RecordExamination scan = ExamineRecord(image, 0, 1024, observer, running, kScanCursor);
  ASSERT_EQ(scan.Kind, RecordKind::File);  // the damaged $INDEX_ROOT makes no folder
  EXPECT_TRUE(scan.Damaged);
  EXPECT_EQ(ReadRecordName(image, scan.Positions.FileNameAt), "a.txt");
  EXPECT_EQ(scan.Positions.DataAt, record.AttributeOffset(2));
  EXPECT_EQ(scan.DataSize, 0);
}

TEST(ExamineRecord, TwoFileNamesTheSecondWins) {
  MftRecordBuilder record;
  // The names carry different parents, 5 and 77, so the checks show that name and parent are both
  // read from the attribute noted last. Position in the record decides.
  record.FileName(5, "FIRST~1.TXT", 2).FileName(77, "First name.txt", 1).EndMarker(1);
  const auto image = ImageOf(record);
  const RecordExamination result = Examine(image);
  ASSERT_EQ(result.Kind, RecordKind::File);
  EXPECT_EQ(ReadRecordName(image, result.Positions.FileNameAt), "First name.txt");
  EXPECT_EQ(ReadParentNumber(image, result.Positions.FileNameAt), 77);
}

TEST(ExamineRecord, StopDuringTheWalkInterrupts) {
  MftRecordBuilder record;
  record.StandardInformation(1).FileName(5, "a").ResidentData({}).EndMarker(1);
  const auto image = ImageOf(record);
  bool running = true;
  RecordingObserver observer;
  // The walk sees the flag by reference, so clearing it inside the second pump takes effect at
  // once: it ends there, and a third pump does not follow.
  observer.AtPump(2, [&] { running = false; });
  EXPECT_EQ(ExamineRecord(image, 0, 1024, observer, running).Kind, RecordKind::Interrupted);
  EXPECT_EQ(observer.Pumps(), 2);

  // One pump per attribute, the end marker included.
  running = true;
  // A fresh observer starts its count at zero and carries no stop. Three attributes and the marker
  // make four pumps.
  RecordingObserver counting;
  EXPECT_EQ(ExamineRecord(image, 0, 1024, counting, running).Kind, RecordKind::File);
  EXPECT_EQ(counting.Pumps(), 4);
}

TEST(ExamineRecord, RecordAtTheEndOfABufferWithoutSpareBytesStaysInside) {
  // The walk may look at the first bytes after the record; here there are none.
  MftRecordBuilder record;
  record.FirstAttributeOffset(1024);
  // Built without the image builder, the buffer is exactly 1024 bytes. The first attribute would
  // start at 1024, one past the last valid index, so the bounds check must come before the type is
  // read.
  const std::vector<std::uint8_t> image = record.Build();
  EXPECT_EQ(Examine(image).Kind, RecordKind::Rejected);
}

// The fix-up.

std::vector<std::uint8_t> RecordWithFixups(std::uint16_t array_offset, std::uint16_t entries) {
  MftRecordBuilder record;
  record.Protect(false).UpdateSequence(array_offset, entries, 0xAAAA);
  std::vector<std::uint8_t> bytes = record.Build();
  for (std::size_t i = 1; i < entries && array_offset + 2 * i + 1 < 1024; ++i) {
    bytes[array_offset + 2 * i] = static_cast<std::uint8_t>(0x10 + i);
    bytes[array_offset + 2 * i + 1] = static_cast<std::uint8_t>(0x20 + i);
  }
  // Written after the entries, so where the array overlaps a sector end, 0xAA wins over the
  // entry's value.
  for (std::size_t off : {510, 511, 1022, 1023}) {
    bytes[off] = 0xAA;
  }
  return bytes;
}

TEST(ApplyFixups, RestoresTheLastTwoBytesOfEachStride) {
  std::vector<std::uint8_t> image = RecordWithFixups(48, 3);
  const std::vector<std::uint8_t> before = image;
  ApplyFixups(image, 0, 1024);
  EXPECT_EQ(image[510], 0x11);
  EXPECT_EQ(image[511], 0x21);
  EXPECT_EQ(image[1022], 0x12);
  EXPECT_EQ(image[1023], 0x22);
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i != 510 && i != 511 && i != 1022 && i != 1023) {
      ASSERT_EQ(image[i], before[i]) << "byte " << i;
    }
  }
}

// The first entry is the sequence number itself; only the entries after it hold bytes to restore.
TEST(ApplyFixups, OneEntryChangesNothing) {
  std::vector<std::uint8_t> image = RecordWithFixups(48, 1);
  const std::vector<std::uint8_t> before = image;
  ApplyFixups(image, 0, 1024);
  EXPECT_EQ(image, before);
}

TEST(ApplyFixups, TwiceGivesTheBytesOfOnce) {
  // At 48 the array is clear of the sector ends. Each other offset makes its six bytes touch
  // 510-511 or 1022-1023: 506 covers 506 to 511, 1020 covers 1020 to 1025.
  for (std::uint16_t array_offset : {48, 506, 507, 508, 1018, 1019, 1020}) {
    SCOPED_TRACE(array_offset);
    std::vector<std::uint8_t> once = RecordWithFixups(array_offset, 3);
    ApplyFixups(once, 0, 1024);
    std::vector<std::uint8_t> twice = once;
    ApplyFixups(twice, 0, 1024);
    EXPECT_EQ(twice, once);
  }
}

// An array that reaches a sector's last two bytes overlaps the places it
// restores (here entry 6's source is entry 2's target in a 4 KiB record): a
// second fix-up would then give other bytes than the first. Such a record is
// left as it is.
TEST(ApplyFixups, ArrayReachingASectorEndIsLeftAlone) {
  constexpr std::uint64_t kRecord = 4096;
  // Nine entries take 18 bytes: 1010 to 1027 crosses the second sector end, 500 to 517 and 505 to
  // 522 cross the first, the last at an odd offset.
  for (const std::uint16_t array_offset : {1010, 500, 505}) {
    SCOPED_TRACE(array_offset);
    std::vector<std::uint8_t> image(kRecord);
    for (std::size_t i = 0; i < image.size(); ++i) {
      // Neighbouring bytes differ, so copying entry 1 to bytes 510-511 would show in the
      // comparison.
      image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    image[4] = static_cast<std::uint8_t>(array_offset & 0xFF);
    image[5] = static_cast<std::uint8_t>(array_offset >> 8);
    image[6] = 9;  // 1 + 4096 / 512 entries
    image[7] = 0;
    const std::vector<std::uint8_t> before = image;
    ApplyFixups(image, 0, kRecord);
    EXPECT_EQ(image, before);
  }
}

TEST(ApplyFixups, NeverWritesOutsideTheRecord) {
  // Entry counts and array offsets that reach beyond the 1024 bytes: the
  // record's neighbours keep every byte.
  struct Case {
    std::uint16_t ArrayOffset;
    std::uint16_t Entries;
  };
  // In turn: more entries than the record has strides, an array running far past the record, a
  // last entry just past its end, and an array that starts outside it.
  for (const Case c : {Case{48, 10}, Case{48, 0xFFFF}, Case{1020, 3}, Case{0xFFF0, 3}}) {
    SCOPED_TRACE(c.ArrayOffset);
    // The record is the middle one of three, so a stray write to either side lands in bytes that
    // are compared. Bytes inside it may change and are not checked.
    std::vector<std::uint8_t> image(3 * 1024, 0x5A);
    MftRecordBuilder().Protect(false).UpdateSequence(c.ArrayOffset, c.Entries).WriteTo(image, 1024);
    const std::vector<std::uint8_t> before = image;
    ApplyFixups(image, 1024, 1024);
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (i < 1024 || i >= 2048) {
        ASSERT_EQ(image[i], before[i]) << "byte " << i;
      }
    }
  }
}

TEST(ApplyFixups, EntryWhoseSourceLiesBeyondTheRecordIsNotApplied) {
  std::vector<std::uint8_t> image = RecordWithFixups(1020, 3);
  // The filler makes bytes 1024-1025 readable. If entry 2 were applied, 1022 would turn into 0x77.
  image.resize(2048, 0x77);
  ApplyFixups(image, 0, 1024);
  EXPECT_EQ(image[510], 0xAA);   // entry 1: source 1022-1023, the record's last bytes
  EXPECT_EQ(image[1022], 0xAA);  // entry 2: source 1024-1025 lies in the next record
}

TEST(ApplyFixups, RecordCutShortByTheBufferIsLeftAlone) {
  std::vector<std::uint8_t> image = RecordWithFixups(48, 3);
  // Bytes 510-511 are still present and could be restored, but a record that does not fit whole
  // must not be half repaired.
  image.resize(1000);
  const std::vector<std::uint8_t> before = image;
  ApplyFixups(image, 0, 1024);
  EXPECT_EQ(image, before);
}

TEST(ApplyFixups, ProtectedRecordReadsBackAsBuilt) {
  MftRecordBuilder record;
  record.Protect(false).SetU16(510, 0x1234).SetU16(1022, 0x5678);
  std::vector<std::uint8_t> image = record.Protect(true).Build();
  // Shows that building really replaced the value; otherwise the round trip would pass with a
  // fix-up that does nothing.
  EXPECT_NE(LoadU16(image, 510), 0x1234);
  ApplyFixups(image, 0, 1024);
  EXPECT_EQ(LoadU16(image, 510), 0x1234);
  EXPECT_EQ(LoadU16(image, 1022), 0x5678);
}

// Records of 1, 2 and 4 KiB carry 3, 5 and 9 update sequence entries: the
// fix-up restores the end of every 512-byte stride, and the walk takes
// attributes anywhere inside the record but not beyond it.
TEST(RecordSizes, FixupAndWalkCoverTheWholeRecord) {
  for (const std::size_t size : {std::size_t{1024}, std::size_t{2048}, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    MftRecordBuilder record(size);
    EXPECT_EQ(LoadU16(record.Build(), 6), 1 + size / 512);
    record.Protect(false);
    for (std::size_t end = 510; end < size; end += 512) {
      // Each stride gets a value made from its own offset, 0x11FE at 510 and 0x13FE at 1022, so
      // entries applied to the wrong stride would be noticed.
      record.SetU16(end, static_cast<std::uint16_t>(0x1000 + end));
    }
    std::vector<std::uint8_t> image = MftImageBuilder(size).Add(record.Protect(true)).Build();
    ApplyFixups(image, 0, size);
    for (std::size_t end = 510; end < size; end += 512) {
      EXPECT_EQ(LoadU16(image, end), 0x1000 + end) << end;
    }

    // Attributes late in the record are walked; a first attribute one byte
    // past the record's end is not.
    MftRecordBuilder late(size);
    // The only attribute starts at 824, 1848 or 3896. The record is a folder only if the walk gets
    // that far, so a fixed 1024-byte limit would fail for the larger sizes.
    late.FirstAttributeOffset(static_cast<std::uint16_t>(size - 200)).IndexRoot().EndMarker(1);
    std::vector<std::uint8_t> late_image = MftImageBuilder(size).Add(late).Build();
    RecordingObserver observer;
    const bool running = true;
    EXPECT_EQ(ExamineRecord(late_image, 0, size, observer, running).Kind, RecordKind::Folder);
    MftRecordBuilder beyond(size);
    beyond.FirstAttributeOffset(static_cast<std::uint16_t>(size + 1));
    const std::vector<std::uint8_t> beyond_image = MftImageBuilder(size).Add(beyond).Build();
    EXPECT_EQ(ExamineRecord(beyond_image, 0, size, observer, running).Kind, RecordKind::Rejected);
  }
}

// Names.

TEST(ReadRecordName, SurrogatePairIsOneCharacterALoneSurrogateAQuestionMark) {
  MftRecordBuilder record;
  // 0xD83D 0xDE00 join to U+1F600, four bytes in UTF-8. The last two units are the same halves in
  // reverse order, so they form no pair and each becomes its own question mark.
  record.FileNameUnits(5, {'A', 0x00E9, 0x0416, 0xD83D, 0xDE00, 'z', 0xDE00, 0xD83D}).EndMarker(1);
  const auto image = ImageOf(record);
  EXPECT_EQ(ReadRecordName(image, record.AttributeOffset(0)),
            "A\xC3\xA9\xD0\x96\xF0\x9F\x98\x80z??");
}

TEST(ReadRecordName, PositionZeroIsNoName) {
  const auto image = ImageOf(MftRecordBuilder().FileName(5, "x"));
  EXPECT_EQ(ReadRecordName(image, 0), "");
}

TEST(ReadRecordName, LongNameLateInTheRecordStaysInsideTheBuffer) {
  // A 255-unit name whose attribute starts 200 bytes before the record's end:
  // its units run into the spare bytes, which read as zero units.
  std::vector<std::uint8_t> image(2048, 0);
  const ImagePos f = 824;
  image[f + 88] = 255;
  // The units start at 914, so 55 of them fit before 1024. The other 200 are zero units, and each
  // still adds one byte to the name, which is why the size stays 255.
  for (ImagePos j = 0; f + 90 + 2 * j + 1 < 1024; ++j) {
    image[f + 90 + 2 * j] = 'n';
  }
  const std::string name = ReadRecordName(image, f);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(name.substr(0, 3), "nnn");

  image.resize(1024);  // no spare bytes at all: the bounded reads still stop
  EXPECT_EQ(ReadRecordName(image, f).size(), 255u);
}

TEST(AcceptName, RefusesMetadataAndKeepsOtherNamesWhole) {
  struct Case {
    const char* Name;
    std::optional<std::string> Expected;
  };
  // Only a leading dollar sign or an empty name is refused; a dollar sign further on and equals
  // signs in any place leave the name unchanged.
  const Case cases[] = {
      {"", std::nullopt}, {"$LogFile", std::nullopt}, {"$", std::nullopt},          {"x=1", "x=1"},
      {"==", "=="},       {"a=b=c", "a=b=c"},         {"Report.doc", "Report.doc"}, {".", "."},
      {"a$", "a$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AcceptName(c.Name), c.Expected);
  }
}

// Numeric fields.

TEST(FieldReaders, FullRangesAndBitPatterns) {
  MftRecordBuilder record;
  // Values at the edges: the record number must not come back as -1, the low half of the time has
  // its top bit set and must not be sign-extended into the high half, and the parent fills all 48
  // bits.
  record.RecordNumber(0xFFFFFFFF)
      .StandardInformation(0x01D9ABCD80000000ull)
      .FileName(0xFFFFFFFFFFFFull, "x")
      .NonResidentData(-2, {0x11, 0x01, 0x05})
      .ResidentData({1, 2}, 0x10000 + 100)
      .EndMarker(1);
  const auto image = ImageOf(record);
  RecordingObserver observer;
  const bool running = true;
  // Needs the scan's rules: the oversized resident value is damage, and the strict cursor would
  // reject the record before any field could be read.
  const RecordExamination result = ExamineRecord(image, 0, 1024, observer, running, kScanCursor);
  ASSERT_EQ(result.Kind, RecordKind::File);
  EXPECT_EQ(ReadRecordNumber(image, 0), 4294967295);
  EXPECT_EQ(ReadCreationTime(image, result.Positions.StdInfoAt), 0x01D9ABCD80000000ull);
  EXPECT_EQ(ReadParentNumber(image, result.Positions.FileNameAt), 0xFFFFFFFFFFFF);
  // The last $DATA counts: the resident one, 2^16 + 100 read as its 32 bits,
  // which reach past the attribute: the walk is damaged and gives no size.
  EXPECT_TRUE(result.Damaged);
  EXPECT_EQ(result.DataSize, 0);
  // The non-resident one's real size keeps its bit pattern.
  AttributeCursor cursor(image);
  RecordAttribute attribute;
  std::int64_t non_resident_size = 0;
  // The non-resident $DATA stands before the damaged one, so the cursor hands it out before the
  // walk breaks off.
  while (cursor.Next(attribute)) {
    if (attribute.NonResident) {
      non_resident_size = attribute.DataSize();
    }
  }
  EXPECT_EQ(non_resident_size, -2);
}

}  // namespace
}  // namespace kelvara::engine
