/*
 * Exercises a Registry that answers Windows-style registry calls from other sources. Values of the
 * current user under the program's key go to a configuration file, which the fixture places in a
 * temporary folder; the local machine root reads as empty, and the classes root is answered from
 * the MIME database and the default applications. Writes outside the program's key are dropped
 * without an error, so the tests write first and then check that nothing can be read back.
 */
#include "platform/qt/registry.h"

#include <gtest/gtest.h>

#include "platform/open_command.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/shell/desktop_fixture.h"

namespace kelvara::platform {
namespace {

using testing::TempFolder;

constexpr auto kUser = RegistryRoot::CurrentUser;
constexpr auto kMachine = RegistryRoot::LocalMachine;
constexpr auto kClasses = RegistryRoot::ClassesRoot;

class RegistryTest : public ::testing::Test {
 protected:
  // Must be declared before registry_, whose store path is built from it; the registry is also
  // destroyed before the folder.
  TempFolder temp_;
  Registry registry_{temp_ / "Kelvara.conf"};
};

TEST_F(RegistryTest, StringsKeepTheirLetterCase) {
  registry_.RegWriteString(kUser, kProgramKey, "Folder", "/home/Ann/Restored Files");
  EXPECT_EQ(registry_.RegReadString(kUser, kProgramKey, "Folder"), "/home/Ann/Restored Files");
  // The path differs from the stored one in letter case only, while the value must come back with
  // its capitals untouched.
  EXPECT_EQ(registry_.RegReadString(kUser, "software\\orvenix\\KELVARA", "Folder"),
            "/home/Ann/Restored Files")
      << "key names ignore letter case";
  EXPECT_EQ(registry_.RegReadString(kUser, kProgramKey, "Missing"), "");
}

TEST_F(RegistryTest, SubkeysLiveInTheStoreAndOtherKeysCannotBeOpened) {
  EXPECT_FALSE(registry_.RegKeyExists(kUser, kProgramKey)) << "nothing stored yet";
  registry_.RegWriteBool(kUser, "SOFTWARE\\Orvenix\\Kelvara\\Windows", "Seen", true);
  // Writing a value in the Windows subkey alone is enough to make its parent key exist.
  EXPECT_TRUE(registry_.RegKeyExists(kUser, kProgramKey));
  EXPECT_TRUE(registry_.RegKeyExists(kUser, "SOFTWARE\\Orvenix\\Kelvara\\Windows"));
  // A boolean is stored as an integer, so true reads back as 1.
  EXPECT_EQ(registry_.ReadInteger(kUser, "SOFTWARE\\Orvenix\\Kelvara\\Windows", "Seen"), 1);

  const char* other = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
  registry_.RegWriteString(kUser, other, "Program", "RUNASADMIN");
  EXPECT_FALSE(registry_.RegKeyExists(kUser, other));
  EXPECT_EQ(registry_.RegReadString(kUser, other, "Program"), "");
  // The rejected write must not have landed in the program's own key either, where it would mix
  // with the settings.
  EXPECT_FALSE(registry_.ValueExists(kUser, kProgramKey, "Program"));
}

TEST_F(RegistryTest, LocalMachineIsEmptyAndReadOnly) {
  const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  registry_.RegWriteString(kMachine, key, "ProgramFilesDir", "/opt");
  EXPECT_EQ(registry_.RegReadString(kMachine, key, "ProgramFilesDir"), "");
  EXPECT_FALSE(registry_.RegKeyExists(kMachine, key));
}

TEST_F(RegistryTest, ExtensionsAreKnownFromTheMimeDatabase) {
  EXPECT_TRUE(registry_.RegKeyExists(kClasses, ".txt"));
  // An empty value name asks for a key's default value, which for an extension is its MIME type.
  EXPECT_EQ(registry_.RegReadString(kClasses, ".txt", ""), "text/plain");
  EXPECT_FALSE(registry_.RegKeyExists(kClasses, ".kelvara-unknown"));
  EXPECT_EQ(registry_.RegReadString(kClasses, ".kelvara-unknown", ""), "");
  EXPECT_FALSE(registry_.RegKeyExists(kClasses, ".")) << "a name that ends in a dot";
  EXPECT_TRUE(registry_.RegKeyExists(kClasses, "")) << "the root itself";

  registry_.RegWriteString(kClasses, ".kelvara-unknown", "", "text/plain");
  EXPECT_FALSE(registry_.RegKeyExists(kClasses, ".kelvara-unknown")) << "read-only";
}

TEST_F(RegistryTest, OpenCommandNamesTheDefaultApplication) {
  const std::string type = testing::TestDesktop::kMimeType;
  const std::string key = type + "\\shell\\open\\command";
  EXPECT_TRUE(registry_.RegKeyExists(kClasses, key));
  const std::string command = registry_.RegReadString(kClasses, key, "");
  EXPECT_NE(command.find("kelvara-test-viewer"), std::string::npos) << command;
  // CleanOpenCommand must reduce the command line to the program alone, matching the viewer that
  // the test desktop provides.
  EXPECT_EQ(CleanOpenCommand(command), testing::Desktop().ViewerProgram());
  // Only the verb part changes its letter case here; the same command has to be found.
  EXPECT_EQ(registry_.RegReadString(kClasses, type + "\\Shell\\Open\\Command", ""), command);

  // A type without a default application has no command key at all, rather than a key with an
  // empty command.
  const std::string none = "application/x-kelvara-no-viewer\\shell\\open\\command";
  EXPECT_FALSE(registry_.RegKeyExists(kClasses, none));
  EXPECT_EQ(registry_.RegReadString(kClasses, none, ""), "");
}

}  // namespace
}  // namespace kelvara::platform
