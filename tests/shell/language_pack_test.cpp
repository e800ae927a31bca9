/*
 * Checks how LanguagePack finds a text by section and key in an INI-like language file, and when
 * it falls back to the default. The fixture writes a file into a temporary program folder and
 * opens a pack on it, so a test controls the exact bytes that are parsed. Lookups go either
 * through a TextId, whose section, key and default come from kTexts, or through Lookup with names
 * and a default of the test's own. The last test leaves the fixture aside and compares the
 * language file next to the test binary with that table, in both directions.
 */
#include "shell/language_pack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>

#include "platform/environment.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::shell {
namespace {

using testing::TempFolder;

class LanguagePackTest : public ::testing::Test {
 protected:
  // A language file with the given contents in <program>/Languages/.
  LanguagePack PackWith(std::string_view contents) {
    temp_.WriteFile("Languages/English.lng", contents);
    return LanguagePack{LanguageFilePath(temp_.Path().string())};
  }

  TempFolder temp_;
};

TEST_F(LanguagePackTest, WithoutAFileEveryTextIsItsDefault) {
  // Nothing has been written to the temporary folder, so neither the file nor its Languages folder
  // exists; constructing the pack must still work.
  const LanguagePack no_folder{LanguageFilePath(temp_.Path().string())};
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    EXPECT_EQ(no_folder.Text(static_cast<TextId>(i)), kTexts[i].Default) << kTexts[i].Key;
  }
  EXPECT_EQ(no_folder.Lookup("Drive", "Message4", "  Skip current step?  \t"),
            "  Skip current step?")
      << "only trailing blanks are removed";
}

TEST_F(LanguagePackTest, MissingSectionOrKeyGivesTheDefault) {
  const LanguagePack pack = PackWith("[Buttons]\nStart=Begin\n[Drive]\nStep1=Scan\n");
  EXPECT_EQ(pack.Text(TextId::ButtonsStart), "Begin");
  EXPECT_EQ(pack.Text(TextId::ButtonsSkip), "Skip") << "missing key";
  EXPECT_EQ(pack.Text(TextId::ErrorsMessage1), "Drive not found!") << "missing section";
  // The default loses its trailing blanks even though a file and the section are present, just as
  // it does without a file.
  EXPECT_EQ(pack.Lookup("Drive", "Step9", "Default   "), "Default");
  // Step1 exists under [Drive] only, so a match by key alone would wrongly return "Scan" here.
  EXPECT_EQ(pack.Lookup("Buttons", "Step1", "x"), "x") << "a key of another section";
}

TEST_F(LanguagePackTest, EntriesFollowTheProfileReaderRules) {
  // The byte order mark sits directly before the first section header: if it were not skipped,
  // [drive] would not be recognised and the entries below would read as defaults. CRLF and LF line
  // ends are mixed on purpose, and a carriage return must not end up in a value.
  const LanguagePack pack = PackWith(
      "\xEF\xBB\xBF[drive]\r\n"
      "message4=Overslaan?\r\n"
      "  Message3  =   trimmed value \t \r\n"
      "Message1=\"Quoted\"\n"
      "Message2='single'\n"
      "Message6=\"mismatched'\n"
      "Step1=\"  inner blanks  \"\n"
      "Step2=\"\"twice\"\"\n"
      "Step3=\n"
      "Hint1=   \n"
      "Hint2=a=b\n"
      "Hint2=second entry of the same key\n");
  struct Case {
    TextId id;
    const char* expected;
  };
  // Blanks are trimmed before one matching pair of quotes is removed, so blanks inside the quotes
  // survive: Step1 keeps two on each side. Quotes that differ at the two ends stay as part of the
  // text.
  for (const Case& c : {
           Case{TextId::DriveMessage4, "Overslaan?"},  // other letter case, after a BOM
           Case{TextId::DriveMessage3, "trimmed value"}, Case{TextId::DriveMessage1, "Quoted"},
           Case{TextId::DriveMessage2, "single"}, Case{TextId::DriveMessage6, "\"mismatched'"},
           Case{TextId::DriveStep1, "  inner blanks  "},
           Case{TextId::DriveStep2, "\"twice\""},  // one pair only
           Case{TextId::DriveStep3, ""},           // empty, not the default
           Case{TextId::DriveHint1, ""},
           Case{TextId::DriveHint2, "a=b"},  // the first "=" ends the key; first entry wins
       }) {
    EXPECT_EQ(pack.Text(c.id), c.expected) << EntryOf(c.id).Key;
  }
}

