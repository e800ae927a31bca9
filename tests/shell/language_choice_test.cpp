// Which language file start-up opens, and the two packs shipped beside the
// program: English repeating the built-in texts, German translating every one.

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "platform/environment.h"
#include "shell/language_pack.h"
#include "shell/settings.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::shell {
namespace {

using testing::TempFolder;

// Stands for a text no entry holds: a look-up that returns it found nothing.
constexpr std::string_view kAbsent = "\x01 absent \x01";

std::string ShippedFile(std::string_view name) {
  return platform::DirectoryPart(platform::ProgramFilePath()) + "/Languages/" + std::string{name};
}

bool HasEntry(const LanguagePack& pack, const TextEntry& entry) {
  return pack.Lookup(entry.Section, entry.Key, kAbsent) != kAbsent;
}

// "%1", "%2", ... of a text, in the order they occur.
std::multiset<std::string> Placeholders(std::string_view text) {
  std::multiset<std::string> found;
  const std::string copy{text};
  const std::regex placeholder("%[0-9]");
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

struct EnvironmentCase {
  const char* name;
  std::map<std::string, std::string> variables;  // the rest are not set
  std::string_view desktop_language;
  bool german;  // German.lng is chosen where it is present
};

class LanguageChoiceTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(LanguageChoiceTest, TheDesktopsLanguagePicksTheFile) {
  const EnvironmentCase& c = GetParam();
  const std::string language = platform::DesktopLanguage([&c](std::string_view name) {
    const auto found = c.variables.find(std::string{name});
    return found == c.variables.end() ? std::string{} : found->second;
  });
  EXPECT_EQ(language, c.desktop_language);

  TempFolder program;
  const std::string english = program.WriteFile("Languages/English.lng", "[Buttons]\nOk=Ok\n");
  const std::string dir = program.Path().string();
  EXPECT_EQ(LanguageFilePath(dir, language), english) << "no German.lng: always English";

  const std::string german = program.WriteFile("Languages/German.lng", "[Buttons]\nOk=OK\n");
  EXPECT_EQ(LanguageFilePath(dir, language), c.german ? german : english);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, LanguageChoiceTest,
    ::testing::Values(
        EnvironmentCase{"LangGermany", {{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8", true},
        EnvironmentCase{"LangAustria", {{"LANG", "de_AT"}}, "de_AT", true},
        EnvironmentCase{
            "LangSwissWithModifier", {{"LANG", "de_CH.UTF-8@euro"}}, "de_CH.UTF-8@euro", true},
        EnvironmentCase{"LanguageListGermanFirst",
                        {{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}},
                        "de:en",
                        true},
        EnvironmentCase{"LanguageListEnglishFirst",
                        {{"LANGUAGE", "en_GB:de"}, {"LANG", "de_DE.UTF-8"}},
                        "en_GB:de",
                        false},
        EnvironmentCase{"EmptyLanguageIsPassedOver",
                        {{"LANGUAGE", ""}, {"LC_ALL", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}},
                        "de_DE.UTF-8",
                        true},
        EnvironmentCase{"LcAllBeforeLcMessages",
                        {{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}},
                        "en_US.UTF-8",
                        false},
        EnvironmentCase{"LcMessagesBeforeLang",
                        {{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}},
                        "de_DE.UTF-8",
                        true},
        EnvironmentCase{
            "CLocaleBeforeGermanLang", {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "C", false},
        EnvironmentCase{"EnglishLang", {{"LANG", "en_US.UTF-8"}}, "en_US.UTF-8", false},
        EnvironmentCase{"Danish", {{"LANG", "da_DK.UTF-8"}}, "da_DK.UTF-8", false},
        EnvironmentCase{"CUtf8", {{"LANG", "C.UTF-8"}}, "C.UTF-8", false},
        EnvironmentCase{"NothingSet", {}, "", false}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& param) { return param.param.name; });

TEST(LanguageChoice, AGermanNameThatIsNoFileGivesEnglish) {
  TempFolder program;
  const std::string english = program.WriteFile("Languages/English.lng", "");
  std::filesystem::create_directories(program.Path() / "Languages" / "German.lng");
  EXPECT_EQ(LanguageFilePath(program.Path().string(), "de_DE.UTF-8"), english);
}

// The Language setting keeps its one effect (the results window's smaller
// labels at 3): whatever it holds, an English desktop gets English.lng and a
// German one German.lng.
TEST(LanguageChoice, TheLanguageSettingDoesNotPickTheFile) {
  TempFolder program;
  const std::string english = program.WriteFile("Languages/English.lng", "");
  const std::string german = program.WriteFile("Languages/German.lng", "");
  const platform::Registry registry{program / "Kelvara.conf"};
  for (const std::int32_t language : {1, 2, 3, 7}) {
    registry.WriteInteger(platform::RegistryRoot::CurrentUser, platform::kProgramKey,
                          kLanguageValue, language);
    ASSERT_EQ(ReadSettings(registry).Language, language);
    EXPECT_EQ(LanguageFilePath(program.Path().string(), "en_US.UTF-8"), english) << language;
    EXPECT_EQ(LanguageFilePath(program.Path().string(), "de_DE.UTF-8"), german) << language;
  }
}

// English.lng holds every entry of the table, each equal to its default; the
// one left out is the question with two defaults, which the file would make
// one.
TEST(ShippedLanguageFiles, EnglishHoldsEveryTextAsItsDefault) {
  const std::string file = ShippedFile(kEnglishFileName);
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const LanguagePack pack{file};
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    const auto id = static_cast<TextId>(i);
    const TextEntry& entry = kTexts[i];
    if (id == TextId::DriveMessage5 || id == TextId::DriveMessage5Restore) {
      EXPECT_FALSE(HasEntry(pack, entry)) << "Drive/Message5 has two defaults";
      continue;
    }
    EXPECT_TRUE(HasEntry(pack, entry)) << "no line for " << entry.Section << "/" << entry.Key;
    EXPECT_EQ(pack.Text(id), entry.Default) << entry.Section << "/" << entry.Key;
  }
}

// Every text of the table has a German line: a text added later without one
// fails here and names itself. A translation keeps the text's placeholders,
// and the file holds no line the program never asks for (a misspelt key).
TEST(ShippedLanguageFiles, GermanTranslatesEveryText) {
  const std::string file = ShippedFile(kGermanFileName);
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const LanguagePack pack{file};
  std::set<std::pair<std::string, std::string>> known;
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    const TextEntry& entry = kTexts[i];
    known.emplace(
        QString::fromUtf8(entry.Section.data(), entry.Section.size()).toLower().toStdString(),
        QString::fromUtf8(entry.Key.data(), entry.Key.size()).toLower().toStdString());
    ASSERT_TRUE(HasEntry(pack, entry)) << "German.lng has no line for " << entry.Section << "/"
                                       << entry.Key << " (English: \"" << entry.Default << "\")";
    const std::string text = pack.Text(static_cast<TextId>(i));
    EXPECT_FALSE(text.empty()) << entry.Section << "/" << entry.Key;
    EXPECT_EQ(Placeholders(text), Placeholders(entry.Default))
        << entry.Section << "/" << entry.Key << ": " << text;
    // Valid UTF-8 all through: a text in another encoding would not come
    // back from its UTF-16 form unchanged.
    EXPECT_EQ(QString::fromStdString(text).toStdString(), text)
        << entry.Section << "/" << entry.Key;
  }

  std::ifstream in(file);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      section = QString::fromStdString(line.substr(1, line.find(']') - 1)).toLower().toStdString();
      continue;
    }
    const auto equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    const std::string key = QString::fromStdString(line.substr(0, equals)).toLower().toStdString();
    EXPECT_TRUE(known.contains({section, key})) << "not a text of the program: " << line;
  }
}

// Umlauts and the sharp s come back as the UTF-8 they were written in, and as
// the right characters once a window turns them into its own strings.
TEST(ShippedLanguageFiles, GermanUmlautsReadBackWhole) {
  const LanguagePack pack{ShippedFile(kGermanFileName)};
  struct Case {
    TextId id;
    const char16_t* expected;
  };
  for (const Case& c : {
           Case{TextId::ButtonsClose, u"Schlie\u00DFen"},
           Case{TextId::ButtonsSkip, u"\u00DCberspringen"},
           Case{TextId::ButtonsConfirmation, u"Best\u00E4tigung"},
           Case{TextId::AboutAbout, u"\u00DCber"},
           Case{TextId::RestoreSize, u"Gr\u00F6\u00DFe"},
           Case{TextId::DriveMessage4, u"Aktuellen Schritt \u00FCberspringen?"},
       }) {
    const QString expected = QString::fromUtf16(c.expected);
    EXPECT_EQ(pack.Text(c.id), expected.toStdString()) << EntryOf(c.id).Key;
    EXPECT_EQ(QString::fromStdString(pack.Text(c.id)), expected) << EntryOf(c.id).Key;
  }
}

TEST(LanguagePackEncoding, UmlautsOfAHandWrittenFileReadBack) {
  TempFolder program;
  // "Größe" and "Übersicht": two-byte UTF-8 sequences at the start, the
  // middle and before the closing quote.
  program.WriteFile("Languages/German.lng",
                    "[Restore]\nSize=Gr\xC3\xB6\xC3\x9F"
                    "e\nFile=\"\xC3\x9C"
                    "bersicht \xC3\xA4\"\n");
  const LanguagePack pack{LanguageFilePath(program.Path().string(), "de_DE.UTF-8")};
  EXPECT_EQ(pack.Text(TextId::RestoreSize),
            "Gr\xC3\xB6\xC3\x9F"
            "e");
  EXPECT_EQ(pack.Text(TextId::RestoreFile),
            "\xC3\x9C"
            "bersicht \xC3\xA4");
  EXPECT_EQ(QString::fromStdString(pack.Text(TextId::RestoreSize)).size(), 5);
}

}  // namespace
}  // namespace kelvara::shell
