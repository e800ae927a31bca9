// The find catalogue and its find.ini adapter: loading and writing find.ini,
// case-insensitive sections and keys, typed entries, and the way keys holding
// "=" are stored and read.

#include "engine/catalog/find_catalog.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/find_ini.h"
#include "tests/fixtures/scoped_env.h"

namespace kelvara::engine {
namespace {

using Strings = std::vector<std::string>;

TEST(FindCatalog, LoadsIniText) {
  FindCatalog catalog;
  LoadFindIni(catalog,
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
  // a.txt stands only in the first of the two equal sections, and the look-up does not fall back
  // to that one.
  EXPECT_EQ(catalog.ReadString("C:\\Docs\\", "a.txt", "none"), "none");
  EXPECT_FALSE(catalog.SectionExists("C:\\Other\\"));  // no lines
  // The line ahead of the first header is dropped, so neither its key nor a nameless section turns
  // up.
  EXPECT_FALSE(catalog.SectionExists("orphan"));
}

TEST(FindCatalog, LaterOfTwoEqualKeysIsFoundAndLinesWithoutEqualsGiveEmptyKeys) {
  FindCatalog catalog;
  LoadFindIni(catalog,
              "[S]\n"
              "  a.txt   =  2048#10#1.1.2020 10:00:00  \n"
              "no equals sign here\n"
              "A.TXT=3072#20#later\n");
  // Loading appends without replacing an equal key, unlike WriteString, so both spellings stay
  // listed; the line without "=" holds its place with an empty key.
  EXPECT_EQ(catalog.ReadSection("s"), (Strings{"a.txt", "", "A.TXT"}));
  EXPECT_EQ(catalog.ReadString("S", "a.txt", ""), "3072#20#later");
  // The text of such a line does not become its key, so asking for it gives the default.
  EXPECT_EQ(catalog.ReadString("S", "no equals sign here", "default"), "default");
}

TEST(FindCatalog, TrimsKeyAndValueAroundTheFirstEquals) {
  FindCatalog catalog;
  // The line is cut at its first "=" into "  k  " and "  v = w  "; only the outer blanks of each
  // half go, so the value keeps its own "=" and the blanks around it.
  LoadFindIni(catalog, "[S]\n  k  =  v = w  \n");
  EXPECT_EQ(catalog.ReadSection("S"), (Strings{"k"}));
  EXPECT_EQ(catalog.ReadString("S", "k", ""), "v = w");
}

TEST(FindCatalog, WriteAppendsNewAndReplacesEqualKeysInPlace) {
  FindCatalog catalog;
  catalog.WriteString("C:\\Docs\\", "Report.doc", "1024#1#a");
  catalog.WriteString("C:\\Docs\\", "other.txt", "2048#2#b");
  // Section and key both match in other letter case, so this write takes over the first slot and
  // does not append a third key.
  catalog.WriteString("C:\\DOCS\\", "REPORT.DOC", "3072#3#c");
  catalog.WriteString("C:\\Old\\", "x", "4096#4#d");

  // The section keeps the spelling of its first write, while a replaced key takes the spelling of
  // its last.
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
  // The hard names put "%" right before "=" or before something that already looks like an escape,
  // such as "%2=" and "%%3D", where careless decoding would mix neighbouring characters.
  const Strings names = {
      "a=b=c", "=", "a=", "y%3D", "x%3d", "x=", "%25", "100%.txt", "%%3D", "%2=", "%=", "plain"};
  FindCatalog catalog;
  std::size_t n = 0;
  for (const std::string& name : names) {
    // The counter is raised before use, so the twelve values run from 1#1#d to 12#1#d and a value
    // stored under the wrong name shows up below.
    EXPECT_TRUE(catalog.AddString(catalog.FindOrAddSection("C:\\a=b27\\"), name,
                                  std::to_string(++n) + "#1#d"))
        << name;
  }
  // The listing gives the names as they were added, not the escaped keys.
  EXPECT_EQ(catalog.ReadSection("C:\\A=B27\\"), names);
  // Counting starts again so that each name meets the number it was stored with.
  n = 0;
  for (const std::string& name : names) {
    EXPECT_EQ(catalog.ReadString("C:\\a=b27\\", name, ""), std::to_string(++n) + "#1#d") << name;
    EXPECT_EQ(CatalogName(CatalogKey(name)), name);
  }
  // A write of an equal name replaces its line.
  catalog.WriteString("C:\\a=b27\\", "A=B=C", "99#2#e");
  // The rewritten line keeps the first place in the section and takes the new letter case.
  EXPECT_EQ(catalog.ReadSection("C:\\a=b27\\").front(), "A=B=C");
  EXPECT_EQ(catalog.ReadString("C:\\a=b27\\", "a=b=c", ""), "99#2#e");
  // Names without "=" or "%" are their own keys.
  EXPECT_EQ(CatalogKey("Report.doc"), "Report.doc");
  // "=" becomes "%3D" and the "%" in front of "25" becomes "%25", so "%25" is stored as "%2525"
  // and decodes to itself again, not to a bare "%".
  EXPECT_EQ(CatalogKey("a=b%25"), "a%3Db%2525");
}

// A find.ini of earlier versions (names with their first "=" taken out, lines
// cut at their first "=") reads as before.
TEST(FindCatalog, FindIniOfEarlierVersionsReadsAsBefore) {
  FindCatalog catalog;
  LoadFindIni(catalog,
              "[C:\\ab27\\]\r\nab=c=5120#7#date time\r\n100%.txt=6144#8#d\r\nx1=7168#9#d\r\n"
              "50%25 off=1#1#d\r\nx%3d=2#2#d\r\n");
  // Text that merely looks like an escape is left as it stands: "50%25 off" does not turn into
  // "50% off", nor "x%3d" into "x=".
  EXPECT_EQ(catalog.ReadSection("C:\\ab27\\"),
            (Strings{"ab", "100%.txt", "x1", "50%25 off", "x%3d"}));
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "50%25 off", ""), "1#1#d");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "x%3d", ""), "2#2#d");
  // "ab=c=5120#7#date time" is cut at its first "=", so the rest of the old name stays at the
  // front of the value.
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "ab", ""), "c=5120#7#date time");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "100%.txt", ""), "6144#8#d");
  EXPECT_EQ(catalog.ReadString("C:\\ab27\\", "x1", ""), "7168#9#d");
}

