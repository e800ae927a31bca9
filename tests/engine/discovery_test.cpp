// Folder discovery, file discovery and the rebuilt folder paths, on small MFT
// images made of hand-built records.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/records/file_record_decoder.h"
#include "engine/records/mft_record.h"
#include "engine/scan/file_discovery.h"
#include "engine/scan/folder_discovery.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/recording_observer.h"

namespace kelvara::engine {
namespace {

using testing::FileTimeFromUtc;
using testing::MftImageBuilder;
using testing::MftRecordBuilder;
using testing::RecordingObserver;
using Strings = std::vector<std::string>;

MftRecordBuilder Folder(std::uint32_t number, std::uint64_t parent, std::string_view name) {
  MftRecordBuilder record;
  record.RecordNumber(number)
      .StandardInformation(FileTimeFromUtc(2020, 1, 1, 0, 0, 0))
      .FileName(parent, name)
      .IndexRoot()
      .EndMarker();
  return record;
}

MftRecordBuilder File(std::uint32_t number, std::uint64_t parent, std::string_view name,
                      std::int64_t size = 10) {
  MftRecordBuilder record;
  record.RecordNumber(number)
      .StandardInformation(FileTimeFromUtc(2026, 12, 14, 10, 15, 0))
      .FileName(parent, name)
      .NonResidentData(size, {0x11, 0x01, 0x40})
      .EndMarker();
  return record;
}

// A session over the image, scanning drive C: and writing dates in fixed
// patterns; times are converted in UTC.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    old_tz_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
    session_.SelectedDrive = "C:";
    session_.ScanRunning = true;
    session_.DateTimeFormats = platform::DateTimeFormat("%d.%m.%Y", "%H:%M:%S");
  }
  void TearDown() override {
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  void Load(const MftImageBuilder& image) {
    session_.MFTImage = image.Build();
    session_.MFTImageSize = image.Size();
  }

  ScanSession session_;
  RecordingObserver observer_;

 private:
  std::optional<std::string> old_tz_;
};

// Folder discovery.

TEST_F(Scan, FindFoldersListsFolderRecordsInImageOrder) {
  Load(MftImageBuilder()
           .Add(Folder(5, 5, "."))
           .Add(Folder(11, 5, "$Extend"))
           .Add(MftRecordBuilder().RecordNumber(12).IndexRoot().EndMarker())  // no $FILE_NAME
           .Add(Folder(64, 5, "a=b"))
           .Add(File(70, 64, "file.txt"))
           .Add(Folder(64, 5, "a=b"))
           .AddTail(512));
  FindFolders(session_, observer_);

  const FolderList& folders = session_.Folders;
  ASSERT_EQ(folders.Size(), 3);
  EXPECT_EQ(folders.Number(0), 5);
  EXPECT_EQ(folders.Parent(0), 5);
  EXPECT_EQ(folders.Name(0), ".");
  EXPECT_EQ(folders.Name(1), "a=b");  // names are kept whole
  EXPECT_EQ(folders.Number(2), 64);
  EXPECT_EQ(observer_.log, (Strings{"Folders found: 3"}));
  // Folder records are fixed up, the file record is left as it lay.
  EXPECT_EQ(session_.MFTImage[510], 0x00);
  EXPECT_EQ(session_.MFTImage[4 * 1024 + 510], 0x01);
}

TEST_F(Scan, FindFoldersReportsPercentOnlyWhenItChanges) {
  MftImageBuilder image;
  for (int i = 0; i < 8; ++i) {
    image.Add(Folder(100 + i, 5, "f"));
  }
  Load(image);
  FindFolders(session_, observer_);
  using P = RecordingObserver::Percent;
  EXPECT_EQ(observer_.percents,
            (std::vector<P>{{2, 12}, {2, 25}, {2, 37}, {2, 50}, {2, 62}, {2, 75}, {2, 87}}));
}

TEST_F(Scan, FindFoldersAfterSkipStepsThroughTheRestWithoutExamining) {
  MftImageBuilder image;
  for (int i = 0; i < 5; ++i) {
    image.Add(Folder(100 + i, 5, "f"));
  }
  Load(image);
  // Pumps: one per position and one per attribute (4 per folder record).
  observer_.AtPump(6, [&] { session_.SkipRequested = true; });
  FindFolders(session_, observer_);
  EXPECT_EQ(session_.Folders.Size(), 1);
  // One pump for each of the 5 positions, and 4 attributes of the one record
  // examined: the skip came at the pump of position 1024.
  EXPECT_EQ(observer_.Pumps(), 5 + 4);
  EXPECT_EQ(observer_.log, (Strings{"Folders found: 1"}));
}

// Folder paths.

struct FolderRow {
  std::int64_t Number;
  std::int64_t Parent;
  const char* Name;
};

struct PathCase {
  const char* Name;
  std::vector<FolderRow> Folders;
  std::int64_t Parent;
  const char* FileName;
  const char* Expected;
};

TEST_F(Scan, BuildFolderPathClimbsTheFolderList) {
  const FolderRow root{5, 5, "."};
  const std::int64_t k2p31 = std::int64_t{1} << 31;
  const std::int64_t k2p32 = std::int64_t{1} << 32;
  const std::vector<PathCase> cases = {
      {"FileInTheRoot", {root}, 5, "a.txt", "C:\\.\\"},
      {"RootFolderNotFound", {}, 5, "a.txt", "C:\\Folder 5\\"},
      {"TwoLevelsDown", {root, {100, 5, "A"}, {101, 100, "B"}}, 101, "f", "C:\\A\\B\\"},
      {"FirstFolderOfTheList", {{100, 5, "A"}, root}, 100, "f", "C:\\A\\"},
      {"ParentMissing", {root}, 1234, "f", "C:\\Folder 1234\\"},
      // A folder whose parent is gone stands under "Folder <parent>", so two
      // such folders of one name keep their files apart.
      {"ChainBreaksFurtherUp", {{200, 999, "Old"}}, 200, "f", "C:\\Folder 999\\Old\\"},
      {"SameNameUnderAnotherLostParent",
       {{200, 999, "Old"}, {201, 998, "Old"}},
       201,
       "f",
       "C:\\Folder 998\\Old\\"},
      {"FirstOfTwoEqualNumbers", {{300, 5, "First"}, {300, 5, "Second"}}, 300, "f", "C:\\First\\"},
      {"ParentOf2p32OrMoreIsNeverFound",
       {{100, 5, "A"}},
       k2p32 + 100,
       "f",
       "C:\\Folder 4294967396\\"},
      {"ParentBetween2p31And2p32", {{k2p31 + 5, 5, "Hi"}}, k2p31 + 5, "f", "C:\\"},
      {"FolderWhoseParentIs2p31OrMore",
       {{400, 3000000000, "X"}, {401, 400, "Y"}},
       401,
       "f",
       "C:\\X\\Y\\"},
      {"CircleOfTwo", {{500, 501, "P"}, {501, 500, "Q"}}, 500, "f", "C:\\Q\\P\\"},
      {"OwnParent", {{600, 600, "S"}}, 600, "f", "C:\\S\\"},
      {"ColonInAFolderName", {{700, 5, "a:b"}}, 700, "f", "C:\\a:b\\"},
      {"ColonOrBackslashInTheFileNameKeepsItsFolder", {root}, 5, "x:y\\z", "C:\\.\\"},
      {"DriveAlreadyInThePath", {{800, 5, "C:"}}, 800, "f", "C:\\"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    session_.Folders.Clear();
    for (const FolderRow& row : c.Folders) {
      session_.Folders.Append(row.Number, row.Parent, row.Name);
    }
    TMFTFile file;
    file.ParentNumber = c.Parent;
    file.FileName = c.FileName;
    ASSERT_TRUE(BuildFolderPath(session_, observer_, file));
    EXPECT_EQ(file.FilePath, c.Expected);
  }
}

TEST_F(Scan, StopDuringThePathWalkBuildsNothing) {
  session_.Folders.Append(100, 5, "A");
  TMFTFile file;
  file.ParentNumber = 100;
  file.FileName = "f";
  file.FilePath = "before";
  observer_.AtPump(1, [&] { session_.ScanRunning = false; });
  EXPECT_FALSE(BuildFolderPath(session_, observer_, file));
  EXPECT_EQ(file.FilePath, "before");
}

// File discovery.

TEST_F(Scan, FindFilesWritesOneEntryPerFileUnderItsFolderPath) {
  MftRecordBuilder resident;
  resident.RecordNumber(80)
      .StandardInformation(FileTimeFromUtc(2001, 2, 3, 4, 5, 6))
      .FileName(5, "small.txt")
      .ResidentData(std::vector<std::uint8_t>(300, 0x41))
      .EndMarker(0);  // zeros behind the marker, as Linux drivers write it
  MftRecordBuilder no_times;
  no_times.RecordNumber(85).FileName(64, "no times.bin").EndMarker(0x1234);
  MftRecordBuilder bad_time;
  bad_time.RecordNumber(86)
      .StandardInformation(0xFFFFFFFFFFFFFFFFull)
      .FileName(64, "bad time.bin")
      .EndMarker();
  Load(MftImageBuilder()
           .Add(Folder(5, 5, "."))
           .Add(Folder(64, 5, "Docs"))
           .Add(resident)
           .Add(File(81, 64, "Report.doc", 5000))
           .Add(File(82, 64, "$LogFile"))
           .Add(File(83, 64, "REPORT.DOC", 7000))
           .Add(File(84, 5, "a=b=c", 1))
           .Add(no_times)
           .Add(bad_time)
           .Add(File(87, 64, "Report.doc", 9)));
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);

  const FindCatalog& catalog = session_.Catalog;
  EXPECT_EQ(catalog.ReadSections(), (Strings{"C:\\.\\", "C:\\Docs\\"}));
  // a=b=c: kept whole, its entry readable.
  EXPECT_EQ(catalog.ReadSection("C:\\.\\"), (Strings{"small.txt", "a=b=c"}));
  EXPECT_EQ(catalog.ReadString("C:\\.\\", "small.txt", ""), "2048#300#03.02.2001 04:05:06");
  EXPECT_EQ(catalog.ReadString("C:\\.\\", "a=b=c", ""), "6144#1#14.12.2026 10:15:00");
  // Report.doc and REPORT.DOC: two files, each under its own name and found
  // by it; another letter case finds the later.
  EXPECT_EQ(catalog.ReadSection("C:\\Docs\\"), (Strings{"Report.doc", "REPORT.DOC", "no times.bin",
                                                        "bad time.bin", "Report (2).doc"}));
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "Report.doc", ""), "3072#5000#14.12.2026 10:15:00");
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "REPORT.DOC", ""), "5120#7000#14.12.2026 10:15:00");
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "report.doc", ""), "5120#7000#14.12.2026 10:15:00");
  // No $STANDARD_INFORMATION, and a time that cannot be converted: the fixed
  // fallback date, not the time of the file before.
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "no times.bin", ""), "7168#0#01.01.1601 00:00:00");
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "bad time.bin", ""), "8192#0#01.01.1601 00:00:00");
  // The entries hold the same in the volume's terms: the creation time as
  // the FILETIME itself, none for a record without $STANDARD_INFORMATION.
  EXPECT_EQ(*catalog.FindEntry("C:\\.\\", "small.txt"),
            (CatalogEntry{2048, 300, FileTimeFromUtc(2001, 2, 3, 4, 5, 6)}));
  EXPECT_EQ(catalog.FindEntry("C:\\Docs\\", "Report.doc")->RecordOffset, 3072);
  // A second record under the very same name takes a free variant of it.
  EXPECT_EQ(catalog.FindEntry("C:\\Docs\\", "Report (2).doc")->RecordOffset, 9216);
  EXPECT_EQ(catalog.FindEntry("C:\\Docs\\", "no times.bin")->Created, std::nullopt);
  EXPECT_EQ(catalog.FindEntry("C:\\Docs\\", "bad time.bin")->Created, 0xFFFFFFFFFFFFFFFFull);

  EXPECT_EQ(session_.FilesFound, 7);
  EXPECT_EQ(observer_.folders, (Strings{"C:\\.\\", "C:\\Docs\\"}));
  ASSERT_EQ(session_.Tree.NodeCount(), 3u);
  EXPECT_EQ(session_.Tree.SectionOf(1), "C:\\.\\");
  EXPECT_EQ(session_.Tree.SectionOf(2), "C:\\Docs\\");
}

