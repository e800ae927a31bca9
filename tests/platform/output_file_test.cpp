// Output folders and files: created relative to open folders, never through
// a link below the destination.

#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(OutputFolder, PlainNames) {
  for (const char* name : {"a", "a.txt", "...", ".hidden", "a:b", "a\\b"}) {
    EXPECT_TRUE(IsPlainName(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/b", "/", std::string("a\0b", 3)}) {
    EXPECT_FALSE(IsPlainName(name)) << name;
  }
}

TEST(OutputFolder, CreateWithParentsAndChildren) {
  TempFolder temp;
  const auto top = OutputFolder::CreateWithParents(temp / "x/y/z");
  ASSERT_TRUE(top);
  EXPECT_TRUE(fs::is_directory(temp / "x/y/z"));
  const auto child = top->Child("c");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Path(), temp / "x/y/z/c");
  EXPECT_TRUE(top->Child("c"));  // an existing folder is opened again
  EXPECT_FALSE(top->Child(".."));
  EXPECT_FALSE(top->Child("a/b"));

  temp.WriteFile("file", "x");
  std::string error;
  EXPECT_FALSE(OutputFolder::CreateWithParents(temp / "file/sub", &error));
  EXPECT_FALSE(error.empty());
}

TEST(OutputFolder, LinksBelowTheFolderAreRefused) {
  TempFolder temp;
  fs::create_directories(temp / "dest");
  fs::create_directories(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", temp / "dest/sub");
  fs::create_symlink(temp / "elsewhere/f", temp / "dest/f");
  const auto dest = OutputFolder::Open(temp / "dest");
  ASSERT_TRUE(dest);
  EXPECT_FALSE(dest->Child("sub"));
  EXPECT_FALSE(dest->CreateFile("f"));
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));

  // The destination itself may be reached through a link.
  fs::create_directory_symlink(temp / "dest", temp / "via");
  EXPECT_TRUE(OutputFolder::Open(temp / "via"));
}

}  // namespace
}  // namespace kelvara::platform