// These letters take more than one byte in UTF-8, so folding the case byte by byte as ASCII would
// not match them.
TEST(FindCatalog, MatchesLettersOutsideAscii) {
  FindCatalog catalog;
  catalog.WriteString("C:\\Документы\\", "Été.txt", "1024#1#a");
  EXPECT_TRUE(catalog.SectionExists("C:\\ДОКУМЕНТЫ\\"));
  EXPECT_EQ(catalog.ReadString("c:\\документы\\", "ÉTÉ.TXT", ""), "1024#1#a");
}

// Found files whose names differ only in letter case (POSIX names on NTFS,
// files copied from Linux) are two files, each under its own name: a look-up
// by its exact name finds each, another letter case the latest, and only the
// very same name is refused.
TEST(FindCatalog, FoundNamesThatDifferInLetterCaseAloneAreTwoFiles) {
  FindCatalog catalog;
  const FindCatalog::SectionId docs = catalog.FindOrAddSection("C:\\inc\\");
  const CatalogEntry upper{1024, 1, std::nullopt};
  const CatalogEntry lower{2048, 2, std::nullopt};
  const CatalogEntry mixed{3072, 3, std::nullopt};
  ASSERT_TRUE(catalog.AddEntry(docs, "xt_CONNMARK.h", upper));
  ASSERT_TRUE(catalog.AddEntry(docs, "other.h", CatalogEntry{5120, 5, std::nullopt}));
  ASSERT_TRUE(catalog.AddEntry(docs, "xt_connmark.h", lower));
  ASSERT_TRUE(catalog.AddEntry(docs, "Xt_Connmark.h", mixed));
  EXPECT_FALSE(catalog.AddEntry(docs, "xt_connmark.h", CatalogEntry{9, 9, std::nullopt}));
  EXPECT_FALSE(catalog.AddEntry(docs, "xt_CONNMARK.h", CatalogEntry{9, 9, std::nullopt}));

  EXPECT_EQ(catalog.ReadSection("C:\\inc\\"),
            (Strings{"xt_CONNMARK.h", "other.h", "xt_connmark.h", "Xt_Connmark.h"}));
  EXPECT_EQ(*catalog.FindEntry("C:\\inc\\", "xt_CONNMARK.h"), upper);
  EXPECT_EQ(*catalog.FindEntry("C:\\inc\\", "xt_connmark.h"), lower);
  EXPECT_EQ(*catalog.FindEntry("c:\\INC\\", "Xt_Connmark.h"), mixed);
  EXPECT_EQ(*catalog.FindEntry("C:\\inc\\", "XT_CONNMARK.H"), mixed);  // the latest

  // Every twin reads as itself, also where a repeated key (a later find.ini
  // line) makes the entries go through look-ups.
  catalog.WriteString("C:\\inc\\", "xt_connmark.h", "4096#4#d");
  catalog.AppendStoredLine(docs, "other.h", "6144#6#d");
  const std::vector<NamedEntry> entries = catalog.ReadEntries("C:\\inc\\");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].Name, "xt_CONNMARK.h");
  EXPECT_EQ(entries[0].Entry, upper);
  EXPECT_EQ(entries[2].Name, "xt_connmark.h");
  EXPECT_EQ(entries[2].Entry, (CatalogEntry{4096, 4, std::nullopt}));
  EXPECT_EQ(entries[3].Name, "Xt_Connmark.h");
  EXPECT_EQ(entries[3].Entry, mixed);
  EXPECT_EQ(*catalog.FindEntry("C:\\inc\\", "xt_CONNMARK.h"), upper);

  catalog.Clear();
  const FindCatalog::SectionId again = catalog.FindOrAddSection("C:\\inc\\");
  ASSERT_TRUE(catalog.AddEntry(again, "xt_connmark.h", lower));
  EXPECT_EQ(*catalog.FindEntry("C:\\inc\\", "xt_CONNMARK.h"), lower);
}

