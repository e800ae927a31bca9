// Output folders and files: created relative to open folders, never through
// a link below the destination.

#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// NTFS names may be 255 UTF-16 units, more bytes in UTF-8 than a Linux
// file system takes in one name: such a folder is made under its name cut,
// never inside a character.
TEST(OutputFolder, FolderNamesTooLongForTheDestinationAreCutToFit) {
  TempFolder temp;
  const auto top = OutputFolder::Open(temp.Path().string());
  ASSERT_TRUE(top);
  std::string accented;  // 150 characters of 2 bytes: 300 bytes
  for (int i = 0; i < 150; ++i) {
    accented += "\xC3\xA9";
  }
  const long name_max = pathconf(temp.Path().c_str(), _PC_NAME_MAX);
  ASSERT_LT(name_max, 300) << "this file system takes 300-byte names";
  bool cut = false;
  const auto fitted = top->FittedChild(accented, &cut);
  ASSERT_TRUE(fitted);
  EXPECT_TRUE(cut);
  const std::string written = fs::path(fitted->Path()).filename().string();
  EXPECT_EQ(written.size(), static_cast<std::size_t>(name_max / 2 * 2));  // whole characters
  EXPECT_EQ(accented.substr(0, written.size()), written);
  EXPECT_TRUE(fs::is_directory(temp / written));
  EXPECT_TRUE(top->FittedChild(accented, &cut));  // opened again under the same name
  EXPECT_TRUE(cut);

  const std::string fits(static_cast<std::size_t>(name_max), 'a');
  const auto whole = top->FittedChild(fits, &cut);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(cut);
  EXPECT_EQ(fs::path(whole->Path()).filename().string(), fits);
  EXPECT_FALSE(top->FittedChild("..", &cut));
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
  EXPECT_TRUE(fs::is_symlink(temp / "dest/f"));

  // The destination itself may be reached through a link.
  fs::create_directory_symlink(temp / "dest", temp / "via");
  EXPECT_TRUE(OutputFolder::Open(temp / "via"));
}

TEST(OutputFolder, NameVariantsGoBeforeTheExtension) {
  struct Case {
    const char* Name;
    int N;
    const char* Variant;
  };
  const Case cases[] = {
      {"report.txt", 2, "report (2).txt"},
      {"archive.tar.gz", 3, "archive.tar (3).gz"},
      {"README", 2, "README (2)"},
      {".profile", 2, ".profile (2)"},
      {"a.", 10, "a (10)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameVariant(c.Name, c.N), c.Variant) << c.Name;
  }
}

TEST(OutputFolder, NothingThatExistsIsOpenedForWriting) {
  TempFolder temp;
  const std::string own = temp.WriteFile("dest/own.txt", "the user's own file");
  const std::string outside = temp.WriteFile("outside.txt", "outside");
  fs::create_hard_link(outside, temp / "dest/hard.txt");
  fs::create_symlink(outside, temp / "dest/link.txt");
  ASSERT_EQ(mkfifo((temp / "dest/fifo.txt").c_str(), 0600), 0);
  const auto dest = OutputFolder::Open(temp / "dest");
  ASSERT_TRUE(dest);

  for (const char* name : {"own.txt", "hard.txt", "link.txt", "fifo.txt"}) {
    CreateError error = CreateError::None;
    EXPECT_FALSE(dest->CreateFile(name, &error)) << name;
    EXPECT_EQ(error, CreateError::NameTaken) << name;
    auto file = dest->CreateFreeFile(name);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->Name(), NameVariant(name, 2));
    ASSERT_TRUE(file->Write(std::vector<std::uint8_t>{'n', 'e', 'w'}));
    ASSERT_TRUE(file->Close());
  }
  // The third of one name is "(3)".
  auto third = dest->CreateFreeFile("own.txt");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Name(), "own (3).txt");

  std::ifstream own_in(own);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(own_in), {}), "the user's own file");
  std::ifstream outside_in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside_in), {}), "outside");
  EXPECT_TRUE(fs::is_fifo(temp / "dest/fifo.txt"));
  EXPECT_TRUE(fs::is_symlink(temp / "dest/link.txt"));

  // A name the system refuses is no taken name: no variant is tried.
  CreateError error = CreateError::None;
  EXPECT_FALSE(dest->CreateFreeFile(std::string(300, 'x')));
  EXPECT_FALSE(dest->CreateFile(std::string(300, 'x'), &error));
  EXPECT_EQ(error, CreateError::Other);
}