// A file whose name and data live in extension records behind a resident
// attribute list is listed once, from its base record; a file with two long
// names (hard links) under each; a short name beside a long one never.
TEST_F(Scan, FindFilesListsBaseRecordsOnceAndEachLongNameOfAFile) {
  using testing::ListEntryBytes;
  using testing::NumberedRecord;
  MftRecordBuilder base = NumberedRecord(70);
  base.StandardInformation(FileTimeFromUtc(2019, 5, 6, 7, 8, 9))
      .Attribute(0x20, testing::ResidentListBody(
                           {ListEntryBytes(0x10, 0, 70), ListEntryBytes(0x30, 0, 71),
                            ListEntryBytes(0x80, 0, 72), ListEntryBytes(0x80, 3, 73)}))
      .EndMarker();
  MftRecordBuilder name = NumberedRecord(71, 70);
  name.FileName(64, "big.bin").EndMarker();
  MftRecordBuilder first_data = NumberedRecord(72, 70);
  first_data.NonResidentData(5 * 4096 + 17, {0x11, 0x03, 0x40}).EndMarker();
  MftRecordBuilder more_data = NumberedRecord(73, 70);
  more_data.NonResidentData(0, {0x11, 0x03, 0x50}).EndMarker();
  more_data.SetU64(more_data.AttributeOffset(0) + 16, 3)
      .SetU64(more_data.AttributeOffset(0) + 24, 5);
  MftRecordBuilder linked = NumberedRecord(80);
  linked.StandardInformation(FileTimeFromUtc(2020, 2, 2, 2, 2, 2))
      .FileName(64, "a.txt")
      .FileName(65, "b.txt")
      .ResidentData({'l', 'i', 'n', 'k'})
      .EndMarker();
  constexpr std::uint8_t kShortName = 2;
  constexpr std::uint8_t kLongName = 1;
  MftRecordBuilder short_and_long = NumberedRecord(81);
  short_and_long.StandardInformation(FileTimeFromUtc(2021, 3, 3, 3, 3, 3))
      .FileName(64, "LONGFI~1.TXT", kShortName)
      .FileName(64, "Long file name.txt", kLongName)
      .ResidentData({'x'})
      .EndMarker();
  Load(MftImageBuilder()
           .Add(Folder(5, 5, "."))
           .Add(Folder(64, 5, "Docs"))
           .Add(Folder(65, 5, "Other"))
           .Add(first_data)  // an extension record before its base
           .Add(base)
           .Add(name)
           .Add(more_data)
           .Add(linked)
           .Add(short_and_long));
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);

  const FindCatalog& catalog = session_.Catalog;
  EXPECT_EQ(catalog.ReadSections(), (Strings{"C:\\Docs\\", "C:\\Other\\"}));
  EXPECT_EQ(catalog.ReadSection("C:\\Docs\\"), (Strings{"big.bin", "a.txt", "Long file name.txt"}));
  EXPECT_EQ(catalog.ReadSection("C:\\Other\\"), Strings{"b.txt"});
  // The base record's offset and date, the size from the first $DATA piece.
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "big.bin", ""), "4096#20497#06.05.2019 07:08:09");
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "a.txt", ""), "7168#4#02.02.2020 02:02:02");
  EXPECT_EQ(catalog.ReadString("C:\\Other\\", "b.txt", ""), "7168#4#02.02.2020 02:02:02");
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "Long file name.txt", ""),
            "8192#1#03.03.2021 03:03:03");
  EXPECT_EQ(session_.FilesFound, 4);
}