// Folders whose names differ only in letter case are two sections: a look-up
// finds the section of its exact name, another letter case the latest. A
// repeated section of find.ini text still hides the earlier one.
TEST(FindCatalog, FolderSectionsThatDifferInLetterCaseAloneAreTwoSections) {
  FindCatalog catalog;
  const FindCatalog::SectionId upper = catalog.FindOrAddFolderSection("C:\\A\\B\\");
  const FindCatalog::SectionId lower = catalog.FindOrAddFolderSection("C:\\A\\b\\");
  EXPECT_NE(upper, lower);
  EXPECT_EQ(catalog.FindOrAddFolderSection("C:\\A\\B\\"), upper);
  EXPECT_EQ(catalog.FindFolderSection("C:\\a\\B\\"), FindCatalog::kNoSection);
  ASSERT_TRUE(catalog.AddEntry(upper, "x.txt", CatalogEntry{1024, 1, std::nullopt}));
  ASSERT_TRUE(catalog.AddEntry(lower, "x.txt", CatalogEntry{2048, 2, std::nullopt}));

  EXPECT_EQ(catalog.FindSection("C:\\A\\B\\"), upper);
  EXPECT_EQ(catalog.FindSection("C:\\A\\b\\"), lower);
  EXPECT_EQ(catalog.FindSection("c:\\a\\B\\"), lower);  // the latest
  EXPECT_EQ(catalog.FindEntry("C:\\A\\B\\", "x.txt")->RecordOffset, 1024);
  EXPECT_EQ(catalog.FindEntry("C:\\A\\b\\", "x.txt")->RecordOffset, 2048);
  EXPECT_EQ(catalog.ReadSections(), (Strings{"C:\\A\\B\\", "C:\\A\\b\\"}));

  catalog.Clear();
  EXPECT_EQ(catalog.FindSection("C:\\A\\B\\"), FindCatalog::kNoSection);
  EXPECT_EQ(catalog.FindOrAddFolderSection("C:\\A\\b\\"), 0u);
  EXPECT_EQ(catalog.FindSection("C:\\A\\B\\"), 0u);
}

