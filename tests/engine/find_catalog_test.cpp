// The find catalogue: loading find.ini, case-insensitive sections and keys, and
// the way keys holding "=" are stored and read.

#include "engine/find_catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvara::engine {
namespace {

using Strings = std::vector<std::string>;

TEST(FindCatalog, LoadsIniText) {
  FindCatalog catalog;
  catalog.LoadFromText(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "; a comment\r\n"
      "\r\n"
      "  [ C:\\Docs\\ ]  \r\n"
      "  a.txt   =  2048#10#1.1.2020 10:00:00  \r\n"
      "no equals sign here\r\n"
      "\t;indented comment\n"
      "A.TXT=3072#20#later\n"
      "[C:\\Other\\]\n"
      "[c:\\docs\\]\n"
      "b.txt=4096#30#x\n");

  EXPECT_EQ(catalog.ReadSections(), (Strings{"C:\\Docs\\", "C:\\Other\\", "c:\\docs\\"}));
  // The later of two equal section names is the one found.
  EXPECT_EQ(catalog.ReadSection("C:\\DOCS\\"), (Strings{"b.txt"}));
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "a.txt", "none"), "none");
  EXPECT_FALSE(catalog.SectionExists("C:\\Other\\"));  // no lines
  EXPECT_FALSE(catalog.SectionExists("orphan"));
}

TEST(FindCatalog, LaterOfTwoEqualKeysIsFoundAndLinesWithoutEqualsGiveEmptyKeys) {
  FindCatalog catalog;
  catalog.LoadFromText(
      "[S]\n"
      "  a.txt   =  2048#10#1.1.2020 10:00:00  \n"
      "no equals sign here\n"
      "A.TXT=3072#20#later\n");
  EXPECT_EQ(catalog.ReadSection("s"), (Strings{"a.txt", "", "A.TXT"}));
  EXPECT_EQ(catalog.ReadString("S", "a.txt", ""), "3072#20#later");
  EXPECT_EQ(catalog.ReadString("S", "no equals sign here", "default"), "default");
}

TEST(FindCatalog, TrimsKeyAndValueAroundTheFirstEquals) {
  FindCatalog catalog;
  catalog.LoadFromText("[S]\n  k  =  v = w  \n");
  EXPECT_EQ(catalog.ReadSection("S"), (Strings{"k"}));
  EXPECT_EQ(catalog.ReadString("S", "k", ""), "v = w");
}

TEST(FindCatalog, WriteAppendsNewAndReplacesEqualKeysInPlace) {
  FindCatalog catalog;
  catalog.WriteString("C:\\Docs\\", "Report.doc", "1024#1#a");
  catalog.WriteString("C:\\Docs\\", "other.txt", "2048#2#b");
  catalog.WriteString("C:\\DOCS\\", "REPORT.DOC", "3072#3#c");
  catalog.WriteString("C:\\Old\\", "x", "4096#4#d");

  EXPECT_EQ(catalog.ReadSections(), (Strings{"C:\\Docs\\", "C:\\Old\\"}));
  // One key, with the letter case and the value of the one written last.
  EXPECT_EQ(catalog.ReadSection("c:\\docs\\"), (Strings{"REPORT.DOC", "other.txt"}));
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "report.doc", ""), "3072#3#c");
  EXPECT_TRUE(catalog.SectionExists("c:\\old\\"));
  EXPECT_FALSE(catalog.SectionExists("C:\\New\\"));
  EXPECT_EQ(catalog.ReadString("C:\\New\\", "x", "dflt"), "dflt");
}