TEST_F(Scan, FindFilesFixesUpBeforeReadingTheName) {
  // A 200-unit name runs across bytes 510-511 of the record.
  const std::string name(200, 'n');
  Load(MftImageBuilder().Add(Folder(5, 5, ".")).Add(File(70, 5, name)));
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\.\\"), (Strings{name}));
}

// A $FILE_NAME whose value-offset field places its value 8 bytes behind the
// usual 24: the name and parent are read where the field says, by the one name
// path and by the several names path alike.
std::vector<std::uint8_t> FileNameBodyAt32(std::uint64_t parent, std::string_view ascii_name) {
  constexpr std::uint16_t kValueOffset = 32;
  std::vector<std::uint8_t> value(66, 0);
  for (unsigned i = 0; i < 8; ++i) {
    value[i] = static_cast<std::uint8_t>(parent >> (8 * i));
  }
  value[64] = static_cast<std::uint8_t>(ascii_name.size());
  value[65] = 1;  // a Win32 name
  for (const char c : ascii_name) {
    value.push_back(static_cast<std::uint8_t>(c));
    value.push_back(0);
  }
  // From offset 16 of the attribute: value length, value offset, flags, then
  // 8 bytes up to the value.
  std::vector<std::uint8_t> body(16, 0);
  const auto length = static_cast<std::uint32_t>(value.size());
  for (unsigned i = 0; i < 4; ++i) {
    body[i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  body[4] = kValueOffset & 0xFF;
  body[5] = kValueOffset >> 8;
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

TEST_F(Scan, FindFilesReadsTheNameWhereTheValueOffsetPlacesIt) {
  MftRecordBuilder one;
  one.RecordNumber(70)
      .StandardInformation(FileTimeFromUtc(2026, 12, 14, 10, 15, 0))
      .Attribute(0x30, FileNameBodyAt32(5, "moved.txt"))
      .ResidentData({'a'})
      .EndMarker();
  MftRecordBuilder two;
  two.RecordNumber(71)
      .StandardInformation(FileTimeFromUtc(2026, 12, 14, 10, 15, 0))
      .FileName(5, "first.txt")
      .Attribute(0x30, FileNameBodyAt32(5, "second.txt"))
      .ResidentData({'b', 'c'})
      .EndMarker();
  Load(MftImageBuilder().Add(Folder(5, 5, ".")).Add(one).Add(two));
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\.\\"),
            (Strings{"moved.txt", "first.txt", "second.txt"}));
}

TEST_F(Scan, FilesFoundIsReportedAtEveryTenth) {
  MftImageBuilder image;
  image.Add(Folder(5, 5, "."));
  for (int i = 0; i < 25; ++i) {
    image.Add(File(100 + i, 5, "file" + std::to_string(i)));
  }
  Load(image);
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);
  EXPECT_EQ(session_.FilesFound, 25);
  EXPECT_EQ(observer_.files_found, (std::vector<std::int32_t>{10, 20}));
  EXPECT_EQ(observer_.folders, (Strings{"C:\\.\\"}));  // one tree path for all 25
}

TEST_F(Scan, SkipInFindFilesEndsAtOnceKeepingWhatWasWritten) {
  Load(MftImageBuilder()
           .Add(Folder(5, 5, "."))
           .Add(File(70, 5, "one"))
           .Add(File(71, 5, "two"))
           .Add(File(72, 5, "three")));
  FindFolders(session_, observer_);
  RecordingObserver step3;
  // Position 0 (1 pump + 4 attributes), position 1024 (1 + 4 + 1 walk step),
  // then the pump of position 2048.
  step3.AtPump(12, [&] { session_.SkipRequested = true; });
  FindFiles(session_, step3);
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\.\\"), (Strings{"one"}));
  EXPECT_EQ(step3.Pumps(), 12);
  EXPECT_EQ(session_.Tree.NodeCount(), 2u);
}

// Files of one folder share its path walk and catalogue section, yet each
// file still pumps once per folder climbed; a name holding ":" keeps its
// folder; a folder whose name differs from another's in letter case alone
// is a folder of its own, its files in its own section.
TEST_F(Scan, FilesOfOneFolderEachPumpThroughTheSharedPathWalk) {
  const MftImageBuilder image = MftImageBuilder()
                                    .Add(Folder(5, 5, "."))
                                    .Add(Folder(100, 5, "A"))
                                    .Add(Folder(101, 100, "B"))
                                    .Add(Folder(102, 100, "b"))
                                    .Add(File(70, 101, "one"))
                                    .Add(File(71, 101, "x:y"))
                                    .Add(File(72, 101, "two"))
                                    .Add(File(73, 102, "three"));
  Load(image);
  FindFolders(session_, observer_);
  RecordingObserver step3;
  FindFiles(session_, step3);
  // Each record: 1 pump for its position and 4 for its attributes; each file
  // climbs B (or b), then A: 2 more.
  EXPECT_EQ(step3.Pumps(), 8 * 5 + 4 * 2);
  EXPECT_EQ(session_.Catalog.ReadSections(), (Strings{"C:\\A\\B\\", "C:\\A\\b\\"}));
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\A\\B\\"), (Strings{"one", "x:y", "two"}));
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\A\\b\\"), (Strings{"three"}));
  EXPECT_EQ(step3.folders, (Strings{"C:\\A\\B\\", "C:\\A\\b\\"}));

  // Stop in the first walk step of "two": 4 folders and 2 files (5 + 2 each),
  // then 5 pumps of its own record.
  ResetForScan(session_);
  Load(image);
  FindFolders(session_, observer_);
  RecordingObserver stopped;
  stopped.AtPump(4 * 5 + 2 * 7 + 5 + 1, [&] { session_.ScanRunning = false; });
  FindFiles(session_, stopped);
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\A\\B\\"), (Strings{"one", "x:y"}));
  EXPECT_EQ(session_.FilesFound, 2);
}

TEST_F(Scan, ResetForScanReloadsFindIniWhosePathsAreNotAddedToTheTree) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvara-reset-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path ini = dir / "find.ini";
  std::ofstream(ini) << "[C:\\.\\]\nkept.txt=1024#1#01.01.2000 00:00:00\n";
  session_.FindIniPath = ini.string();
  session_.Catalog.WriteString("C:\\Earlier\\", "x", "y");
  session_.Folders.Append(1, 1, "x");
  session_.Tree.AddFolderPath("C:\\Earlier\\", "C:", {});
  session_.FilesFound = 9;

  ResetForScan(session_);
  EXPECT_EQ(session_.Catalog.ReadSections(), (Strings{"C:\\.\\"}));
  EXPECT_EQ(session_.Folders.Size(), 0);
  EXPECT_EQ(session_.Tree.NodeCount(), 0u);
  EXPECT_EQ(session_.FilesFound, 0);

  Load(MftImageBuilder().Add(Folder(5, 5, ".")).Add(File(70, 5, "new.txt")));
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);
  EXPECT_EQ(session_.Catalog.ReadSection("C:\\.\\"), (Strings{"kept.txt", "new.txt"}));
  EXPECT_EQ(session_.Tree.NodeCount(), 0u);  // the section was there already
  std::filesystem::remove_all(dir);
}