TEST(FindCatalog, ClearEmptiesEverything) {
  FindCatalog catalog;
  catalog.WriteString("S", "k", "v");
  catalog.Clear();
  EXPECT_TRUE(catalog.ReadSections().empty());
  EXPECT_FALSE(catalog.SectionExists("S"));
  // Writing the same section and key again checks that Clear left no look-up state behind that
  // points at removed entries.
  catalog.WriteString("S", "k", "w");
  EXPECT_EQ(catalog.ReadString("S", "k", ""), "w");
}

// Found files keep their typed fields; lines written as text hold what their
// value reads as, without a creation time.
TEST(FindCatalog, EntriesKeepTheirFieldsAndTextLinesReadAsEntries) {
  FindCatalog catalog;
  const FindCatalog::SectionId docs = catalog.FindOrAddSection("C:\\Docs\\");
  const CatalogEntry found{2048, 300, 133744626000000000ull};
  ASSERT_TRUE(catalog.AddEntry(docs, "a=b.txt", found));
  EXPECT_FALSE(catalog.AddEntry(docs, "a=b.txt", CatalogEntry{1, 1, 1}));
  catalog.WriteString("C:\\Docs\\", "old.txt", "4096#77#01/02/03 04:05:06");
  catalog.WriteString("C:\\Docs\\", "odd", "no hash");

  ASSERT_NE(catalog.FindEntry("c:\\docs\\", "A=B.txt"), nullptr);
  EXPECT_EQ(*catalog.FindEntry("c:\\docs\\", "A=B.txt"), found);
  EXPECT_EQ(*catalog.FindEntry("C:\\Docs\\", "old.txt"), (CatalogEntry{4096, 77, std::nullopt}));
  EXPECT_EQ(*catalog.FindEntry("C:\\Docs\\", "odd"), CatalogEntry{});
  EXPECT_EQ(catalog.FindEntry("C:\\Docs\\", "missing"), nullptr);
  EXPECT_EQ(catalog.FindEntry("C:\\Other\\", "old.txt"), nullptr);

  const std::vector<NamedEntry> entries = catalog.ReadEntries("C:\\Docs\\");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Name, "a=b.txt");
  EXPECT_EQ(entries[0].Text, std::nullopt);  // a found file keeps no text
  EXPECT_EQ(entries[0].Entry, found);
  EXPECT_EQ(entries[1].Name, "old.txt");
  EXPECT_EQ(entries[1].Text, "4096#77#01/02/03 04:05:06");
  EXPECT_EQ(entries[2].Text, "no hash");
  EXPECT_TRUE(catalog.ReadEntries("C:\\Other\\").empty());
}

TEST(FindIniValue, ReadsOffsetAndSize) {
  struct Case {
    const char* Value;
    CatalogEntry Expected;
  };
  // Leading digits count, so "12ab" gives 12 and "x" gives 0. A number too large for 64 bits also
  // gives 0 and is not clamped, and the size after it is still read.
  const Case cases[] = {
      {"2048#300#14.12.2026 10:15:00", {2048, 300, std::nullopt}},
      {"2048#300", {2048, 300, std::nullopt}},
      {"2048#", {2048, 0, std::nullopt}},
      {"", {}},
      {"4096", {}},  // no "#": nothing to restore
      {"12ab#5#d", {12, 5, std::nullopt}},
      {"x#5#d", {0, 5, std::nullopt}},
      {"99999999999999999999#5#d", {0, 5, std::nullopt}},  // beyond 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryFromIniValue(c.Value), c.Expected) << c.Value;
  }
}

// TZ=UTC for one scope, the C library told both ways.
class UtcZone {
 public:
  UtcZone() {
    tz_.emplace("TZ", "UTC0");
    // The C library works from the zone it last read, so it has to be told after TZ changes.
    tzset();
  }
  ~UtcZone() {
    // The variable must be put back before tzset runs. Left to the member's own destruction, that
    // would happen after this body, and the library would go on using UTC.
    tz_.reset();
    tzset();
  }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;

 private:
  // Optional so that the destructor can end the setting early, ahead of its tzset call.
  std::optional<testing::ScopedEnv> tz_;
};

