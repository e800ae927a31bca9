// The CSV, tree and body file of a small scanned volume whose names are hard
// to carry (control characters, quotes, commas, lone UTF-16 surrogates,
// letters whose upper case is longer, three names equal but for letter case,
// two folders likewise, a path far beyond 260 characters), and the same of a
// catalogue read from a find.ini that repeats a section and a key: pinned
// byte for byte, and the file list's rows with them.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/find_ini.h"
#include "engine/scan/scan_pipeline.h"
#include "recovery/catalog_export.h"
#include "recovery/file_list.h"
#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/scripted_observer.h"

namespace kelvara::recovery {
namespace {

// The cluster where the MFT begins. The scan test gives it to the session's geometry and also
// computes from it where the records' bytes go, so the two agree.
constexpr std::int64_t kMFTStart = 100;
constexpr std::int64_t kRecordBytes = 1024;
// The deep folders take record numbers from kFirstDeep on without a gap, so more than 11 of them
// would run into record 30, the first file. The expected texts below spell out all eight levels
// and must change with this number.
constexpr std::uint32_t kDeepFolders = 8;
constexpr std::uint32_t kFirstDeep = 19;  // records 19 to 26: the folders of the long path

// One record of the volume: a folder, or a file with its name as UTF-16
// units (names a UTF-8 text cannot give: lone surrogates).
struct Entry {
  // The record's place in the MFT: record 30 is written 30 * 1024 bytes after the start of the
  // table. It has to be unique among the entries, and the body file is expected to show it in its
  // third field.
  std::uint32_t Number;
  // Record number of the folder that holds this one. The root, record 5, names itself as its
  // parent.
  std::uint64_t Parent;
  std::vector<std::uint16_t> Units;
  bool Folder = false;
  std::int64_t Size = 0;
  // When false, BuildRecord leaves out the standard information and with it the creation time.
  // Record 40 is such a file: it is expected as 01/01/01 00:00:00 in the CSV and as 0 in the body
  // file.
  bool HasCreated = true;
};

// Widens each character to one UTF-16 unit, so "." becomes the single unit 0x2E. That is right for
// ASCII only; names with other letters are given to Entry as explicit units.
std::vector<std::uint16_t> Units(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// Names are 41 characters long for a one-digit level. The scan test builds its long path from this
// same function, while the expected outputs hold the names written out.
std::string DeepFolderName(std::uint32_t level) {
  return "A folder with a rather long name, level " + std::to_string(level);
}

// The folders and files of the scanned volume. Each file's size is its record number less 20, so a
// size in an output tells which record the row came from, even among the three names that differ
// only in letter case.
std::vector<Entry> Entries() {
  // Record 34 has a lone high surrogate and record 35 a lone low one; both are expected as "?".
  // Record 36 holds a proper pair, which has to come out as one emoji. Record 40 lies directly in
  // the root, whose name "." gives the expected folder "C:\.\".
  std::vector<Entry> entries = {
      {5, 5, Units("."), true},
      {16, 5, Units("Docs"), true},
      {17, 5, Units("docs"), true},
      {18, 16, Units("Old"), true},
      {30, 16, Units("a,b \"q\".txt"), false, 10},
      {31, 16, Units("Case.txt"), false, 11},
      {32, 16, Units("CASE.TXT"), false, 12},
      {33, 16, Units("case.txt"), false, 13},
      {34, 16, {'x', 0xD800, 'y', '.', 't', 'x', 't'}, false, 14},
      {35, 18, {0xDC00, '!'}, false, 15},
      {36, 18, {0xD83D, 0xDE00, '.', 'p', 'n', 'g'}, false, 16},
      {37, 17, Units("tab\there\x07\x7f.log"), false, 17},
      {38, 17, Units("pipe|back\\slash"), false, 18},
      // "Straße ǅ İ.doc": upper-cased, ß becomes SS.
      {39,
       17,
       {'S', 't', 'r', 'a', 0xDF, 'e', ' ', 0x1C5, ' ', 0x130, '.', 'd', 'o', 'c'},
       false,
       19},
      {40, 5, {0x41E, 0x442, 0x447, 0x451, 0x442, '.', 't', 'x', 't'}, false, 20, false},
      {41, kFirstDeep + kDeepFolders - 1, Units("deep,file.txt"), false, 21},
      {42, 18, Units("%3D=eq.txt"), false, 22},
  };
  for (std::uint32_t level = 0; level < kDeepFolders; ++level) {
    // Chains the folders: level 0 is record 19 inside Docs (16), level 1 is record 20 inside 19,
    // and so on to level 7, record 26 inside 25. Record 41, the deep file, names 26 as its parent.
    entries.push_back({kFirstDeep + level, level == 0 ? 16 : kFirstDeep + level - 1,
                       Units(DeepFolderName(level)), true});
  }
  return entries;
}

// Builds the bytes of one MFT record. A number that is in the entries gives that folder or file;
// one that is not gives a filler file, so that the table has no holes.
std::vector<std::uint8_t> BuildRecord(std::uint32_t number, const std::vector<Entry>& entries) {
  testing::MftRecordBuilder record;
  record.RecordNumber(number);
  const Entry* entry = nullptr;
  for (const Entry& e : entries) {
    // Keeps the match found so far when the numbers differ. The loop does not stop early, so of
    // two entries with one number the later would win.
    entry = e.Number == number ? &e : entry;
  }
  if (entry == nullptr || entry->HasCreated) {
    // Adding the number shifts the time by that many 100 ns ticks, at most 4.2 microseconds for
    // record 42. The times differ between records, yet all fall in the same second, 07:08:09.
    record.StandardInformation(testing::FileTimeFromUtc(2024, 5, 6, 7, 8, 9) + number);
  }
  if (entry == nullptr) {
    // Filler for the numbers missing from the entries (0 to 4, 6 to 15 and 27 to 29), placed in
    // the root. None of the expected outputs contains a "$Meta" name.
    record.FileName(5, "$Meta" + std::to_string(number)).NonResidentData(4096, {0x11, 1, 1, 0});
  } else if (entry->Folder) {
    record.FileNameUnits(entry->Parent, entry->Units).IndexRoot();
  } else {
    record.FileNameUnits(entry->Parent, entry->Units).NonResidentData(entry->Size, {0x11, 1, 1, 0});
  }
  return record.EndMarker(0x11477982).Build();
}

std::string Csv(const engine::ScanSession& session) {
  std::ostringstream out;
  WriteCsv(out, session.Catalog, session.DateTimeFormats, session.States);
  return out.str();
}

std::string Body(const engine::ScanSession& session) {
  std::ostringstream out;
  WriteBodyFile(out, session);
  return out.str();
}

std::string Tree(const engine::ScanSession& session) {
  std::ostringstream out;
  WriteTree(out, session);
  return out.str();
}

// Every row of the file list's flat source, as "folder|caption|size|created",
// in disk order, then the captions sorted by name.
std::string FlatRows(const engine::FindCatalog& catalog) {
  FileList list;
  list.SetCatalog(&catalog);
  FileFilter filter;
  filter.Search = "*";
  list.SetFilter(filter);
  std::string rows;
  for (std::size_t i = 0; i < list.RowCount(); ++i) {
    rows.append(list.Section(i)).append("|").append(list.Caption(i)).append("|");
    rows.append(list.SizeText(i)).append("|").append(list.CreatedText(i)).append("\n");
  }
  // Reorders the same list, so the captions that follow are the rows above in a new order. In the
  // expected text Case.txt, CASE.TXT and case.txt, equal but for case, stay in disk order.
  list.Sort(SortColumn::Name, false);
  for (std::size_t i = 0; i < list.RowCount(); ++i) {
    rows.append(list.Caption(i)).append("\n");
  }
  return rows;
}

// One folder's rows as the window shows them.
std::string FolderRows(const engine::FindCatalog& catalog, std::string_view section) {
  FileList list;
  list.Fill(catalog, section);
  std::string rows;
  for (std::size_t i = 0; i < list.RowCount(); ++i) {
    rows.append(list.Caption(i)).append("|").append(list.SizeText(i)).append("|");
    rows.append(list.CreatedText(i)).append("\n");
  }
  return rows;
}

// What the two catalogues below gave before their writers read the catalogue
// in its own order: every byte of it must stay.
constexpr std::string_view kHardNamesCsv =
    "Folder,Name,Size,Created,State,Deleted\r\n"
    "C:\\Docs\\,\"a,b \"\"q\"\".txt\",10,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\,Case.txt,11,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\,CASE.TXT,12,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\,case.txt,13,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\,x?y.txt,14,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\Old\\,?!,15,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\Old\\,😀.png,16,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\Docs\\Old\\,%3D=eq.txt,22,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\docs\\,tab\\x09here\\x07\\x7f.log,17,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\docs\\,pipe|back\\slash,18,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\docs\\,Straße ǅ İ.doc,19,2024-05-06T07:08:09+00:00,unknown,yes\r\n"
    "C:\\.\\,Отчёт.txt,20,01/01/01 00:00:00,unknown,yes\r\n"
    "\"C:\\Docs\\A folder with a rather long name, level 0\\A folder with a rather long name, "
    "level 1\\A folder with a rather long name, level 2\\A folder with a rather long name, level "
    "3\\A folder with a rather long name, level 4\\A folder with a rather long name, level 5\\A "
    "folder with a rather long name, level 6\\A folder with a rather long name, level "
    "7\\\",\"deep,file.txt\",21,2024-05-06T07:08:09+00:00,unknown,yes\r\n";
// Fields are parted by "|", so a "|" within a name is written \x7c and a backslash is doubled,
// while commas and quotes stay as they are. 1714979289 is 2024-05-06 07:08:09 UTC in Unix seconds.
constexpr std::string_view kHardNamesBody =
    "0|C:/Docs/a,b \"q\".txt (deleted)|30|r/rrwxrwxrwx|0|0|10|0|0|0|1714979289\n"
    "0|C:/Docs/Case.txt (deleted)|31|r/rrwxrwxrwx|0|0|11|0|0|0|1714979289\n"
    "0|C:/Docs/CASE.TXT (deleted)|32|r/rrwxrwxrwx|0|0|12|0|0|0|1714979289\n"
    "0|C:/Docs/case.txt (deleted)|33|r/rrwxrwxrwx|0|0|13|0|0|0|1714979289\n"
    "0|C:/Docs/x?y.txt (deleted)|34|r/rrwxrwxrwx|0|0|14|0|0|0|1714979289\n"
    "0|C:/Docs/Old/?! (deleted)|35|r/rrwxrwxrwx|0|0|15|0|0|0|1714979289\n"
    "0|C:/Docs/Old/😀.png (deleted)|36|r/rrwxrwxrwx|0|0|16|0|0|0|1714979289\n"
    "0|C:/Docs/Old/%3D=eq.txt (deleted)|42|r/rrwxrwxrwx|0|0|22|0|0|0|1714979289\n"
    "0|C:/docs/tab\\x09here\\x07\\x7f.log (deleted)|37|r/rrwxrwxrwx|0|0|17|0|0|0|1714979289\n"
    "0|C:/docs/pipe\\x7cback\\\\slash (deleted)|38|r/rrwxrwxrwx|0|0|18|0|0|0|1714979289\n"
    "0|C:/docs/Straße ǅ İ.doc (deleted)|39|r/rrwxrwxrwx|0|0|19|0|0|0|1714979289\n"
    "0|C:/./Отчёт.txt (deleted)|40|r/rrwxrwxrwx|0|0|20|0|0|0|0\n"
    "0|C:/Docs/A folder with a rather long name, level 0/A folder with a rather long name, level "
    "1/A folder with a rather long name, level 2/A folder with a rather long name, level 3/A "
    "folder with a rather long name, level 4/A folder with a rather long name, level 5/A folder "
    "with a rather long name, level 6/A folder with a rather long name, level 7/deep,file.txt "
    "(deleted)|41|r/rrwxrwxrwx|0|0|21|0|0|0|1714979289\n";
// The date's slashes are escaped like those of a name: 05/06/24 becomes 05\x2f06\x2f24. Each level
// indents by two spaces, so the deep file, ten folders below the drive, stands behind 20. No line
// says [deleted], although the body file marks these files so.
constexpr std::string_view kHardNamesTree =
    "C:\n"
    "  Docs\n"
    "    a,b \"q\".txt  (10 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    Case.txt  (11 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    CASE.TXT  (12 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    case.txt  (13 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    x?y.txt  (14 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    Old\n"
    "      ?!  (15 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "      😀.png  (16 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "      %3D=eq.txt  (22 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    A folder with a rather long name, level 0\n"
    "      A folder with a rather long name, level 1\n"
    "        A folder with a rather long name, level 2\n"
    "          A folder with a rather long name, level 3\n"
    "            A folder with a rather long name, level 4\n"
    "              A folder with a rather long name, level 5\n"
    "                A folder with a rather long name, level 6\n"
    "                  A folder with a rather long name, level 7\n"
    "                    deep,file.txt  (21 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "  docs\n"
    "    tab\\x09here\\x07\\x7f.log  (17 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    pipe\\x7cback\\\\slash  (18 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "    Straße ǅ İ.doc  (19 bytes, 05\\x2f06\\x2f24 07:08:09)\n"
    "  .\n"
    "    Отчёт.txt  (20 bytes, 01\\x2f01\\x2f01 00:00:00)\n";
// The list is expected to give names unescaped, with the tab and the control characters as they
// are. The first 13 rows are in disk order, grouped by folder: record 42 comes right after 36, as
// both lie in Old. The 13 captions after them are sorted by name.
constexpr std::string_view kHardNamesFlat =
    "C:\\Docs\\|a,b \"q\".txt|10|05/06/24 07:08:09\n"
    "C:\\Docs\\|Case.txt|11|05/06/24 07:08:09\n"
    "C:\\Docs\\|CASE.TXT|12|05/06/24 07:08:09\n"
    "C:\\Docs\\|case.txt|13|05/06/24 07:08:09\n"
    "C:\\Docs\\|x?y.txt|14|05/06/24 07:08:09\n"
    "C:\\Docs\\Old\\|?!|15|05/06/24 07:08:09\n"
    "C:\\Docs\\Old\\|😀.png|16|05/06/24 07:08:09\n"
    "C:\\Docs\\Old\\|%3D=eq.txt|22|05/06/24 07:08:09\n"
    "C:\\docs\\|tab\there\007\177.log|17|05/06/24 07:08:09\n"
    "C:\\docs\\|pipe|back\\slash|18|05/06/24 07:08:09\n"
    "C:\\docs\\|Straße ǅ İ.doc|19|05/06/24 07:08:09\n"
    "C:\\.\\|Отчёт.txt|20|01/01/01 00:00:00\n"
    "C:\\Docs\\A folder with a rather long name, level 0\\A folder with a rather long name, level "
    "1\\A folder with a rather long name, level 2\\A folder with a rather long name, level 3\\A "
    "folder with a rather long name, level 4\\A folder with a rather long name, level 5\\A folder "
    "with a rather long name, level 6\\A folder with a rather long name, level "
    "7\\|deep,file.txt|21|05/06/24 07:08:09\n"
    "%3D=eq.txt\n"
    "?!\n"
    "a,b \"q\".txt\n"
    "Case.txt\n"
    "CASE.TXT\n"
    "case.txt\n"
    "deep,file.txt\n"
    "pipe|back\\slash\n"
    "Straße ǅ İ.doc\n"
    "tab\there\007\177.log\n"
    "x?y.txt\n"
    "Отчёт.txt\n"
    "😀.png\n";
constexpr std::string_view kHardNamesFolders =
    "a,b \"q\".txt|10|05/06/24 07:08:09\n"
    "Case.txt|11|05/06/24 07:08:09\n"
    "CASE.TXT|12|05/06/24 07:08:09\n"
    "case.txt|13|05/06/24 07:08:09\n"
    "x?y.txt|14|05/06/24 07:08:09\n"
    "tab\there\007\177.log|17|05/06/24 07:08:09\n"
    "pipe|back\\slash|18|05/06/24 07:08:09\n"
    "Straße ǅ İ.doc|19|05/06/24 07:08:09\n";
// One row for each of the three section headings in the find.ini, but all show the file of the
// last section, because looking up any of these names, in either letter case, is expected to find
// that one.
constexpr std::string_view kRepeatedCsv =
    "Folder,Name,Size,Created,State,Deleted\r\n"
    "C:\\Docs\\,c\\x01.txt,50,2024-05-17 14:05:04,unknown,unknown\r\n"
    "C:\\docs\\,c\\x01.txt,50,2024-05-17 14:05:04,unknown,unknown\r\n"
    "C:\\Docs\\,c\\x01.txt,50,2024-05-17 14:05:04,unknown,unknown\r\n";
// The record number is 0 here, since this session is given no MFT image to read it from. The
// stored text 14:05:04 becomes Unix seconds under the fixture's UTC zone.
constexpr std::string_view kRepeatedBody =
    "0|C:/Docs/c\\x01.txt|0|r/rrwxrwxrwx|0|0|50|0|0|0|1715954704\n"
    "0|C:/docs/c\\x01.txt|0|r/rrwxrwxrwx|0|0|50|0|0|0|1715954704\n"
    "0|C:/Docs/c\\x01.txt|0|r/rrwxrwxrwx|0|0|50|0|0|0|1715954704\n";
constexpr std::string_view kRepeatedTree =
    "C:\n"
    "  Docs\n"
    "    c\\x01.txt  (50 bytes, 2024-05-17 14:05:04)\n"
    "  docs\n"
    "    c\\x01.txt  (50 bytes, 2024-05-17 14:05:04)\n";
constexpr std::string_view kRepeatedFlat =
    "C:\\Docs\\|c\001.txt|50|2024-05-17 14:05:04\n"
    "C:\\docs\\|c\001.txt|50|2024-05-17 14:05:04\n"
    "c\001.txt\n"
    "c\001.txt\n";
constexpr std::string_view kRepeatedFolders =
    "c\001.txt|50|2024-05-17 14:05:04\n"
    "c\001.txt|50|2024-05-17 14:05:04\n";

// What a session's catalogue gives in each output.
struct Outputs {
  std::string_view Csv;
  std::string_view Body;
  std::string_view Tree;
  std::string_view FlatRows;
  std::string_view FolderRows;  // the rows of C:\Docs\ and then of C:\docs\ in the window
};

// Compares all outputs of one session. The checks are EXPECT, not ASSERT, so a difference in one
// format still lets the others be reported.
void ExpectOutput(const engine::ScanSession& session, const Outputs& expected) {
  EXPECT_EQ(Csv(session), expected.Csv);
  EXPECT_EQ(Body(session), expected.Body);
  EXPECT_EQ(Tree(session), expected.Tree);
  EXPECT_EQ(FlatRows(session.Catalog), expected.FlatRows);
  EXPECT_EQ(FolderRows(session.Catalog, "C:\\Docs\\") + FolderRows(session.Catalog, "C:\\docs\\"),
            expected.FolderRows);
}

// Runs each test in UTC, because the expected texts hold local times.
class CatalogOutput : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override {
    // The variable has to be released before tzset, so that the C library takes up the zone that
    // holds outside the test. An optional allows this; a plain member would last until after
    // TearDown.
    tz_.reset();
    tzset();
  }
  std::optional<testing::ScopedEnv> tz_{std::in_place, "TZ", "UTC0"};
};

TEST_F(CatalogOutput, AVolumeOfHardNamesWritesThemExactly) {
  testing::MemoryVolume volume(4000, 512, 8);
  engine::ScanSession& session = volume.Session();
  session.Geometry.MFTStart = engine::ClusterNumber(kMFTStart);
  session.ScanRunning = false;
  const std::vector<Entry> entries = Entries();
  auto& bytes = volume.Source().Bytes();
  // 42 is the highest number in Entries; an entry beyond it would not be written unless this bound
  // grows too.
  for (std::uint32_t n = 0; n <= 42; ++n) {
    const std::vector<std::uint8_t> record = BuildRecord(n, entries);
    const auto at =
        static_cast<std::size_t>(kMFTStart * volume.BytesPerCluster() + n * kRecordBytes);
    std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  testing::ScriptedObserver front_end(session);
  // Stops the test when the scan gives no results, as every comparison after it would then fail
  // for that one reason.
  ASSERT_EQ(engine::RunScan(session, front_end), engine::ScanOutcome::Results);

  std::string deep = "C:\\Docs\\";
  for (std::uint32_t level = 0; level < kDeepFolders; ++level) {
    deep += DeepFolderName(level) + "\\";
  }
  // Guards the test's own data: 8 characters of "C:\Docs\" and eight times 42 (a name and its
  // backslash) make 344. Shorter names or fewer levels could otherwise quietly lose the long-path
  // case.
  ASSERT_GT(deep.size(), 260U);

  ExpectOutput(session,
               {kHardNamesCsv, kHardNamesBody, kHardNamesTree, kHardNamesFlat, kHardNamesFolders});
}

TEST_F(CatalogOutput, AFindIniThatRepeatsASectionAndAKeyWritesWhatALookUpFinds) {
  engine::ScanSession session;
  session.SelectedDrive = "C:";
  // Each value reads as MFT offset, size and creation time, parted by "#". The sizes 10 to 50
  // differ, so the outputs show which line was used: only 50, from the last section, is expected.
  // "no key" has no equals sign and "empty=" has no value; neither may appear.
  engine::LoadFindIni(session.Catalog,
                      "[C:\\Docs\\]\r\n"
                      "a.txt=1024#10#2024-05-17 14:05:00\r\n"
                      "b%3Dc.txt=2048#20#2024-05-17 14:05:01\r\n"
                      "A.TXT=3072#30#2024-05-17 14:05:02\r\n"
                      "no key\r\n"
                      "empty=\r\n"
                      "[C:\\docs\\]\r\n"
                      "x,y.txt=4096#40#2024-05-17 14:05:03\r\n"
                      "[C:\\Docs\\]\r\n"
                      "c\x01.txt=5120#50#2024-05-17 14:05:04\r\n");
  // Loading fills the catalogue, while WriteTree also needs the folders in the session's tree, so
  // they are added here from the section names.
  for (const std::string& section : session.Catalog.ReadSections()) {
    session.Tree.AddFolderPath(section, "C:", {});
  }
  ExpectOutput(session,
               {kRepeatedCsv, kRepeatedBody, kRepeatedTree, kRepeatedFlat, kRepeatedFolders});
}

}  // namespace
}  // namespace kelvara::recovery
