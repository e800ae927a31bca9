// Tree, CSV and body-file output: names from the volume cannot break a line,
// a column or a field.

#include "recovery/catalog_export.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "recovery/file_list.h"
#include "tests/fixtures/scoped_env.h"

namespace kelvara::recovery {
namespace {

// Two mechanisms work together: control characters are replaced by a visible \x escape, while
// commas and quotes make the field quoted, with inner quotes doubled. A line feed alone therefore
// needs no quotes, but an escape character together with a comma gets both treatments.
TEST(CatalogExport, CsvFieldsAreQuotedWhenTheyNeedIt) {
  EXPECT_EQ(CsvField("plain name.txt"), "plain name.txt");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "two\\x0alines");
  EXPECT_EQ(CsvField("esc\x1b[2J,x"), "\"esc\\x1b[2J,x\"");
  EXPECT_EQ(CsvField("Отчёт.txt"), "Отчёт.txt");
}

TEST(CatalogExport, NamesAreEscapedForOneLineFormats) {
  // The backslash is doubled so that a name holding a literal \x7c cannot be confused with an
  // escaped bar.
  EXPECT_EQ(EscapedName("a|b/c\\d\ne"), "a\\x7cb\\x2fc\\\\d\\x0ae");
  EXPECT_EQ(EscapedName("Résumé.txt"), "Résumé.txt");
  // Backslashes separate folders here and turn into slashes; a slash inside a name is escaped
  // first-hand, so it cannot pass for a separator.
  EXPECT_EQ(SlashPath("C:\\Docs\\a/b\\"), "C:/Docs/a\\x2fb/");
}

// Names are tested eight bytes at a time: a character to escape is found at
// every place of a longer name, beside bytes of UTF-8 (0x80 and above, which
// are never escaped) and beside the characters just above the control ones.
TEST(CatalogExport, EveryPlaceOfALongNameIsEscaped) {
  struct Escape {
    char C;
    const char* Csv;  // a field holding "," or a quote is quoted besides
    const char* Name;
    const char* Printable;
  };
  const Escape kEscapes[] = {
      {'\x00', "\\x00", "\\x00", "\\x00"},
      {'\x01', "\\x01", "\\x01", "\\x01"},
      {'\x1F', "\\x1f", "\\x1f", "\\x1f"},
      {'\x7F', "\\x7f", "\\x7f", "\\x7f"},
      {',', ",", ",", ","},
      {'"', "\"\"", "\"", "\""},
      {'|', "|", "\\x7c", "|"},
      {'/', "/", "\\x2f", "/"},
      {'\\', "\\", "\\\\", "\\"},
  };
  const std::string around = "\xD0\x9E !\x7E\xFF\x80 ~aZ09\xC3\xA9#$";  // 17 bytes, none escaped
  ASSERT_EQ(around.size(), 17U);
  EXPECT_EQ(CsvField(around), around);
  EXPECT_EQ(EscapedName(around), around);
  EXPECT_EQ(PrintableText(around), around);
  for (std::size_t at = 0; at < around.size(); ++at) {
    for (const Escape& e : kEscapes) {
      std::string name = around;
      name[at] = e.C;
      const std::string before = around.substr(0, at);
      const std::string after = around.substr(at + 1);
      const std::string csv = before + e.Csv + after;
      const bool quoted = e.C == ',' || e.C == '"';
      EXPECT_EQ(CsvField(name), quoted ? "\"" + csv + "\"" : csv) << at << " " << int{e.C};
      EXPECT_EQ(EscapedName(name), before + e.Name + after) << at << " " << int{e.C};
      EXPECT_EQ(PrintableText(name), before + e.Printable + after) << at << " " << int{e.C};
    }
  }
}

// Holds a session with two files in nested folders, the second with a bar and a line feed in its
// name. An entry's text is offset#size#date: 1024#300 means the record at byte 1024 of MFTImage
// and a size of 300 bytes. The same offset is the key into States.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.SelectedDrive = "C:";
    Add("C:\\Docs\\", "a,b.txt", "1024#300#2024-05-17 14:05:00");
    Add("C:\\Docs\\Old\\", "x|y\nz", "2048#0#2024-05-17 14:05:00");
  }
  // The section is looked up before the key is written, because afterwards it would exist and its
  // folder would never reach the tree.
  void Add(const std::string& section, const std::string& key, const std::string& value) {
    if (!session_.Catalog.SectionExists(section)) {
      session_.Tree.AddFolderPath(section, "C:", {});
    }
    session_.Catalog.WriteString(section, key, value);
  }

  // Declared before session_, so the zone is set before the session is built and restored after it
  // is gone. The body file's seconds depend on it: 14:05:00 on that day is 1715954700 only in UTC.
  testing::ScopedEnv tz_{"TZ", "UTC0"};
  engine::ScanSession session_;
};