// What the catalogue writes as find.ini reads back as the same sections,
// names, values and entries; the text is the format earlier files have.
TEST(FindIniText, RoundTripsEveryNameAndLine) {
  FindCatalog catalog;
  LoadFindIni(catalog,
              "[C:\\Old\\]\r\nab=c=5120#7#date time\r\n50%25 off=1#1#d\r\nno equals\r\n"
              "[C:\\Empty\\]\r\n");
  // Declared before the text is made and alive to the end of the test, because the expected
  // 02:30:00 holds only in UTC.
  const UtcZone utc;
  // Added entries keep no text, so their dates are formed with this format: kCreated comes out as
  // 27.10.2024 02:30:00.
  catalog.SetDateTimeFormat(platform::DateTimeFormat("%d.%m.%Y", "%H:%M:%S"));
  const FindCatalog::SectionId docs = catalog.FindOrAddSection("C:\\Docs\\");
  const Strings names = {"a=b=c", "100%.txt", "x%3d", "%25", "Отчёт.txt", "plain"};
  // Offsets rise by 1024 per name, so "plain", the sixth, gets 6 * 1024 = 6144, the number the
  // last check looks for.
  std::int64_t offset = 1024;
  // 2024-10-27 02:30:00 UTC.
  constexpr std::uint64_t kCreated = 133744698000000000ull;
  for (const std::string& name : names) {
    ASSERT_TRUE(catalog.AddEntry(docs, name, CatalogEntry{offset, 5, kCreated}));
    offset += 1024;
  }
  // Loaded lines are written as they were read, "no equals" without an added "=" and the empty
  // section as a bare header; only the added names are escaped.
  const std::string text = FindIniText(catalog);
  EXPECT_TRUE(
      text.starts_with("[C:\\Old\\]\r\nab=c=5120#7#date time\r\n50%25 off=1#1#d\r\nno equals\r\n"
                       "[C:\\Empty\\]\r\n[C:\\Docs\\]\r\na%3Db%3Dc=1024#5#27.10.2024 02:30:00\r\n"))
      << text;

  FindCatalog again;
  LoadFindIni(again, text);
  EXPECT_EQ(again.ReadSections(), catalog.ReadSections());
  // A section without lines survives the round trip in the list of sections, but still does not
  // count as existing.
  EXPECT_FALSE(again.SectionExists("C:\\Empty\\"));
  EXPECT_EQ(again.ReadSection("C:\\Docs\\"), names);
  for (const std::string& section : catalog.ReadSections()) {
    const std::vector<NamedEntry> before = catalog.ReadEntries(section);
    const std::vector<NamedEntry> after = again.ReadEntries(section);
    // Asserted, not just expected, since the loop below indexes both lists by the same i.
    ASSERT_EQ(after.size(), before.size()) << section;
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].Name, before[i].Name);
      EXPECT_EQ(again.ReadString(section, after[i].Name, "-"),
                catalog.ReadString(section, before[i].Name, "-"));
      EXPECT_EQ(after[i].Entry.RecordOffset, before[i].Entry.RecordOffset);
      EXPECT_EQ(after[i].Entry.Size, before[i].Entry.Size);
      // The file holds the date as text only.
      EXPECT_EQ(after[i].Entry.Created, std::nullopt);
    }
  }
  // Writing the reloaded catalogue gives identical text even though its entries have lost their
  // creation times, because the dates now live on as text.
  EXPECT_EQ(FindIniText(again), text);
  EXPECT_EQ(again.ReadString("C:\\Docs\\", "plain", ""), "6144#5#27.10.2024 02:30:00");
}

class FindIniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time out of each other's folder.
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
  // A missing file yields an empty catalogue, not an error.
  EXPECT_TRUE(ReadFindIniFile(ini.string()).ReadSections().empty());

  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(ini) << "[C:\\Kept\\]\nold.txt=1024#5#01/02/03 04:05:06\n";
  const FindCatalog loaded = ReadFindIniFile(ini.string());
  EXPECT_EQ(loaded.ReadString("C:\\Kept\\", "old.txt", ""), "1024#5#01/02/03 04:05:06");

  // A find.ini that exists but cannot be read as a file.
  const std::filesystem::path folder = dir_ / "folder.ini";
  // A directory of that name passes a check for existence but has no text to read, and the result
  // is again an empty catalogue.
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(ReadFindIniFile(folder.string()).ReadSections().empty());
}

}  // namespace
}  // namespace kelvara::engine

