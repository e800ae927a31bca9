// Output folders and files: created relative to open folders, never through
// a link below the destination.

#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The names in folder, hidden ones too, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteText(OutputFile& file, std::string_view text) {
  return file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A partial file stands under a temporary name while it is written and takes
// its final name only when closed; nothing ever stands cut under its name.
TEST(PartialFile, IsWrittenUnderATemporaryNameAndNamedWhenClosed) {
  TempFolder temp;
  const auto folder = OutputFolder::Open(temp.Path());
  ASSERT_TRUE(folder);
  auto file = folder->CreatePartial("report.txt");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->IsPartial());
  EXPECT_EQ(file->Path(), temp / "report.txt");
  ASSERT_TRUE(WriteText(*file, "whole"));
  const std::vector<std::string> during = Names(temp.Path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(PartialNameOwner(during[0]).has_value()) << during[0];
  EXPECT_EQ(*PartialNameOwner(during[0]), static_cast<long>(getpid()));
  ASSERT_TRUE(file->Close());
  EXPECT_FALSE(file->IsPartial());
  EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"report.txt"}));
  EXPECT_EQ(Contents(temp / "report.txt"), "whole");
}

// Whatever stands at the name (a file, a link to a file outside, a link to
// nothing, a folder) is kept: the file takes the first free variant.
TEST(PartialFile, NeverReplacesWhatStandsAtItsName) {
  TempFolder temp;
  fs::create_directory(temp / "d");
  testing::WriteFile(temp / "outside.txt", "keep");
  testing::WriteFile(temp / "d/a.txt", "the user's");
  fs::create_symlink(temp / "outside.txt", temp / "d/a (2).txt");
  fs::create_symlink(temp / "missing.txt", temp / "d/a (3).txt");
  fs::create_directory(temp / "d/a (4).txt");
  const auto folder = OutputFolder::Open(temp / "d");
  ASSERT_TRUE(folder);
  auto file = folder->CreatePartial("a.txt");
  ASSERT_TRUE(file && WriteText(*file, "new") && file->Close());
  EXPECT_EQ(file->Path(), temp / "d/a (5).txt");
  EXPECT_EQ(file->Name(), "a (5).txt");
  EXPECT_EQ(Contents(temp / "d/a.txt"), "the user's");
  EXPECT_EQ(Contents(temp / "outside.txt"), "keep");
  EXPECT_FALSE(fs::exists(temp / "missing.txt"));
  EXPECT_EQ(Contents(temp / "d/a (5).txt"), "new");
}

// A name the file system refuses (longer than it takes) goes to the
// fallback when the file is named; one that is not a plain name goes there
// from the start.
TEST(PartialFile, ARefusedNameTakesTheFallback) {
  TempFolder temp;
  const auto folder = OutputFolder::Open(temp.Path());
  ASSERT_TRUE(folder);
  auto too_long = folder->CreatePartial(std::string(300, 'n'), "File 1.txt");
  ASSERT_TRUE(too_long && too_long->Close());
  EXPECT_EQ(too_long->Name(), "File 1.txt");
  auto not_plain = folder->CreatePartial("../up", "File 2");
  ASSERT_TRUE(not_plain);
  EXPECT_EQ(not_plain->Name(), "File 2");
  ASSERT_TRUE(not_plain->Close());
  EXPECT_FALSE(folder->CreatePartial("..", std::nullopt));
  auto nowhere = folder->CreatePartial(std::string(300, 'n'));
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(nowhere->Close());
  EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"File 1.txt", "File 2"}));
}

// Discarded, or dropped unclosed, a partial file is gone and nothing stands
// under its name.
TEST(PartialFile, DiscardedOrDroppedLeavesNothing) {
  TempFolder temp;
  const auto folder = OutputFolder::Open(temp.Path());
  ASSERT_TRUE(folder);
  auto cut = folder->CreatePartial("cut.bin");
  ASSERT_TRUE(cut && WriteText(*cut, "half"));
  cut->Discard();
  {
    auto dropped = folder->CreatePartial("dropped.bin");
    ASSERT_TRUE(dropped && WriteText(*dropped, "half"));
    auto moved = std::move(*dropped);
    EXPECT_TRUE(moved.IsPartial());
  }
  EXPECT_TRUE(Names(temp.Path()).empty());
  // A named file is kept by a later Discard.
  auto whole = folder->CreatePartial("whole.bin");
  ASSERT_TRUE(whole && whole->Close());
  whole->Discard();
  EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"whole.bin"}));
}

TEST(PartialFile, OwnerOfATemporaryName) {
  EXPECT_EQ(PartialNameOwner(".kelvara-partial-123-4"), 123);
  for (const char* name :
       {"a.txt", ".kelvara-partial-", ".kelvara-partial-12", ".kelvara-partial-12-",
        ".kelvara-partial--4", ".kelvara-partial-1x-4", ".kelvara-partial-1-4.txt",
        "x.kelvara-partial-1-4", ".kelvara-partial-99999999999-1"}) {
    EXPECT_FALSE(PartialNameOwner(name).has_value()) << name;
  }
}

// The leftovers of a restore that was killed go; what is not certainly one
// (a live process's file, a link, a file with a second link, a folder) stays.
TEST(OutputFolder, RemoveLeftoversTakesOnlyFilesOfDeadRestores) {
  TempFolder temp;
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) {
    _exit(0);
  }
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string prefix = ".kelvara-partial-" + std::to_string(dead) + "-";
  testing::WriteFile(temp / (prefix + "1"), "cut");
  testing::WriteFile(temp / (prefix + "2"), "cut");
  const std::string live = ".kelvara-partial-" + std::to_string(getpid()) + "-9";
  testing::WriteFile(temp / live, "being written");
  testing::WriteFile(temp / "user.txt", "the user's");
  fs::create_symlink(temp / "user.txt", temp / (prefix + "3"));
  testing::WriteFile(temp / "linked.txt", "linked");
  fs::create_hard_link(temp / "linked.txt", temp / (prefix + "4"));
  fs::create_directory(temp / (prefix + "5"));
  const auto folder = OutputFolder::Open(temp.Path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->RemoveLeftovers(), 2);
  std::vector<std::string> kept = {live,         "linked.txt", "user.txt",
                                   prefix + "3", prefix + "4", prefix + "5"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(temp.Path()), kept);
  EXPECT_EQ(Contents(temp / "user.txt"), "the user's");
}

// The destination's watch: the open folder against what its path names.
TEST(OutputFolder, StillAtItsPathUntilMovedRemovedOrReplaced) {
  TempFolder temp;
  for (const char* how : {"moved", "removed", "replaced"}) {
    const fs::path path = temp / "dest";
    fs::create_directory(path);
    const auto folder = OutputFolder::Open(path);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->StillAtItsPath()) << how;
    EXPECT_TRUE(folder->SyncFileSystem());
    if (std::string_view(how) == "moved") {
      fs::rename(path, temp / "elsewhere");
    } else if (std::string_view(how) == "removed") {
      fs::remove(path);
    } else {
      fs::rename(path, temp / "old");
      fs::create_directory(path);
    }
    EXPECT_FALSE(folder->StillAtItsPath()) << how;
    fs::remove_all(path);
    fs::remove_all(temp / "elsewhere");
    fs::remove_all(temp / "old");
  }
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
