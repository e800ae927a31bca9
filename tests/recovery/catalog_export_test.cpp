// Tree, CSV and body-file output: names from the volume cannot break a line,
// a column or a field.

#include "recovery/catalog_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/fixtures/scoped_env.h"

namespace kelvara::recovery {
namespace {

TEST(CatalogExport, CsvFieldsAreQuotedWhenTheyNeedIt) {
  EXPECT_EQ(CsvField("plain name.txt"), "plain name.txt");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "two\\x0alines");
  EXPECT_EQ(CsvField("esc\x1b[2J,x"), "\"esc\\x1b[2J,x\"");
  EXPECT_EQ(CsvField("Отчёт.txt"), "Отчёт.txt");
}

TEST(CatalogExport, NamesAreEscapedForOneLineFormats) {
  EXPECT_EQ(EscapedName("a|b/c\\d\ne"), "a\\x7cb\\x2fc\\\\d\\x0ae");
  EXPECT_EQ(EscapedName("Résumé.txt"), "Résumé.txt");
  EXPECT_EQ(SlashPath("C:\\Docs\\a/b\\"), "C:/Docs/a\\x2fb/");
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.SelectedDrive = "C:";
    Add("C:\\Docs\\", "a,b.txt", "1024#300#2024-05-17 14:05:00");
    Add("C:\\Docs\\Old\\", "x|y\nz", "2048#0#2024-05-17 14:05:00");
  }
  void Add(const std::string& section, const std::string& key, const std::string& value) {
    if (!session_.Catalog.SectionExists(section)) {
      session_.Tree.AddFolderPath(section, "C:", {});
    }
    session_.Catalog.WriteString(section, key, value);
  }

  testing::ScopedEnv tz_{"TZ", "UTC0"};
  engine::ScanSession session_;
};

TEST_F(Export, CsvHasAHeaderAndOneRecordPerFile) {
  std::ostringstream out;
  WriteCsv(out, FoundFiles(session_.Catalog));
  EXPECT_EQ(out.str(),
            "Folder,Name,Size,Created\r\n"
            "C:\\Docs\\,\"a,b.txt\",300,2024-05-17 14:05:00\r\n"
            "C:\\Docs\\Old\\,x|y\\x0az,0,2024-05-17 14:05:00\r\n");
}

TEST_F(Export, BodyFileHasElevenFieldsPerLine) {
  session_.MFTImage.assign(4096, 0);
  session_.MFTImage[1024 + 44] = 70;  // record number of the first file
  std::ostringstream out;
  WriteBodyFile(out, session_, FoundFiles(session_.Catalog));
  EXPECT_EQ(out.str(),
            "0|C:/Docs/a,b.txt|70|r/rrwxrwxrwx|0|0|300|0|0|0|1715954700\n"
            "0|C:/Docs/Old/x\\x7cy\\x0az|0|r/rrwxrwxrwx|0|0|0|0|0|0|1715954700\n");
}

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

}  // namespace
}  // namespace kelvara::recovery