// The free space of an existing folder is what the file system says it has
// for users; a folder that does not exist has none to tell.
TEST(FreeBytes, OfAFolderAndOfNothing) {
  TempFolder temp;
  const std::optional<std::uint64_t> free = FreeBytes(temp.Path().string());
  ASSERT_TRUE(free);
  std::error_code ec;
  const fs::space_info space = fs::space(temp.Path(), ec);
  ASSERT_FALSE(ec);
  // Other programs write meanwhile: the two figures lie close, not equal.
  const auto near = [](std::uint64_t a, std::uint64_t b) {
    return (a > b ? a - b : b - a) < (std::uint64_t{64} << 20);
  };
  EXPECT_TRUE(near(*free, space.available)) << *free << " " << space.available;
  EXPECT_FALSE(FreeBytes(temp / "missing"));
  EXPECT_FALSE(FreeBytes(""));
}

// A file this program made is removed again only while its name still leads
// to it: a file or a link another program put in its place stays.
TEST(OutputFolder, TakeBackRemovesOnlyTheFileItMade) {
  TempFolder temp;
  const std::string outside = temp.WriteFile("outside.txt", "outside");
  const auto dest = OutputFolder::CreateWithParents(temp / "dest");
  ASSERT_TRUE(dest);

  auto made = dest->CreateFile("made.txt");
  ASSERT_TRUE(made);
  const std::optional<FileIdentity> made_id = made->Identity();
  ASSERT_TRUE(made_id);
  ASSERT_TRUE(made->Close());
  EXPECT_TRUE(dest->TakeBack("made.txt", *made_id));
  EXPECT_FALSE(fs::exists(temp / "dest/made.txt"));
  EXPECT_FALSE(dest->TakeBack("made.txt", *made_id));  // nothing left to remove

  for (const bool link : {false, true}) {
    auto replaced = dest->CreateFile("replaced.txt");
    ASSERT_TRUE(replaced);
    const std::optional<FileIdentity> id = replaced->Identity();
    ASSERT_TRUE(id);
    fs::remove(temp / "dest/replaced.txt");
    if (link) {
      fs::create_symlink(outside, temp / "dest/replaced.txt");
    } else {
      temp.WriteFile("dest/replaced.txt", "another program's");
    }
    EXPECT_FALSE(dest->TakeBack("replaced.txt", *id)) << link;
    EXPECT_TRUE(fs::exists(fs::symlink_status(temp / "dest/replaced.txt"))) << link;
    fs::remove(temp / "dest/replaced.txt");
  }
  EXPECT_TRUE(fs::exists(outside));
}

TEST(OutputFolder, LiesBelowComparesTheFoldersAboveTheFile) {
  TempFolder temp;
  const std::string image = temp.WriteFile("a/b/disk.img", "image");
  fs::create_directories(temp / "c");
  fs::create_directory_symlink(temp / "a", temp / "via");
  EXPECT_TRUE(LiesBelow(image, temp.Path()));
  EXPECT_TRUE(LiesBelow(image, temp / "a/b"));
  EXPECT_TRUE(LiesBelow(image, temp / "via"));  // the same folder through a link
  EXPECT_TRUE(LiesBelow(temp / "via/b/disk.img", temp / "a"));
  EXPECT_FALSE(LiesBelow(image, temp / "c"));
  EXPECT_FALSE(LiesBelow(image, temp / "a/b/disk.img"));  // not a folder
  EXPECT_FALSE(LiesBelow(temp / "missing", temp.Path()));
}

}  // namespace
}  // namespace kelvara::platform