namespace kelvara::engine {
namespace {

// What the file list's index of every file reads without copies: the same
// files and entries ReadEntries gives, also where a find.ini repeats a key
// (the later line is found for both) or holds a line without "=".
TEST(FindCatalogVisit, GivesWhatReadEntriesGives) {
  for (const bool repeated : {false, true}) {
    FindCatalog catalog;
    LoadFindIni(catalog, repeated ? "[C:\\D\\]\na.txt=1024#1#x\nA.TXT=2048#2#y\nlonely\n"
                                  : "[C:\\D\\]\na.txt=1024#1#x\nb.txt=2048#2#y\n");
    ASSERT_TRUE(
        catalog.AddEntry(catalog.FindSection("C:\\D\\"), "found.bin", CatalogEntry{4096, 3, 5}));
    const std::vector<NamedEntry> read = catalog.ReadEntries("C:\\D\\");
    std::vector<NamedEntry> visited;
    catalog.VisitEntries(
        catalog.FindSection("C:\\D\\"), [&](std::string_view name, const CatalogEntry& entry,
                                            std::optional<std::string_view> text) {
          visited.push_back(
              {std::string(name), entry, text ? std::optional<std::string>(*text) : std::nullopt});
        });
    ASSERT_EQ(visited.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(visited[i].Name, read[i].Name);
      EXPECT_EQ(visited[i].Entry, read[i].Entry) << read[i].Name;
      EXPECT_EQ(visited[i].Text, read[i].Text) << read[i].Name;
    }
    if (repeated) {
      EXPECT_EQ(read[0].Entry.RecordOffset, 2048);  // the later of the two
      EXPECT_EQ(read[2].Name, "");
      EXPECT_EQ(read[2].Text, std::nullopt);
    }
    EXPECT_EQ(catalog.FileCount(), read.size());
  }
}

TEST(FindCatalogRevision, ChangesWithEveryChangeAndNeverRepeats) {
  FindCatalog catalog;
  std::vector<std::uint64_t> seen = {catalog.Revision()};
  const auto changed = [&] {
    const bool fresh = std::find(seen.begin(), seen.end(), catalog.Revision()) == seen.end();
    seen.push_back(catalog.Revision());
    return fresh;
  };
  catalog.WriteString("C:\\D\\", "a", "1#1#x");
  EXPECT_TRUE(changed());
  catalog.WriteString("C:\\D\\", "A", "2#2#x");  // replaced in place
  EXPECT_TRUE(changed());
  (void)catalog.ReadEntries("C:\\D\\");
  EXPECT_FALSE(changed());  // reading changes nothing
  ASSERT_TRUE(catalog.AddEntry(catalog.FindOrAddSection("C:\\E\\"), "b", CatalogEntry{}));
  EXPECT_TRUE(changed());
  catalog.Clear();
  EXPECT_TRUE(changed());
  // A catalogue made anew, as a new scan makes it, has a revision of its own.
  FindCatalog other;
  other.WriteString("C:\\D\\", "a", "1#1#x");
  catalog = std::move(other);
  catalog.WriteString("C:\\D\\", "b", "1#1#x");
  EXPECT_TRUE(changed());
}

TEST(CaselessFold, EqualExactlyWhenCaselessEqual) {
  const std::pair<const char*, const char*> pairs[] = {
      {"Report.DOC", "report.doc"},
      {"été", "ÉTÉ"},
      {"привет", "ПРИВЕТ"},
      {"a", "b"},
      {"abc", "ab"},
      {"é", "e"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(CaselessFold(a) == CaselessFold(b), CaselessEqual{}(a, b)) << a << " / " << b;
  }
  EXPECT_EQ(CaselessFold("Mixed ü Case"), "MIXED Ü CASE");
}

}  // namespace
}  // namespace kelvara::engine
