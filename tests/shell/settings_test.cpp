/*
 * Checks how settings travel between the Settings structure and the registry store behind it.
 * ReadSettings returns usable values in every case tried here: it writes a default back where a
 * value is missing, but leaves a stored value of the wrong kind alone and merely ignores it. The
 * fixture gives each test a fresh store file and looks at it from three sides: through the
 * registry, as raw text, and through a separate QSettings that deletes values. Flags and addresses
 * are walked through their tables, whose member pointers select the field to compare.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <fstream>
#include <sstream>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::shell {
namespace {

using platform::kProgramKey;
using platform::RegistryRoot;
using testing::TempFolder;

constexpr auto kUser = RegistryRoot::CurrentUser;
// The defaults are language 1 and every flag set; kSettingFlags supplies the flags, so a new table
// entry is covered without a change here.
void ExpectDefaults(const Settings& settings) {
  EXPECT_EQ(settings.Language, 1);
  for (const SettingFlagInfo& flag : kSettingFlags) {
    EXPECT_TRUE(settings.*flag.Member) << flag.Name;
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  // Opens the file anew at each call, so it shows what has reached the disk and not what a
  // registry object holds in memory.
  std::string StoreText() const {
    std::ifstream file(store_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // The local QSettings writes its change to the file when it is destroyed at the end of this
  // function, so the value is gone by the time the caller reads again.
  void RemoveValue(std::string_view name) const {
    QSettings store(QString::fromStdString(store_), QSettings::NativeFormat);
    store.remove(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }

  TempFolder temp_;
  // The order of these members matters: the path needs temp_, and registry_ needs the path. The
  // Orvenix folder does not exist yet when a test begins.
  std::string store_ = temp_ / "Orvenix/Kelvara.conf";
  platform::Registry registry_{store_};
};

TEST_F(SettingsTest, FirstStartCreatesAllFiveValuesAsIntegers) {
  ExpectDefaults(ReadSettings(registry_));
  const std::string text = StoreText();
  for (const std::string_view name : {"Language", "Hint1", "Hint2", "Brisquel", "Lumivex"}) {
    // Searches for the whole line end, so "Hint1=1" followed by a newline matches while "Hint1=10"
    // or a quoted "1" does not.
    EXPECT_NE(text.find(std::string{name} + "=1\n"), std::string::npos) << name << "\n" << text;
    EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, name), 1) << name;
  }
}

TEST_F(SettingsTest, AnyNonZeroIntegerIsTrue) {
  struct Case {
    std::int32_t stored;
    bool shown;
  };
  for (const Case c : {Case{5, true}, Case{0, false}, Case{-1, true}, Case{1, true}}) {
    registry_.WriteInteger(kUser, kProgramKey, "Hint1", c.stored);
    EXPECT_EQ(ReadSettings(registry_).Hint1, c.shown) << c.stored;
    // Reading must not normalise the number: a stored 5 counts as true but stays 5.
    EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, "Hint1"), c.stored) << "left as stored";
  }
}

TEST_F(SettingsTest, DeletingOneValueBringsOnlyThatDefaultBack) {
  // Every value is first moved away from its default. Otherwise a reader that reset all of them
  // when one is missing would go unnoticed.
  registry_.WriteInteger(kUser, kProgramKey, "Language", 3);
  for (const SettingFlagInfo& flag : kSettingFlags) {
    registry_.RegWriteBool(kUser, kProgramKey, flag.Name, false);
  }
  RemoveValue("Hint2");

  const Settings settings = ReadSettings(registry_);
  EXPECT_TRUE(settings.Hint2);
  EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, "Hint2"), 1) << "written back";
  EXPECT_EQ(settings.Language, 3);
  EXPECT_FALSE(settings.Hint1);
  EXPECT_FALSE(settings.Brisquel);
  EXPECT_FALSE(settings.Lumivex);
  EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, "Language"), 3);
  EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, "Hint1"), 0);
}

TEST_F(SettingsTest, ATextWhereAnIntegerBelongsKeepsTheDefault) {
  // Zero differs from the default, so the later check proves that this value was really read next
  // to the unreadable ones.
  registry_.WriteInteger(kUser, kProgramKey, "Hint2", 0);
  registry_.RegWriteString(kUser, kProgramKey, "Language", "two");
  registry_.RegWriteString(kUser, kProgramKey, "Hint1", "no");
  // An empty text is no integer either and must not be taken for 0, which would clear the flag.
  registry_.RegWriteString(kUser, kProgramKey, "Brisquel", "");

  const Settings settings = ReadSettings(registry_);
  EXPECT_EQ(settings.Language, 1);
  EXPECT_TRUE(settings.Hint1);
  EXPECT_TRUE(settings.Brisquel);
  EXPECT_FALSE(settings.Hint2) << "the readable values still count";
  // A missing value is written back, but one that is present and unreadable is kept, so the user's
  // entry is not lost.
  EXPECT_EQ(registry_.RegReadString(kUser, kProgramKey, "Hint1"), "no")
      << "left as the user set it";
}

TEST_F(SettingsTest, ClearingAFlagWritesItAtOnce) {
  Settings settings = ReadSettings(registry_);
  // Changes both the structure and the store; the fresh read below shows that the cleared flag
  // does not depend on the structure being saved later.
  ClearSettingFlag(registry_, settings, SettingFlag::Brisquel);
  EXPECT_FALSE(settings.Brisquel);
  EXPECT_TRUE(settings.Lumivex);
  EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, "Brisquel"), 0);
  EXPECT_FALSE(ReadSettings(registry_).Brisquel) << "and at the next start";
}

TEST_F(SettingsTest, TheAddressesAreCreatedAsTextsAndReadBack) {
  const Settings first = ReadSettings(registry_);
  for (const SettingAddressInfo& address : kSettingAddresses) {
    EXPECT_EQ(first.*address.Member, address.Default) << address.Name;
    EXPECT_EQ(registry_.RegReadString(kUser, kProgramKey, address.Name), address.Default)
        << address.Name;
    // Placeholders on the maker's own reserved domain, never a real site.
    EXPECT_NE(address.Default.find("orvenix.example"), std::string_view::npos) << address.Name;
  }
  EXPECT_EQ(first.HomePage, "https://www.orvenix.example/");
  EXPECT_EQ(MailtoAddress(first.SupportMail), "mailto:support@orvenix.example");

  // QSettings also uses commas to separate list items in its text format, so this address with a
  // comma and a blank must still come back as one string.
  registry_.RegWriteString(kUser, kProgramKey, "HomePage", "https://kelvara.test/start, page 2");
  registry_.RegWriteString(kUser, kProgramKey, "SupportMail", "");
  // An integer where a text belongs is the reverse of the earlier test: the default is used and
  // the 7 stays in the store.
  registry_.WriteInteger(kUser, kProgramKey, "LumivexDownload", 7);
  const Settings settings = ReadSettings(registry_);
  EXPECT_EQ(settings.HomePage, "https://kelvara.test/start, page 2");
  EXPECT_EQ(settings.SupportMail, default_address::kSupportMail) << "an empty address";
  EXPECT_EQ(settings.LumivexDownload, default_address::kLumivexDownload) << "not a text";
  EXPECT_EQ(settings.BrisquelDownload, default_address::kBrisquelDownload);
  EXPECT_EQ(registry_.ReadInteger(kUser, kProgramKey, "LumivexDownload"), 7) << "left as it is";
}

TEST(SettingsAddress, MailtoAddress) {
  EXPECT_EQ(MailtoAddress("help@kelvara.test"), "mailto:help@kelvara.test");
  EXPECT_EQ(MailtoAddress("mailto:help@kelvara.test"), "mailto:help@kelvara.test");
  // The scheme is recognised in any letter case and then left as typed, so no second "mailto:" is
  // put in front.
  EXPECT_EQ(MailtoAddress("MAILTO:help@kelvara.test"), "MAILTO:help@kelvara.test");
}

TEST(SettingsStore, AStoreThatCannotBeUsedLeavesTheDefaults) {
  TempFolder temp;
  // The store's folder is taken by a file, so nothing can be written there.
  temp.WriteFile("Orvenix", "not a folder");
  // The store is empty, so ReadSettings would normally write the defaults back; here that cannot
  // succeed, and the values returned must not suffer from it.
  const platform::Registry unwritable{temp / "Orvenix/Kelvara.conf"};
  ExpectDefaults(ReadSettings(unwritable));

  // Control bytes, an invalid UTF-8 byte and broken section syntax must neither stop the reader
  // nor produce values.
  const platform::Registry garbled{temp.WriteFile("garbled.conf", "\x01\x02[[[=\xff\n==\n")};
  ExpectDefaults(ReadSettings(garbled));
}

}  // namespace
}  // namespace kelvara::shell