// Records of 1, 2 and 4 KiB: the steps walk the image by the volume's record
// size, read attributes that lie beyond the first KiB, and the decoder
// restores every 512-byte stride of a record. The file's resident bytes cross
// every stride end, and its $FILE_NAME behind them lies past byte 1024 of
// the larger records.
class RecordSizes : public Scan, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RecordSizes, StepsAndDecoderReadRecordsOfTheVolumesSize) {
  const std::size_t size = GetParam();
  session_.Geometry.BytesPerRecord = static_cast<std::int64_t>(size);
  const auto folder = [size](std::uint32_t number, std::uint64_t parent, std::string_view name) {
    MftRecordBuilder record(size);
    record.RecordNumber(number).FileName(parent, name).IndexRoot().EndMarker();
    return record;
  };
  std::vector<std::uint8_t> data(size - 300);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  MftRecordBuilder file(size);
  file.RecordNumber(70).ResidentData(data).FileName(64, "x=y%3D.txt").EndMarker();
  ASSERT_LE(file.NextAttributeOffset() + 8, size);
  ASSERT_GT(file.AttributeOffset(1), size - 300);
  Load(MftImageBuilder(size)
           .Add(folder(5, 5, "."))
           .AddEmpty()
           .Add(folder(64, 5, "a=b27"))
           .Add(file));
  FindFolders(session_, observer_);
  FindFiles(session_, observer_);

  const std::string section = "C:\\a=b27\\";
  ASSERT_EQ(session_.Catalog.ReadSection(section), (Strings{"x=y%3D.txt"}));
  const std::string entry = session_.Catalog.ReadString(section, "x=y%3D.txt", "");
  EXPECT_EQ(entry.substr(0, entry.find('#')), std::to_string(3 * size));
  ASSERT_TRUE(DecodeFileRecord(session_, static_cast<std::int64_t>(3 * size), observer_, {}));
  EXPECT_TRUE(session_.CurrentFile.DataResident);
  EXPECT_EQ(session_.CurrentFile.ResidentData, data);
}

INSTANTIATE_TEST_SUITE_P(OneTwoFourKiB, RecordSizes, ::testing::Values(1024, 2048, 4096));

}  // namespace
}  // namespace kelvara::engine