TEST_F(Export, CsvHasAHeaderAndOneRecordPerFile) {
  std::ostringstream out;
  WriteCsv(out, session_.Catalog, session_.DateTimeFormats, session_.States);
  EXPECT_EQ(out.str(),
            "Folder,Name,Size,Created,State,Deleted\r\n"
            "C:\\Docs\\,\"a,b.txt\",300,2024-05-17 14:05:00,unknown,unknown\r\n"
            "C:\\Docs\\Old\\,x|y\\x0az,0,2024-05-17 14:05:00,unknown,unknown\r\n");
  session_.States.Reset(1024);
  session_.States.Set(1024, {engine::FileState::PartlyOverwritten, 37});
  session_.States.Set(2048, {engine::FileState::Intact, 0});
  session_.States.SetLife(1024, engine::FileLife::Deleted);
  session_.States.SetLife(2048, engine::FileLife::New);
  std::ostringstream decided;
  WriteCsv(decided, session_.Catalog, session_.DateTimeFormats, session_.States);
  EXPECT_EQ(decided.str(),
            "Folder,Name,Size,Created,State,Deleted\r\n"
            "C:\\Docs\\,\"a,b.txt\",300,2024-05-17 14:05:00,partly overwritten 37%,yes\r\n"
            "C:\\Docs\\Old\\,x|y\\x0az,0,2024-05-17 14:05:00,intact,new\r\n");
}

TEST_F(Export, BodyFileHasElevenFieldsPerLine) {
  session_.MFTImage.assign(4096, 0);
  session_.MFTImage[1024 + 44] = 70;  // record number of the first file
  std::ostringstream out;
  WriteBodyFile(out, session_);
  EXPECT_EQ(out.str(),
            "0|C:/Docs/a,b.txt|70|r/rrwxrwxrwx|0|0|300|0|0|0|1715954700\n"
            "0|C:/Docs/Old/x\\x7cy\\x0az|0|r/rrwxrwxrwx|0|0|0|0|0|0|1715954700\n");
}

// Each level adds two blanks, and a folder's own files come before its subfolders: a,b.txt stands
// above Old.
TEST_F(Export, TreeIndentsFoldersAndListsTheirFiles) {
  std::ostringstream out;
  WriteTree(out, session_);
  EXPECT_EQ(out.str(),
            "C:\n"
            "  Docs\n"
            "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)\n"
            "    Old\n"
            "      x\\x7cy\\x0az  (0 bytes, 2024-05-17 14:05:00)\n");
}

TEST_F(Export, TreeMarksDamagedFilesOnly) {
  session_.States.Reset(1024);
  // Each row gives the states of the first and second file and the first file's expected line. The
  // second file is intact or unknown, and neither may add a mark. The second round replaces the
  // states of the first.
  for (const auto& [first, second, marked] :
       {std::tuple{engine::FileCondition{engine::FileState::PartlyOverwritten, 37},
                   engine::FileCondition{engine::FileState::Intact, 0},
                   "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)  [partly overwritten 37%]\n"},
        std::tuple{engine::FileCondition{engine::FileState::Overwritten, 0},
                   engine::FileCondition{engine::FileState::Unknown, 0},
                   "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)  [overwritten]\n"}}) {
    session_.States.Set(1024, first);
    session_.States.Set(2048, second);
    std::ostringstream out;
    WriteTree(out, session_);
    EXPECT_EQ(out.str(), std::string("C:\n"
                                     "  Docs\n") +
                             marked +
                             "    Old\n"
                             "      x\\x7cy\\x0az  (0 bytes, 2024-05-17 14:05:00)\n");
  }
}