TEST_F(LanguagePackTest, LongTextsAreCutTo2047Characters) {
  const std::string long_value(3000, 'x');
  const LanguagePack pack = PackWith("[Drive]\nMessage1=" + long_value + "\n");
  // The same limit applies to a value from the file and, in the next check, to a default passed in
  // by the caller.
  EXPECT_EQ(pack.Text(TextId::DriveMessage1), long_value.substr(0, kMaxTextLength));
  EXPECT_EQ(pack.Lookup("Drive", "Missing", long_value).size(), kMaxTextLength);

  // Characters, not bytes: each "é" is two bytes of UTF-8.
  std::string accents;
  for (int i = 0; i < 3000; ++i) {
    accents += "\xC3\xA9";
  }
  const LanguagePack accented = PackWith("[Drive]\nMessage1=" + accents + "\n");
  // 2047 characters of two bytes make 4094 bytes. A cut by bytes would stop at 2047 and split the
  // last "é" in half.
  EXPECT_EQ(accented.Text(TextId::DriveMessage1), accents.substr(0, 2 * kMaxTextLength));
}

TEST_F(LanguagePackTest, TheFileIsReadAtEveryLookup) {
  const LanguagePack pack = PackWith("[Buttons]\nOk=First\n");
  EXPECT_EQ(pack.Text(TextId::ButtonsOk), "First");
  // The pack object stays the same while the file changes under it, so a cached text would show up
  // as "First". Removing the folder afterwards must bring the default back, not the last text
  // read.
  temp_.WriteFile("Languages/English.lng", "[Buttons]\nOk=Second\n");
  EXPECT_EQ(pack.Text(TextId::ButtonsOk), "Second");
  std::filesystem::remove_all(temp_.Path() / "Languages");
  EXPECT_EQ(pack.Text(TextId::ButtonsOk), "Ok");
}

// The English.lng copied beside the built programs repeats the built-in table:
// every text reads as its default, and the file holds nothing else.
TEST(ShippedLanguageFile, RepeatsTheBuiltInDefaults) {
  // The path is taken from the running binary's own folder, so the test needs the language file to
  // be copied there by the build.
  const std::string file = LanguageFilePath(platform::DirectoryPart(platform::ProgramFilePath()));
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const LanguagePack pack{file};
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    EXPECT_EQ(pack.Text(static_cast<TextId>(i)), kTexts[i].Default)
        << kTexts[i].Section << "/" << kTexts[i].Key;
  }

  // A multimap keeps entries that share section and key, which a map would silently merge; the
  // count further down depends on seeing them. The views in it point into kTexts.
  std::multimap<std::pair<std::string_view, std::string_view>, std::string_view> table;
  for (const TextEntry& entry : kTexts) {
    table.emplace(std::pair{entry.Section, entry.Key}, entry.Default);
  }
  std::ifstream in(file);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      // For "[Drive]" the bracket is found at 6, so five characters from position 1 give "Drive".
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    const std::string key = line.substr(0, equals);
    const auto [first, last] = table.equal_range({section, key});
    // A count of 0 means the file has a key the table does not know, and 2 or more means the table
    // repeats the key, so there is no single default to compare with.
    ASSERT_EQ(std::distance(first, last), 1)
        << "not a single-default entry: " << section << "/" << key;
    // Compares the raw text after the first "=", without the trimming and unquoting a lookup does,
    // so stray blanks in the file are noticed too.
    EXPECT_EQ(line.substr(equals + 1), first->second);
  }
}

}  // namespace
}  // namespace kelvara::shell