// Names holding "=" and "%" come back exactly, and two names never share a
// key: "x=" and "x%3d" differ, although "%3D" in any letter case stands for "=".
TEST(FindCatalog, NamesHoldingEqualsOrPercentComeBackWhole) {
  const Strings names = {
      "a=b=c", "=", "a=", "y%3D", "x%3d", "x=", "%25", "100%.txt", "%%3D", "%2=", "%=", "plain"};
  FindCatalog catalog;
  std::size_t n = 0;
  for (const std::string& name : names) {
    EXPECT_TRUE(catalog.AddString(catalog.FindOrAddSection("C:\\a=b27\\"), name,
                                  std::to_string(++n) + "#1#d"))
        << name;
  }
  EXPECT_EQ(catalog.ReadSection("C:\\A=B27\\"), names);
  n = 0;
  for (const std::string& name : names) {
    EXPECT_EQ(catalog.ReadString("C:\\a=b27\\", name, ""), std::to_string(++n) + "#1#d") << name;
    EXPECT_EQ(CatalogName(CatalogKey(name)), name);
  }
  // A write of an equal name replaces its line.
  catalog.WriteString("C:\\a=b27\\", "A=B=C", "99#2#e");
  EXPECT_EQ(catalog.ReadSection("C:\\a=b27\\").front(), "A=B=C");
  EXPECT_EQ(catalog.ReadString("C:\\a=b27\\", "a=b=c", ""), "99#2#e");
  // Names without "=" or "%" are their own keys.
  EXPECT_EQ(CatalogKey("Report.doc"), "Report.doc");
  EXPECT_EQ(CatalogKey("a=b%25"), "a%3Db%2525");
}

// A find.ini of earlier versions (names with their first "=" taken out, lines
// cut at their first "=") reads as before.
TEST(FindCatalog, FindIniOfEarlierVersionsReadsAsBefore) {
  FindCatalog catalog;
  catalog.LoadFromText(
      "[C:\\ab27\\]\r\nab=c=5120#7#date time\r\n100%.txt=6144#8#d\r\nx1=7168#9#d\r\n"
      "50%25 off=1#1#d\r\nx%3d=2#2#d\r\n");
  EXPECT_EQ(catalog.ReadSection("C:\\ab27\\"),
            (Strings{"ab", "100%.txt", "x1", "50%25 off", "x%3d"}));
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "50%25 off", ""), "1#1#d");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "x%3d", ""), "2#2#d");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "ab", ""), "c=5120#7#date time");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "100%.txt", ""), "6144#8#d");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "x1", ""), "7168#9#d");
}

TEST(FindCatalog, MatchesLettersOutsideAscii) {
  FindCatalog catalog;
  catalog.WriteString("C:\\Документы\\", "Été.txt", "1024#1#a");
  EXPECT_TRUE(catalog.SectionExists("C:\\ДОКУМЕНТЫ\\"));
  EXPECT_EQ(catalog.ReadString("c:\\документы\\", "ÉTÉ.TXT", ""), "1024#1#a");
}

TEST(FindCatalog, ClearEmptiesEverything) {
  FindCatalog catalog;
  catalog.WriteString("S", "k", "v");
  catalog.Clear();
  EXPECT_TRUE(catalog.ReadSections().empty());
  EXPECT_FALSE(catalog.SectionExists("S"));
  catalog.WriteString("S", "k", "w");
  EXPECT_EQ(catalog.ReadString("S", "k", ""), "w");
}

class FindIniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kelvara-catalog-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FindIniFile, LoadedWhenPresentEmptyWhenMissingOrUnreadable) {
  const std::filesystem::path ini = dir_ / "find.ini";
  EXPECT_TRUE(FindCatalog::CreateFromFile(ini.string()).ReadSections().empty());

  std::ofstream(ini) << "[C:\\Kept\\]\nold.txt=1024#5#01/02/03 04:05:06\n";
  const FindCatalog loaded = FindCatalog::CreateFromFile(ini.string());
  EXPECT_EQ(loaded.ReadString("C:\\Kept\\", "old.txt", ""), "1024#5#01/02/03 04:05:06");

  // A find.ini that exists but cannot be read as a file.
  const std::filesystem::path folder = dir_ / "folder.ini";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(FindCatalog::CreateFromFile(folder.string()).ReadSections().empty());
}

}  // namespace
}  // namespace kelvara::engine