// The tree marks what is not as the volume's kind says: deleted files of a
// volume in use, new files of one formatted (whose old files all are
// deleted); the body file writes " (deleted)" behind every deleted file.
TEST_F(Export, TreeAndBodyFileMarkDeletedAndNewFiles) {
  session_.MFTImage.assign(4096, 0);
  struct Case {
    bool Formatted;
    engine::FileLife First;
    const char* TreeLine;
    const char* BodyName;
  };
  for (const Case& c : {
           Case{false, engine::FileLife::Deleted,
                "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)  [deleted]\n",
                "C:/Docs/a,b.txt (deleted)|"},
           Case{true, engine::FileLife::Deleted, "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)\n",
                "C:/Docs/a,b.txt (deleted)|"},
           Case{true, engine::FileLife::New,
                "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)  [new]\n", "C:/Docs/a,b.txt|"},
           Case{false, engine::FileLife::Live, "    a,b.txt  (300 bytes, 2024-05-17 14:05:00)\n",
                "C:/Docs/a,b.txt|"},
       }) {
    session_.States.Reset(1024);
    session_.States.Formatted = c.Formatted;
    session_.States.SetLife(1024, c.First);
    session_.States.SetLife(2048, engine::FileLife::Live);
    std::ostringstream tree;
    WriteTree(tree, session_);
    EXPECT_EQ(tree.str(), std::string("C:\n"
                                      "  Docs\n") +
                              c.TreeLine +
                              "    Old\n"
                              "      x\\x7cy\\x0az  (0 bytes, 2024-05-17 14:05:00)\n");
    std::ostringstream body;
    WriteBodyFile(body, session_);
    EXPECT_NE(body.str().find(c.BodyName), std::string::npos) << body.str();
    EXPECT_EQ(body.str().find("x0az (deleted)"), std::string::npos) << body.str();
  }
}

// Creation times reach the CSV and the body file straight from the volume's
// FILETIME: the repeated and the skipped hour of summer time and the edges of
// the Unix epoch come out exact in any time zone.
struct TimeCase {
  // The tested moment is UnixSeconds plus ExtraTicks, so -1 with half a second of ticks lies half
  // a second before 1970.
  std::int64_t UnixSeconds;
  std::int64_t ExtraTicks;  // 100 ns units after UnixSeconds
  // Whole seconds rounded down, not toward zero: -0.5 gives -1.
  std::int64_t BodySeconds;
  const char* Berlin;
  const char* Utc;
};

constexpr std::int64_t kTicks = 10000000;
// The distance from the FILETIME epoch, 1601-01-01, to the Unix epoch.
constexpr std::int64_t kSecondsBefore1970 = 11644473600;

const TimeCase kTimeCases[] = {
    // The two 02:30s of 2024-10-27 in Berlin, summer time first.
    {1729989000, 0, 1729989000, "2024-10-27T02:30:00+02:00", "2024-10-27T00:30:00+00:00"},
    {1729992600, 0, 1729992600, "2024-10-27T02:30:00+01:00", "2024-10-27T01:30:00+00:00"},
    // Around the skipped hour of 2024-03-31 (02:00 to 03:00 does not exist).
    {1711846799, 0, 1711846799, "2024-03-31T01:59:59+01:00", "2024-03-31T00:59:59+00:00"},
    {1711846800, 0, 1711846800, "2024-03-31T03:00:00+02:00", "2024-03-31T01:00:00+00:00"},
    // The Unix epoch and the second before it; half a second before is -1.
    {0, 0, 0, "1970-01-01T01:00:00+01:00", "1970-01-01T00:00:00+00:00"},
    {-1, 0, -1, "1970-01-01T00:59:59+01:00", "1969-12-31T23:59:59+00:00"},
    {-1, kTicks / 2, -1, "1970-01-01T00:59:59+01:00", "1969-12-31T23:59:59+00:00"},
    {0, kTicks - 1, 0, "1970-01-01T01:00:00+01:00", "1970-01-01T00:00:00+00:00"},
    // The last second of a signed 32-bit time and the one after it.
    {2147483647, 0, 2147483647, "2038-01-19T04:14:07+01:00", "2038-01-19T03:14:07+00:00"},
    {2147483648, 0, 2147483648, "2038-01-19T04:14:08+01:00", "2038-01-19T03:14:08+00:00"},
};

// Runs each test once per time zone; the parameter is the value for TZ.
class ExportTimes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    tz_.emplace("TZ", GetParam());
    // The C library keeps the zone it has read, so a changed TZ needs this call to take effect
    // reliably.
    tzset();
  }
  void TearDown() override {
    // The old TZ must be back before tzset reads it, or later tests would run in this test's zone.
    tz_.reset();
    tzset();
  }
  // Optional so that TearDown can end the override itself; a plain member would be restored only
  // after TearDown.
  std::optional<testing::ScopedEnv> tz_;
};

TEST_P(ExportTimes, CsvAndBodyFileTimesAreExact) {
  const bool berlin = std::string(GetParam()) == "Europe/Berlin";
  engine::ScanSession session;
  const engine::FindCatalog::SectionId section = session.Catalog.FindOrAddSection("C:\\T\\");
  for (std::size_t i = 0; i < std::size(kTimeCases); ++i) {
    const TimeCase& c = kTimeCases[i];
    const auto filetime =
        static_cast<std::uint64_t>((c.UnixSeconds + kSecondsBefore1970) * kTicks + c.ExtraTicks);
    ASSERT_TRUE(session.Catalog.AddEntry(section, "f" + std::to_string(i),
                                         engine::CatalogEntry{0, 1, filetime}));
  }
  // A record without a creation time, and one with an invalid one.
  ASSERT_TRUE(session.Catalog.AddEntry(section, "none", engine::CatalogEntry{0, 1, std::nullopt}));
  ASSERT_TRUE(session.Catalog.AddEntry(section, "invalid",
                                       engine::CatalogEntry{0, 1, 0x8000000000000000ull}));
  std::ostringstream body;
  WriteBodyFile(body, session);
  std::ostringstream csv;
  session.DateTimeFormats = platform::DateTimeFormat("%d.%m.%Y", "%H:%M:%S");
  WriteCsv(csv, session.Catalog, session.DateTimeFormats, engine::FileStates{});

  std::istringstream body_lines(body.str());
  std::istringstream csv_lines(csv.str());
  std::string body_line;
  std::string csv_line;
  std::getline(csv_lines, csv_line);  // the header
  for (const TimeCase& c : kTimeCases) {
    ASSERT_TRUE(std::getline(body_lines, body_line));
    ASSERT_TRUE(std::getline(csv_lines, csv_line));
    EXPECT_EQ(body_line.substr(body_line.rfind('|') + 1), std::to_string(c.BodySeconds))
        << c.UnixSeconds;
    csv_line = csv_line.substr(0, csv_line.rfind(','));  // the life
    csv_line = csv_line.substr(0, csv_line.rfind(','));  // the state
    EXPECT_EQ(csv_line.substr(csv_line.rfind(',') + 1), std::string(berlin ? c.Berlin : c.Utc))
        << c.UnixSeconds;
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(std::getline(body_lines, body_line));
    ASSERT_TRUE(std::getline(csv_lines, csv_line));
    EXPECT_EQ(body_line.substr(body_line.rfind('|') + 1), "0");
    EXPECT_EQ(csv_line.substr(csv_line.rfind(',') + 1), "unknown\r");  // the life
    csv_line = csv_line.substr(0, csv_line.rfind(','));
    EXPECT_EQ(csv_line.substr(csv_line.rfind(',') + 1), "unknown");  // the state
    csv_line = csv_line.substr(0, csv_line.rfind(','));
    // Shown as the windows show them: the FILETIME epoch.
    EXPECT_EQ(csv_line.substr(csv_line.rfind(',') + 1), "01.01.1601 00:00:00");
  }
}

// The file list of the windows shows a found file's FILETIME as the local time
// of that moment: the two 02:30s of the repeated hour both read 02:30.
TEST_P(ExportTimes, FileListShowsTheLocalTimeOfTheFileTime) {
  const bool berlin = std::string(GetParam()) == "Europe/Berlin";
  engine::FindCatalog catalog;
  catalog.SetDateTimeFormat(platform::DateTimeFormat("%Y-%m-%d", "%H:%M:%S"));
  const engine::FindCatalog::SectionId section = catalog.FindOrAddSection("C:\\T\\");
  for (std::size_t i = 0; i < std::size(kTimeCases); ++i) {
    const TimeCase& c = kTimeCases[i];
    const auto filetime =
        static_cast<std::uint64_t>((c.UnixSeconds + kSecondsBefore1970) * kTicks + c.ExtraTicks);
    ASSERT_TRUE(catalog.AddEntry(section, "f" + std::to_string(i),
                                 engine::CatalogEntry{0, 1234, filetime}));
  }
  FileList list;
  list.Fill(catalog, "C:\\T\\");
  // Stops here on a wrong count, since the loop below uses the case index as the row index.
  ASSERT_EQ(list.RowCount(), std::size(kTimeCases));
  for (std::size_t i = 0; i < std::size(kTimeCases); ++i) {
    // "2024-10-27T02:30:00+02:00" shows as "2024-10-27 02:30:00".
    std::string local =
        std::string(berlin ? kTimeCases[i].Berlin : kTimeCases[i].Utc).substr(0, 19);
    local[10] = ' ';
    EXPECT_EQ(list.CreatedText(i), local) << kTimeCases[i].UnixSeconds;
    EXPECT_EQ(list.SizeText(i), "1234");
  }
}

// Berlin supplies the offset and the summer time changes, UTC the plain reference. The tests
// compare the name with "Europe/Berlin" and use the Utc column for any other value, so a further
// zone needs a column of its own.
INSTANTIATE_TEST_SUITE_P(TimeZones, ExportTimes, ::testing::Values("Europe/Berlin", "UTC"));

}  // namespace
}  // namespace kelvara::recovery
