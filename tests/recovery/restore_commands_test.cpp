// Restore and Restore folder: which entries are taken, where they land, the
// fallback names, what is counted, cancelling, failed writes, and names from
// the volume that try to lead outside the destination.

#include "recovery/restore_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "recovery/results_commands.h"
#include "tests/fixtures/scoped_file_size_limit.h"
#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using testing::MftRecordBuilder;
namespace fs = std::filesystem;

// Records what the commands report and can clear the busy flag at a chosen
// file.
class CommandObserver : public RestoreObserver {
 public:
  void ProcessMessages() override {
    if (at_pump) {
      at_pump();
    }
    if (stop_after_files_ >= 0 && static_cast<int>(files.size()) >= stop_after_files_ &&
        busy_ != nullptr) {
      *busy_ = false;
    }
  }
  void Progress(std::int64_t percent) override { percents.push_back(percent); }
  void Planned(const RestorePlan& plan) override { plans.push_back(plan); }
  void Advanced(std::int64_t files_done, std::int64_t bytes_done) override {
    advanced.emplace_back(files_done, bytes_done);
  }
  void FileRestored(std::string_view, std::string_view name, const CopyResult&) override {
    files.emplace_back(name);
  }
  // Clears busy at the first pump after `count` files were written.
  void StopAfter(int count, bool& busy) {
    stop_after_files_ = count;
    busy_ = &busy;
  }

  // Called at every pump, before the stop test.
  std::function<void()> at_pump;
  std::vector<std::int64_t> percents;
  std::vector<RestorePlan> plans;
  std::vector<std::pair<std::int64_t, std::int64_t>> advanced;
  Strings files;

 private:
  // Negative means that no stop is wanted.
  int stop_after_files_ = -1;
  bool* busy_ = nullptr;
};

// Each test fills the catalogue, runs one of the commands against a real folder on the host, and
// then compares the summary, the reports to the observer and the tree that came out.
class Commands : public testing::RestoreFixture {
 protected:
  // The commands expect an existing destination and report a missing one as an error, so it is
  // made before every test.
  Commands() { fs::create_directory(Destination()); }

  std::string Destination() const { return out_ / "dest"; }

  // A resident file whose contents are its name.
  std::int32_t Named(std::string_view text) { return AddResident(Bytes(text.begin(), text.end())); }
  // The section is the folder's path with a closing backslash and the key is the file's name. The
  // order of these calls matters: Restore folder takes the files in that order, and its fallback
  // numbers depend on it.
  void Catalogue(std::string_view section, std::string_view key, std::string_view value) {
    session_.Catalog.WriteString(section, key, value);
  }
  // Takes a path relative to the destination and returns the whole file as text, ready to compare
  // with the name given to Named.
  std::string Contents(const std::string& relative) {
    const Bytes bytes = ReadFile(fs::path(Destination()) / relative);
    return {bytes.begin(), bytes.end()};
  }

  RestoreSummary Restore(std::string_view section, const std::vector<RestoreRow>& rows) {
    RestoreSummary summary = RestoreFiles(session_, section, rows, Destination(), busy_, commands_);
    // Checked after each run, whether it finished, failed or was stopped: a flag left set would
    // make the program look busy for good.
    EXPECT_FALSE(busy_);
    return summary;
  }
  RestoreSummary Folder(std::string_view current) {
    RestoreSummary summary = RestoreFolder(session_, current, Destination(), busy_, commands_);
    EXPECT_FALSE(busy_);
    return summary;
  }

  // Starts false, so a command has to raise it itself before StopAfter has anything to clear.
  bool busy_ = false;
  CommandObserver commands_;
};

TEST_F(Commands, SummaryText) {
  EXPECT_EQ(SummaryText(kFilesRestoredText, 12), "Files restored: 12");
}

TEST_F(Commands, RestoreWritesCheckedRowsAndSkipsEntriesWithoutValue) {
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("A")));
  Catalogue("C:\\Docs\\", "c.txt", Entry(Named("C")));
  Catalogue("C:\\Docs\\", "d.txt", Entry(Named("D")));
  // Two different reasons to leave a row out: b.txt is checked but has no catalogue entry, d.txt
  // has an entry but is not checked. Neither is an error, so 2 of the 4 rows are restored.
  const RestoreSummary summary =
      Restore("C:\\Docs\\", {{"a.txt", true}, {"b.txt", true}, {"c.txt", true}, {"d.txt", false}});
  EXPECT_EQ(summary.Restored, 2);
  EXPECT_TRUE(summary.Error.empty());
  EXPECT_EQ(Tree(Destination()), (Strings{"a.txt", "c.txt"}));
  EXPECT_EQ(Contents("c.txt"), "C");
}

// The gauge is the share of the whole restore's bytes: the plan counts the
// checked rows that can be restored with their catalogue sizes, and the
// files handled reach it.
TEST_F(Commands, ProgressIsTheShareOfTheWholeRestoresBytes) {
  // 1 cluster, then 3 clusters: the first file is a quarter of the bytes.
  Catalogue("C:\\P\\", "one", Entry(AddFile(kClusterBytes, {0x11, 0x01, 0x0A}), kClusterBytes));
  Catalogue("C:\\P\\", "three",
            Entry(AddFile(3 * kClusterBytes, {0x11, 0x03, 0x14}), 3 * kClusterBytes));
  Catalogue("C:\\P\\", "unchecked", Entry(Named("u"), 1000));
  Catalogue("C:\\P\\", "novalue", "01.01.2026 10:00:00");
  const std::vector<RestoreRow> rows = {
      {"one", true}, {"three", true}, {"unchecked", false}, {"novalue", true}};
  const RestorePlan plan = PlanRestoreFiles(session_, "C:\\P\\", rows);
  EXPECT_EQ(plan.Files, 2);
  EXPECT_EQ(plan.Bytes, 4 * kClusterBytes);
  for (const bool folder : {false, true}) {
    fs::remove_all(Destination());
    fs::create_directory(Destination());
    commands_ = CommandObserver();
    if (folder) {
      (void)Folder("C:\\P\\");
    } else {
      (void)Restore("C:\\P\\", rows);
    }
    const RestorePlan told = commands_.plans.at(0);
    EXPECT_EQ(told.Files, folder ? 3 : 2);
    EXPECT_EQ(told.Bytes, 4 * kClusterBytes + (folder ? 1000 : 0));
    ASSERT_FALSE(commands_.advanced.empty());
    EXPECT_EQ(commands_.advanced.front(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(commands_.advanced.back(), std::make_pair(told.Files, told.Bytes));
    EXPECT_TRUE(std::is_sorted(commands_.advanced.begin(), commands_.advanced.end()));
    if (!folder) {
      // 0 at the start, 25 after the first file, on through the second.
      EXPECT_EQ(commands_.percents.front(), 0);
      EXPECT_NE(std::find(commands_.percents.begin(), commands_.percents.end(), 25),
                commands_.percents.end());
    }
    EXPECT_EQ(commands_.percents.back(), 100);
  }
}

TEST_F(Commands, RestoreFallbackIsTheRowPositionAndExtension) {
  const std::int32_t offset = Named("x");
  Catalogue("C:\\D\\", "ok.txt", Entry(offset));
  Catalogue("C:\\D\\", "a/b.txt", Entry(offset));
  Catalogue("C:\\D\\", "..", Entry(offset));
  const RestoreSummary summary = Restore(
      "C:\\D\\",
      {{"ok.txt", true}, {"z", false}, {"", false}, {"q", false}, {"a/b.txt", true}, {"..", true}});
  EXPECT_EQ(summary.Restored, 3);
  // ".." has the extension "." (the text from its last dot).
  EXPECT_EQ(Tree(Destination()), (Strings{"File 4.txt", "File 5.", "ok.txt"}));
  const fs::path out = Destination();
  const auto listed = [](const RestoreSummary& s) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const FallbackName& name : s.FallbackNames) {
      names.emplace_back(name.Path, name.Original);
    }
    return names;
  };
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(listed(summary), (Listed{{(out / "File 4.txt").string(), "a/b.txt"},
                                     {(out / "File 5.").string(), ".."}}));
  // Again into the same folder: the taken fallback gets a variant, still
  // listed; ok.txt's variant is its own name's, not listed.
  const RestoreSummary again = Restore(
      "C:\\D\\", {{"ok.txt", true}, {"z", false}, {"", false}, {"q", false}, {"a/b.txt", true}});
  EXPECT_EQ(listed(again), (Listed{{(out / "File 4 (2).txt").string(), "a/b.txt"}}));
}

TEST_F(Commands, StopEndsBeforeTheNextFileAndKeepsTheFilesWritten) {
  for (const char* name : {"1", "2", "3", "4", "5"}) {
    Catalogue("C:\\S\\", name, Entry(Named(name)));
  }
  commands_.StopAfter(3, busy_);
  const RestoreSummary summary =
      Restore("C:\\S\\", {{"1", true}, {"2", true}, {"3", true}, {"4", true}, {"5", true}});
  EXPECT_EQ(summary.Restored, 3);
  EXPECT_TRUE(summary.Cancelled);
  EXPECT_EQ(Tree(Destination()), (Strings{"1", "2", "3"}));
}

TEST_F(Commands, EmptyDataCountsOnlyForRestoreFolder) {
  // The size is 0 although the run list names one cluster (length 1 at cluster 10), so there is
  // nothing to copy.
  Catalogue("C:\\E\\", "empty.bin", Entry(AddFile(0, {0x11, 0x01, 0x0A})));
  // Restore creates the empty file yet leaves it out of its count. Restore folder, run next, does
  // count it; it writes to E/empty.bin, so the two files do not collide.
  EXPECT_EQ(Restore("C:\\E\\", {{"empty.bin", true}}).Restored, 0);
  EXPECT_TRUE(fs::exists(fs::path(Destination()) / "empty.bin"));
  EXPECT_EQ(Folder("C:\\E\\").Restored, 1);
}

// Both commands count the intact and damaged files written, and with
// IntactOnly leave out every file not known to be intact.
TEST_F(Commands, StatesAreCountedAndIntactOnlyLeavesTheOthersOut) {
  const std::int32_t intact = Named("i");
  const std::int32_t partly = Named("p");
  const std::int32_t overwritten = Named("o");
  // This one gets no Set call below, which leaves its state unknown.
  const std::int32_t unknown = Named("u");
  session_.States.Reset(1024);
  session_.States.Set(intact, {engine::FileState::Intact, 0});
  session_.States.Set(partly, {engine::FileState::PartlyOverwritten, 40});
  session_.States.Set(overwritten, {engine::FileState::Overwritten, 0});
  Catalogue("C:\\S\\", "i.txt", Entry(intact));
  Catalogue("C:\\S\\", "p.txt", Entry(partly));
  Catalogue("C:\\S\\", "o.txt", Entry(overwritten));
  Catalogue("C:\\S\\", "u.txt", Entry(unknown));
  const std::vector<RestoreRow> rows = {
      {"i.txt", true}, {"p.txt", true}, {"o.txt", true}, {"u.txt", true}};
  // Four runs: each command with and without the intact-only option. They call the commands
  // directly because the fixture's helpers take no options.
  for (const bool intact_only : {false, true}) {
    for (const bool folder : {false, true}) {
      // Files left by the previous run would occupy the names, and this run's files would be
      // renamed and spoil the tree comparison.
      fs::remove_all(Destination());
      fs::create_directory(Destination());
      const RestoreOptions options{false, intact_only};
      const RestoreSummary summary =
          folder
              ? RestoreFolder(session_, "C:\\S\\", Destination(), busy_, commands_, options)
              : RestoreFiles(session_, "C:\\S\\", rows, Destination(), busy_, commands_, options);
      const std::string what =
          std::string(folder ? "folder" : "files") + (intact_only ? ", intact only" : "");
      // Without the option all four are written: 1 intact, 2 damaged (partly and fully
      // overwritten) and 1 unknown, which appears in neither of the two narrower counts.
      EXPECT_EQ(summary.Restored, intact_only ? 1 : 4) << what;
      EXPECT_EQ(summary.RestoredIntact, 1) << what;
      EXPECT_EQ(summary.RestoredDamaged, intact_only ? 0 : 2) << what;
      // The unknown file is left out together with the two damaged ones, so 3 are skipped: not
      // knowing is treated as not intact.
      EXPECT_EQ(summary.SkippedNotIntact, intact_only ? 3 : 0) << what;
      EXPECT_EQ(Tree(Destination()),
                intact_only ? (folder ? Strings{"S/", "S/i.txt"} : Strings{"i.txt"})
                            : (folder ? Strings{"S/", "S/i.txt", "S/o.txt", "S/p.txt", "S/u.txt"}
                                      : Strings{"i.txt", "o.txt", "p.txt", "u.txt"}))
          << what;
    }
  }
  // These count ahead of a restore, without writing. They agree with RestoredDamaged above: the
  // unknown file is not damaged, and a count from the drive's root includes the sections below it.
  EXPECT_EQ(CountDamagedRows(session_, "C:\\S\\", rows), 2);
  EXPECT_EQ(CountDamagedInFolder(session_, "C:\\"), 2);
}

// DeletedOnly writes the deleted files alone; files written after the format
// are left out unless IncludeNew; the damaged files the question counts are
// only those written.
TEST_F(Commands, LivesChooseWhatIsWritten) {
  const std::int32_t deleted = Named("d");
  const std::int32_t live = Named("l");
  const std::int32_t fresh = Named("n");
  session_.States.Reset(1024);
  session_.States.Set(deleted, {engine::FileState::Intact, 0});
  session_.States.Set(live, {engine::FileState::Overwritten, 0});
  session_.States.Set(fresh, {engine::FileState::Overwritten, 0});
  session_.States.SetLife(deleted, engine::FileLife::Deleted);
  session_.States.SetLife(live, engine::FileLife::Live);
  session_.States.SetLife(fresh, engine::FileLife::New);
  Catalogue("C:\\S\\", "d.txt", Entry(deleted));
  Catalogue("C:\\S\\", "l.txt", Entry(live));
  Catalogue("C:\\S\\", "n.txt", Entry(fresh));
  const std::vector<RestoreRow> rows = {{"d.txt", true}, {"l.txt", true}, {"n.txt", true}};
  struct Case {
    bool DeletedOnly;
    bool IncludeNew;
    Strings Written;
    std::int32_t NotDeleted;
    std::int32_t New;
    std::int32_t Damaged;
  };
  for (const Case& c :
       {Case{false, false, {"d.txt", "l.txt"}, 0, 1, 1},
        Case{false, true, {"d.txt", "l.txt", "n.txt"}, 0, 0, 2},
        Case{true, false, {"d.txt"}, 1, 1, 0}, Case{true, true, {"d.txt"}, 2, 0, 0}}) {
    RestoreOptions options;
    options.DeletedOnly = c.DeletedOnly;
    options.IncludeNew = c.IncludeNew;
    fs::remove_all(Destination());
    fs::create_directory(Destination());
    const RestoreSummary summary =
        RestoreFiles(session_, "C:\\S\\", rows, Destination(), busy_, commands_, options);
    EXPECT_EQ(Tree(Destination()), c.Written);
    EXPECT_EQ(summary.SkippedNotDeleted, c.NotDeleted);
    EXPECT_EQ(summary.SkippedNew, c.New);
    EXPECT_EQ(PlanRestoreFiles(session_, "C:\\S\\", rows, options).Files,
              static_cast<std::int64_t>(c.Written.size()));
    EXPECT_EQ(CountDamagedRows(session_, "C:\\S\\", rows, options), c.Damaged);
    EXPECT_EQ(CountDamagedInFolder(session_, "C:\\", options), c.Damaged);
  }
}

TEST_F(Commands, RestoreFolderTakesTheSectionAndEverythingBelowIt) {
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("a")));
  Catalogue("C:\\Docs\\Old\\", "b.txt", Entry(Named("b")));
  // A near miss: it begins with the same letters as Docs but is not below it, so a comparison that
  // ignored the closing backslash would go wrong.
  Catalogue("C:\\Documents\\", "c.txt", Entry(Named("c")));
  // Files in the root of the drive have the section "C:\.\". It is not below Docs, so it stays out
  // of this restore.
  Catalogue("C:\\.\\", "root.txt", Entry(Named("root")));

  const RestoreSummary summary = Folder("C:\\Docs\\");
  EXPECT_EQ(summary.Restored, 2);
  // The tree starts with the chosen folder itself, not with its contents, and subfolders keep
  // their place below it.
  EXPECT_EQ(Tree(Destination()), (Strings{"Docs/", "Docs/Old/", "Docs/Old/b.txt", "Docs/a.txt"}));
  EXPECT_EQ(Contents("Docs/Old/b.txt"), "b");
  EXPECT_EQ(Folder("C:\\docs\\").Restored, 0);  // letter case counts
}

// Sections that share their first folders, above and below the depth to
// which the folders of the last section are kept open, each in its place.
TEST_F(Commands, SectionsSharingFoldersAtEveryDepthLandInTheirOwn) {
  std::string deep = "C:\\";
  std::string path;
  std::vector<std::string> at_depth;  // the section and host path of each depth
  std::vector<std::string> host_at_depth;
  for (int level = 0; level < 60; ++level) {
    deep += "d" + std::to_string(level) + "\\";
    path += "d" + std::to_string(level) + "/";
    at_depth.push_back(deep);
    host_at_depth.push_back(path);
  }
  // The order jumps on purpose. From one section to the next, the shared folders number 50, 11, 11
  // and 41, so the command has to climb back, branch off and go down again. The last entry returns
  // to the first section after all those moves.
  Catalogue(at_depth[59], "bottom.txt", Entry(Named("bottom")));
  Catalogue(at_depth[49] + "side\\", "side.txt", Entry(Named("side")));
  Catalogue(at_depth[10], "shallow.txt", Entry(Named("shallow")));
  Catalogue(at_depth[40], "middle.txt", Entry(Named("middle")));
  Catalogue(at_depth[59], "again.txt", Entry(Named("again")));

  const RestoreSummary summary = Folder("C:\\");
  EXPECT_EQ(summary.Restored, 5);
  // Zero shows that no file fell back to the destination itself because its folder could not be
  // reached.
  EXPECT_EQ(summary.FilesOutsideTheirFolder, 0);
  EXPECT_EQ(Contents(host_at_depth[59] + "bottom.txt"), "bottom");
  EXPECT_EQ(Contents(host_at_depth[49] + "side/side.txt"), "side");
  EXPECT_EQ(Contents(host_at_depth[10] + "shallow.txt"), "shallow");
  EXPECT_EQ(Contents(host_at_depth[40] + "middle.txt"), "middle");
  EXPECT_EQ(Contents(host_at_depth[59] + "again.txt"), "again");
}

// Both commands read the volume through one handle for their whole run.
TEST_F(Commands, EachCommandHoldsOneHandleForItsReads) {
  // The contents lie in three clusters from cluster 100 on, so copying them needs reads from the
  // volume, which a resident file might not show.
  Catalogue("C:\\Docs\\", "a.bin", Entry(AddFile(10000, {0x11, 0x03, 0x64, 0x00})));
  // Empties the log so that the counts below belong to the two commands alone.
  source_->ClearLog();
  EXPECT_EQ(Folder("C:\\").Restored, 1);
  EXPECT_EQ(Restore("C:\\Docs\\", {{"a.bin", true}}).Restored, 1);
  // One hold for each of the two commands, and none still in effect once both have returned.
  EXPECT_EQ(source_->HoldsBegun(), 2);
  EXPECT_EQ(source_->HoldsInEffect(), 0);
  // Without this check the next one would also pass if nothing had been read at all.
  EXPECT_FALSE(source_->Reads().empty());
  EXPECT_EQ(source_->UnheldReads(), 0);
}

TEST_F(Commands, RestoreFolderOnTheDriveTakesAllAndKeepsRootFilesAtTheTop) {
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("a")));
  Catalogue("C:\\.\\", "root.txt", Entry(Named("root")));
  Catalogue("C:\\Folder 1234\\", "lost.txt", Entry(Named("lost")));
  EXPECT_EQ(Folder("C:\\").Restored, 3);
  EXPECT_EQ(Tree(Destination()),
            (Strings{"Docs/", "Docs/a.txt", "Folder 1234/", "Folder 1234/lost.txt", "root.txt"}));
  // An empty selection matches nothing; it must not be taken as a prefix of every section.
  EXPECT_EQ(Folder("").Restored, 0);
}

// Here the fallback number is the count of files restored so far, not a position in a list: two
// files come before "bad/name", which gives "File 2".
TEST_F(Commands, RestoreFolderFallbackCountsRestoredFiles) {
  const std::int32_t offset = Named("x");
  Catalogue("C:\\F\\", "one", Entry(offset));
  Catalogue("C:\\F\\", "two", Entry(offset));
  Catalogue("C:\\F\\", "bad/name", Entry(offset));
  EXPECT_EQ(Folder("C:\\F\\").Restored, 3);
  EXPECT_EQ(Tree(Destination()), (Strings{"F/", "F/File 2", "F/one", "F/two"}));
}

// The folder cannot be made because a plain file has its name. The entry is still restored, one
// level up, and counted as lying outside its folder.
TEST_F(Commands, FolderThatCannotBeMadeSendsFilesToTheDestination) {
  out_.WriteFile("dest/Docs", "a file where the folder should be");
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("a")));
  const RestoreSummary summary = Folder("C:\\Docs\\");
  EXPECT_EQ(summary.Restored, 1);
  EXPECT_EQ(summary.FilesOutsideTheirFolder, 1);  // and the user is told
  EXPECT_EQ(Contents("a.txt"), "a");
}

// A deep path of long names is made one folder below the other: longer
// than PATH_MAX in all, it is still restored under its own folder names. A
// name longer than the destination takes is cut to fit and reported.
TEST_F(Commands, DeepPathsLongerThanPathMaxKeepTheirFolders) {
  std::string section = "C:\\";
  std::vector<std::string> elements;
  for (int level = 0; level < 30; ++level) {
    std::string name = "Level " + std::to_string(level) + " ";
    // Each name ends at 150 or 151 bytes, within the usual 255-byte limit for one name, so only
    // the path as a whole is too long.
    while (name.size() < 150) {
      name += "\xC3\xA9";  // two bytes each: 4 500 bytes in all
    }
    elements.push_back(name);
    section += name + "\\";
  }
  std::string too_long;
  for (int i = 0; i < 200; ++i) {
    too_long += "\xE2\x82\xAC";  // 600 bytes
  }
  Catalogue(section, "bottom.txt", Entry(Named("bottom")));
  Catalogue(section + too_long + "\\", "under.txt", Entry(Named("under")));

  const RestoreSummary summary = Folder("C:\\");
  EXPECT_EQ(summary.Restored, 2);
  EXPECT_EQ(summary.FilesOutsideTheirFolder, 0);
  ASSERT_EQ(summary.RenamedFolders.size(), 1u);

  // Walked one folder at a time: the whole path is too long for the system.
  auto open_below = [](int at, const std::string& name, int flags) {
    // Opens relative to the parent's descriptor, so only one name at a time reaches the system.
    // The caller closes the result.
    const int fd = openat(at, name.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    return fd;
  };
  int folder = open(Destination().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const std::string& element : elements) {
    // The parent has to stay open until the child is, and is closed before the assertion so that a
    // failure here leaks nothing.
    const int next = open_below(folder, element, O_RDONLY | O_DIRECTORY);
    close(folder);
    ASSERT_GE(next, 0);
    folder = next;
  }
  // A failed open and an empty file both give an empty string. One read into 64 bytes is enough
  // for the short texts used here.
  auto read_all = [&](int at, const std::string& name) {
    const int fd = open_below(at, name, O_RDONLY);
    char buffer[64] = {};
    const ssize_t got = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
    if (fd >= 0) {
      close(fd);
    }
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  };
  EXPECT_EQ(read_all(folder, "bottom.txt"), "bottom");
  // Taking the last element is plain text work on the path, so its length does no harm here.
  const std::string cut = fs::path(summary.RenamedFolders[0]).filename().string();
  EXPECT_LT(cut.size(), too_long.size());
  // Every character of the long name takes three bytes. A prefix whose length is a multiple of 3
  // therefore does not end inside a character: 255 bytes would be 85 characters, 254 would split
  // one.
  EXPECT_EQ(cut.size() % 3, 0u);  // whole characters
  EXPECT_TRUE(too_long.starts_with(cut));
  const int last = open_below(folder, cut, O_RDONLY | O_DIRECTORY);
  close(folder);
  ASSERT_GE(last, 0);
  EXPECT_EQ(read_all(last, "under.txt"), "under");
  close(last);
}

TEST_F(Commands, NamesFromTheVolumeNeverLeaveTheDestination) {
  const std::int32_t offset = Named("payload");
  // The length is given explicitly; from the bare literal the string would end at the zero byte
  // and be empty.
  const std::string nul("\0", 1);
  // Folder names are altered character by character: ".." becomes "__", and a slash or zero byte
  // inside a name becomes an underscore, so "a/.." turns into "a_..".
  Catalogue("C:\\..\\..\\escape\\", "x.txt", Entry(offset));
  Catalogue("C:\\a/..\\b\\", "../../up.txt", Entry(offset));
  Catalogue("C:\\n" + nul + "ul\\", "a" + nul + "b.txt", Entry(offset));
  // An unusable file name is replaced as a whole, and Restore folder adds no extension. With 1, 2
  // and 3 files restored before them, the three bad names become "File 1", "File 2" and "File 3".
  Catalogue("C:\\.\\", "..", Entry(offset));
  Catalogue("C:\\/etc\\", "passwd", Entry(offset));
  const RestoreSummary summary = Folder("C:\\");
  EXPECT_EQ(summary.Restored, 5);
  // The tree is taken from the folder above the destination, so that a file that escaped would
  // show up in the comparison.
  EXPECT_EQ(Tree(out_.Path()),
            (Strings{"dest/", "dest/File 3", "dest/__/", "dest/__/__/", "dest/__/__/escape/",
                     "dest/__/__/escape/x.txt", "dest/_etc/", "dest/_etc/passwd", "dest/a_../",
                     "dest/a_../b/", "dest/a_../b/File 1", "dest/n_ul/", "dest/n_ul/File 2"}));
}

// Found files whose names differ only in letter case come back under both
// names; where the destination cannot hold a name (here it is taken already,
// as a destination that does not tell letter case apart has it taken), the
// file is written under a free variant and listed with its own name.
TEST_F(Commands, LetterCaseTwinsKeepTheirNamesAndEveryRenameIsListed) {
  const engine::FindCatalog::SectionId inc = session_.Catalog.FindOrAddSection("C:\\inc\\");
  const auto add = [&](std::string_view name, std::string_view text) {
    ASSERT_TRUE(session_.Catalog.AddEntry(
        inc, name, engine::CatalogEntry{Named(text), static_cast<std::int64_t>(text.size()), {}}));
  };
  add("xt_CONNMARK.h", "upper");
  add("xt_connmark.h", "lower");
  add("xt_DSCP.h", "dscp upper");
  add("xt_dscp.h", "dscp lower");
  fs::create_directories(out_ / "dest/inc");
  std::ofstream(out_ / "dest/inc/xt_dscp.h") << "there before";

  const RestoreSummary summary = Folder("C:\\");
  EXPECT_EQ(summary.Restored, 4);
  EXPECT_EQ(Contents("inc/xt_CONNMARK.h"), "upper");
  EXPECT_EQ(Contents("inc/xt_connmark.h"), "lower");
  EXPECT_EQ(Contents("inc/xt_DSCP.h"), "dscp upper");
  EXPECT_EQ(Contents("inc/xt_dscp.h"), "there before");
  EXPECT_EQ(Contents("inc/xt_dscp (2).h"), "dscp lower");
  EXPECT_EQ(summary.Renamed, 1);
  ASSERT_EQ(summary.RenamedFiles.size(), 1u);
  EXPECT_EQ(summary.RenamedFiles[0].Path,
            (fs::path(out_.Path()) / "dest/inc/xt_dscp (2).h").string());
  EXPECT_EQ(summary.RenamedFiles[0].Original, "xt_dscp.h");
  const std::string text = RenamedFilesText(summary.RenamedFiles);
  EXPECT_NE(text.find("Files renamed: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("xt_dscp (2).h: xt_dscp.h"), std::string::npos) << text;
}

TEST_F(Commands, LinksInTheDestinationAreNotFollowed) {
  fs::create_directory(out_ / "outside");
  // Following this link would put a.txt into the folder outside.
  fs::create_directory_symlink(out_ / "outside", out_ / "dest/Docs");
  // The target does not exist, so an open that creates files through the link would make it; the
  // emptiness check below would show that.
  fs::create_symlink(out_ / "outside/secret", out_ / "dest/top.txt");
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("a")));
  Catalogue("C:\\.\\", "top.txt", Entry(Named("top")));
  const RestoreSummary summary = Folder("C:\\");
  EXPECT_EQ(summary.Restored, 2);
  // Only top.txt counts as renamed. The file a.txt landed in another folder but kept its name.
  EXPECT_EQ(summary.Renamed, 1);
  EXPECT_TRUE(fs::is_empty(out_ / "outside"));
  EXPECT_EQ(Contents("a.txt"), "a");          // Docs could not be entered
  EXPECT_EQ(Contents("top (2).txt"), "top");  // top.txt is a link: a free name
  EXPECT_TRUE(fs::is_symlink(out_ / "dest/top.txt"));
}

// What stands in the destination before a restore. The restore writes
// "f.txt" (10000 bytes read from the volume) into the destination and the
// resident "x/f.txt"; every case puts something at one of those names.
struct Occupant {
  // Also becomes the name of the test case, so it may hold only letters, digits and underscores.
  const char* Name;
  // Prepares the destination; outside is a folder beside it, image the
  // volume's image file.
  void (*Place)(const fs::path& dest, const fs::path& outside, const fs::path& image);
  // Where the two files are expected, and how many were renamed.
  const char* Large;
  // Relative to the destination, and not below x when that folder cannot be made.
  const char* Small;
  std::int32_t Renamed;
};

const Occupant kOccupants[] = {
    {"Nothing", [](const fs::path&, const fs::path&, const fs::path&) {}, "f.txt", "x/f.txt", 0},
    {"TheUsersOwnFile",
     [](const fs::path& dest, const fs::path&, const fs::path&) {
       testing::WriteFile(dest / "f.txt", "the user's own file");
     },
     "f (2).txt", "x/f.txt", 1},
    {"TheSourceImage",
     [](const fs::path& dest, const fs::path&, const fs::path& image) {
       // A hard link is the same file as the image, so writing through this name would change the
       // volume while it is being read.
       fs::create_hard_link(image, dest / "f.txt");
     },
     "f (2).txt", "x/f.txt", 1},
    {"HardLinkToAFileOutside",
     [](const fs::path& dest, const fs::path& outside, const fs::path&) {
       fs::create_hard_link(outside / "keep.txt", dest / "f.txt");
     },
     "f (2).txt", "x/f.txt", 1},
    {"Fifo",
     [](const fs::path& dest, const fs::path&, const fs::path&) {
       // Opening a FIFO for writing normally waits for a reader, so a restore that opened it could
       // hang.
       ASSERT_EQ(mkfifo((dest / "f.txt").c_str(), 0600), 0);
     },
     "f (2).txt", "x/f.txt", 1},
    {"DeviceNode",
     [](const fs::path& dest, const fs::path&, const fs::path&) {
       // The null device's numbers: harmless even if it were written. Making
       // it needs root; elsewhere the node is missing and the case is skipped.
       (void)mknod((dest / "f.txt").c_str(), S_IFCHR | 0600, makedev(1, 3));
     },
     "f (2).txt", "x/f.txt", 1},
    {"SymbolicLink",
     [](const fs::path& dest, const fs::path& outside, const fs::path&) {
       fs::create_symlink(outside / "keep.txt", dest / "f.txt");
       // With x a link, its f.txt goes into the destination. There "f.txt" is the other link and
       // "f (2).txt" is already the large file, so the small one becomes "f (3).txt", and both
       // files count as renamed.
       fs::create_symlink(outside / "missing.txt", dest / "x");
     },
     "f (2).txt", "f (3).txt", 2},
    {"NameTakenTwiceInOneRestore",
     [](const fs::path& dest, const fs::path&, const fs::path&) {
       // x cannot be made: its f.txt goes into the destination too.
       testing::WriteFile(dest / "x", "a file where the folder should be");
     },
     "f.txt", "f (2).txt", 1},
};

class DestinationContents : public Commands, public ::testing::WithParamInterface<Occupant> {
 protected:
  DestinationContents() {
    // The volume is read from an image file, as a real restore does.
    image_ = out_ / "image.img";
    testing::WriteFile(image_, source_->Bytes());
    file_drives_.Add(platform::MakeFileSource(platform::SourceLocation{image_.string()}));
    // From here on the session reads through the image file instead of the fixture's source in
    // memory.
    session_.Drives = &file_drives_;
    fs::create_directory(out_ / "outside");
    testing::WriteFile(out_ / "outside/keep.txt", "outside, never written");
  }

  // Every file outside the destination with its bytes.
  std::map<std::string, Bytes> Outside() {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(out_.Path())) {
      const std::string relative = fs::relative(entry.path(), out_.Path()).string();
      // Drops the destination and everything below it, which leaves the image and the contents of
      // the outside folder.
      if (!relative.starts_with("dest") && entry.is_regular_file()) {
        files[relative] = ReadFile(entry.path());
      }
    }
    return files;
  }

  fs::path image_;
  platform::DriveTable file_drives_;
};

TEST_P(DestinationContents, NothingThatExistsIsWrittenAndEveryFileLands) {
  const Occupant& occupant = GetParam();
  // Two runs: 2 clusters at 100, then 1 cluster at an offset of 0x0190 = 400 from the start of the
  // run before, that is cluster 500.
  Catalogue("C:\\.\\", "f.txt",
            Entry(AddFile(10000, {0x21, 0x02, 0x64, 0x00, 0x21, 0x01, 0x90, 0x01})));
  Catalogue("C:\\x\\", "f.txt", Entry(Named("small")));
  occupant.Place(Destination(), out_ / "outside", image_);
  if (std::string_view(occupant.Name) == "DeviceNode" &&
      !fs::is_character_file(Destination() + "/f.txt")) {
    GTEST_SKIP() << "a device node cannot be made here (it needs root)";
  }
  const fs::path dest = Destination();
  // Taken after the occupant is placed and before the restore, so any difference later is the
  // restore's doing.
  const std::map<std::string, Bytes> outside = Outside();
  const Bytes image = ReadFile(image_);
  // symlink_status looks at the entry itself, not at what a link leads to. The three kinds are
  // noted now and compared afterwards, to show that the occupant was not replaced.
  const bool fifo = fs::is_fifo(fs::symlink_status(dest / "f.txt"));
  const bool device = fs::is_character_file(fs::symlink_status(dest / "f.txt"));
  const bool link = fs::is_symlink(dest / "f.txt");

  const RestoreSummary summary = Folder("C:\\");

  EXPECT_EQ(Outside(), outside);  // the image and every file outside
  EXPECT_EQ(ReadFile(image_), image);
  EXPECT_EQ(summary.Restored, 2);
  EXPECT_EQ(summary.Renamed, occupant.Renamed);
  EXPECT_EQ(summary.NotCreated, 0);
  EXPECT_TRUE(summary.Error.empty()) << summary.Error;
  // The clusters in the order of the two runs, cut to the file's size because the last one is only
  // partly used.
  Bytes large = ClustersContent({100, 101, 500});
  large.resize(10000);
  EXPECT_EQ(ReadFile(dest / occupant.Large), large);
  EXPECT_EQ(Contents(occupant.Small), "small");
  EXPECT_EQ(fs::is_fifo(fs::symlink_status(dest / "f.txt")), fifo);
  EXPECT_EQ(fs::is_character_file(fs::symlink_status(dest / "f.txt")), device);
  EXPECT_EQ(fs::is_symlink(dest / "f.txt"), link);
  if (std::string_view(occupant.Name) == "TheUsersOwnFile") {
    EXPECT_EQ(Contents("f.txt"), "the user's own file");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationContents, ::testing::ValuesIn(kOccupants),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(Commands, ADestinationHoldingTheImageIsRefusedBeforeAnythingIsWritten) {
  const std::string image = out_ / "dest/volume.img";
  testing::WriteFile(image, source_->Bytes());
  platform::DriveTable drives;
  drives.Add(platform::MakeFileSource(platform::SourceLocation{image}));
  session_.Drives = &drives;
  // The restored file has the image's own name, the worst case if the restore went ahead.
  Catalogue("C:\\.\\", "volume.img", Entry(Named("the restored file")));
  const RestoreSummary summary = Folder("C:\\");
  // The whole command is refused, not just the one name. This differs from a hard link to an image
  // kept elsewhere, where the file is merely given another name.
  EXPECT_TRUE(summary.DestinationRefused);
  EXPECT_NE(summary.Error.find("holds the image"), std::string::npos) << summary.Error;
  EXPECT_EQ(summary.Restored, 0);
  EXPECT_EQ(Tree(Destination()), (Strings{"volume.img"}));
  EXPECT_EQ(ReadFile(image), source_->Bytes());
}

TEST_F(Commands, FailedWriteStopsTheCommandKeepsWhatWasRestoredAndRemovesTheCutFile) {
  Catalogue("C:\\W\\", "small.txt", Entry(Named("small")));
  Catalogue("C:\\W\\", "big.bin", Entry(AddFile(10000, {0x21, 0x02, 0x64, 0x00})));
  Catalogue("C:\\W\\", "after.txt", Entry(Named("after")));

  // A file-size limit makes every write beyond 4096 bytes fail (EFBIG), as a
  // full destination would.
  RestoreSummary summary;
  {
    const testing::ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    summary = Folder("C:\\W\\");
  }

  EXPECT_EQ(summary.Restored, 1);
  EXPECT_NE(summary.Error.find("big.bin"), std::string::npos) << summary.Error;
  EXPECT_FALSE(summary.DestinationVanished);
  // The file whose write failed is not left under its name, cut.
  EXPECT_EQ(Tree(Destination()), (Strings{"W/", "W/small.txt"}));
  EXPECT_EQ(Contents("W/small.txt"), "small");
}

// A file is whole under its name or not under its name: the copy under way
// stands under a temporary name, and a Stop inside it removes it, names it
// among the cut files and never counts it (intact or otherwise).
TEST_F(Commands, StopInsideAFileLeavesNoCutFileUnderItsNameAndNamesIt) {
  session_.States.Reset(1024);
  for (std::int32_t i = 0; i < 3; ++i) {
    const std::int32_t offset = AddTwoRunFile(i);
    session_.States.Set(offset, {engine::FileState::Intact, 0});
    Catalogue("C:\\S\\", TwoRunFileName(i), Entry(offset));
  }
  bool partial_seen = false;
  commands_.at_pump = [&] {
    // Once the second file has its first run written, Stop.
    const std::vector<std::uintmax_t> partial = testing::PartialFileSizes(Destination());
    if (!partial_seen && fs::exists(fs::path(Destination()) / TwoRunFileName(0)) &&
        partial.size() == 1 && partial[0] > 0) {
      partial_seen = true;
      EXPECT_FALSE(fs::exists(fs::path(Destination()) / TwoRunFileName(1)));
      busy_ = false;
    }
  };
  RestoreOptions options;
  options.CopyHelpers = 0;
  const RestoreSummary summary = RestoreFiles(
      session_, "C:\\S\\",
      {{TwoRunFileName(0), true}, {TwoRunFileName(1), true}, {TwoRunFileName(2), true}},
      Destination(), busy_, commands_, options);
  ASSERT_TRUE(partial_seen);
  EXPECT_TRUE(summary.Cancelled);
  EXPECT_EQ(summary.Restored, 1);
  EXPECT_EQ(summary.RestoredIntact, 1);
  EXPECT_EQ(summary.CutFiles, (Strings{(fs::path(Destination()) / TwoRunFileName(1)).string()}));
  EXPECT_EQ(Tree(Destination()), (Strings{TwoRunFileName(0)}));  // no partial file either
  EXPECT_EQ(ReadFile(fs::path(Destination()) / TwoRunFileName(0)),
            TwoRunFileContent(TwoRunFileName(0)));
}

// A restore killed mid-file leaves its partial files; the next restore into
// the same folders removes them (only those of the program's pattern whose
// process is gone) and writes the files whole.
TEST_F(Commands, ARerunRemovesThePartialFilesOfADeadRestoreOnly) {
  Catalogue("C:\\W\\", "a.txt", Entry(Named("a")));
  // A process that has ended: its pid names no process any more.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) {
    _exit(0);
  }
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const fs::path w = fs::path(Destination()) / "W";
  fs::create_directory(w);
  const std::string leftover = ".kelvara-partial-" + std::to_string(dead) + "-7";
  testing::WriteFile(w / leftover, "cut");
  testing::WriteFile(fs::path(Destination()) / leftover, "cut too");
  // Not the program's: another running process's file, and names of the
  // user's that only look alike.
  const std::string running = ".kelvara-partial-" + std::to_string(getpid()) + "-1";
  testing::WriteFile(w / running, "being written");
  testing::WriteFile(w / ".kelvara-partial-notes", "the user's");
  testing::WriteFile(w / ".kelvara-partial-12-x", "the user's");

  const RestoreSummary summary = Folder("C:\\W\\");
  EXPECT_EQ(summary.LeftoversRemoved, 2);
  EXPECT_EQ(summary.Restored, 1);
  Strings expected = {"W/", "W/" + running, "W/.kelvara-partial-12-x", "W/.kelvara-partial-notes",
                      "W/a.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(Destination()), expected);
}

// The destination is watched: a folder moved away (as an unmount or a
// removal leaves its path) ends the restore with the reason, at the end
// and at the first failure.
TEST_F(Commands, ADestinationThatVanishesIsReported) {
  for (const char* name : {"1", "2", "3"}) {
    Catalogue("C:\\S\\", name, Entry(Named(name)));
  }
  const fs::path moved = out_ / "moved";
  commands_.at_pump = [&] {
    if (commands_.files.size() == 1 && !fs::exists(moved)) {
      fs::rename(Destination(), moved);
    }
  };
  const RestoreSummary summary = Restore("C:\\S\\", {{"1", true}, {"2", true}, {"3", true}});
  EXPECT_TRUE(summary.DestinationVanished);
  EXPECT_NE(summary.Error.find("is gone"), std::string::npos) << summary.Error;
  EXPECT_FALSE(summary.Cancelled);

  // A destination replaced by another folder of the same name counts as gone
  // too.
  commands_.files.clear();
  fs::remove_all(moved);
  fs::create_directory(Destination());
  commands_.at_pump = [&] {
    if (commands_.files.size() == 1 && !fs::exists(moved)) {
      fs::rename(Destination(), moved);
      fs::create_directory(Destination());
    }
  };
  EXPECT_TRUE(Restore("C:\\S\\", {{"1", true}, {"2", true}}).DestinationVanished);
  commands_.at_pump = nullptr;
  EXPECT_FALSE(Restore("C:\\S\\", {{"1", true}}).DestinationVanished);
}

TEST_F(Commands, MissingDestinationIsReported) {
  Catalogue("C:\\W\\", "a", Entry(Named("a")));
  // The missing folder is not made on the user's behalf; the error names it instead.
  const RestoreSummary summary =
      RestoreFolder(session_, "C:\\", out_ / "missing", busy_, commands_);
  EXPECT_EQ(summary.Restored, 0);
  EXPECT_NE(summary.Error.find("missing"), std::string::npos);
}

// Restore folder with its copies on helper threads: the files come out whole
// and are reported in catalogue order, a failed write or a Stop leaves on the
// disk exactly the files reported, for every number of helpers.
class HelperCommands : public Commands, public ::testing::WithParamInterface<unsigned> {
 protected:
  // A file of count clusters from cluster first on (count below 128), size
  // bytes long.
  std::int32_t AddClusters(std::int32_t first, std::int32_t count, std::int64_t size) {
    // The header 0x21 announces one length byte and two offset bytes, low byte first. Three
    // clusters from 900 on give 21 03 84 03 00. Both numbers are signed, so first has to stay
    // below 32768.
    return AddFile(size,
                   {0x21, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(first & 0xFF),
                    static_cast<std::uint8_t>(first >> 8), 0x00});
  }
  static Bytes Expected(std::int32_t first, std::int32_t count, std::int64_t size) {
    std::vector<std::int32_t> clusters;
    for (std::int32_t i = 0; i < count; ++i) {
      clusters.push_back(first + i);
    }
    Bytes bytes = ClustersContent(clusters);
    // Cuts the unused tail of the last cluster. A size beyond the clusters would add zeros
    // instead, so callers keep it within them.
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
  }
  // Hides the fixture's Folder, so every test in this class runs with the number of helpers of its
  // case.
  RestoreSummary Folder(std::string_view current) {
    RestoreOptions options;
    options.CopyHelpers = GetParam();
    RestoreSummary summary =
        RestoreFolder(session_, current, Destination(), busy_, commands_, options);
    EXPECT_FALSE(busy_);
    return summary;
  }
  // Every file under the destination's folder W.
  Strings FilesInW() {
    // Tree lists in alphabetical order while the observer lists in catalogue order. The two can be
    // compared only because the tests catalogue their names alphabetically, with padded numbers.
    Strings files;
    for (const std::string& path : Tree(Destination())) {
      if (path != "W/") {
        files.push_back(path.substr(2));
      }
    }
    return files;
  }
};

TEST_P(HelperCommands, ManyFilesLandWholeAndAreReportedInOrder) {
  std::map<std::string, Bytes> expected;
  Strings order;
  for (std::int32_t i = 0; i < 40; ++i) {
    const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Every fourth file is resident, so both kinds of copy are mixed in one run.
    if (i % 4 == 3) {
      Catalogue("C:\\W\\", name, Entry(Named(name)));
      expected[name] = Bytes(name.begin(), name.end());
    } else {
      // Starts are 20 clusters apart and a file has at most 13, so no two share a cluster and a
      // mix-up would show in the bytes. For i = 5: clusters 110 to 120, and 185 bytes short of the
      // full 11 clusters.
      const std::int32_t first = 10 + i * 20;
      const std::int32_t count = 1 + (i % 7) * 2;
      const std::int64_t size = std::int64_t{count} * kClusterBytes - (i * 37 % 4000);
      Catalogue("C:\\W\\", name, Entry(AddClusters(first, count, size)));
      expected[name] = Expected(first, count, size);
    }
    order.push_back(name);
  }
  // More than one copy piece: 300 clusters from cluster 900 on.
  Catalogue("C:\\W\\", "f40",
            Entry(AddFile(300 * kClusterBytes, {0x22, 0x2C, 0x01, 0x84, 0x03, 0x00})));
  // The header 0x22 has two length bytes, 0x012C = 300, and two offset bytes, 0x0384 = 900.
  // AddClusters has only one length byte and cannot express this.
  expected["f40"] = Expected(900, 300, 300 * kClusterBytes);
  order.push_back("f40");

  const RestoreSummary summary = Folder("C:\\W\\");
  EXPECT_EQ(summary.Restored, 41);
  EXPECT_TRUE(summary.Error.empty()) << summary.Error;
  // Copies may finish in a different order on the helpers; the reports must still follow the
  // catalogue.
  EXPECT_EQ(commands_.files, order);
  for (const auto& [name, bytes] : expected) {
    EXPECT_EQ(ReadFile(fs::path(Destination()) / "W" / name), bytes) << name;
  }
}

TEST_P(HelperCommands, AFailedWriteTakesBackEveryFileCreatedAfterIt) {
  Strings before;
  for (std::int32_t i = 0; i < 10; ++i) {
    const std::string name = "a0" + std::to_string(i);
    Catalogue("C:\\W\\", name, Entry(AddClusters(10 + i, 1, kClusterBytes)));
    before.push_back(name);
  }
  Catalogue("C:\\W\\", "b", Entry(AddClusters(100, 3, 10000)));
  for (std::int32_t i = 0; i < 30; ++i) {
    const std::string name = "c" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    Catalogue("C:\\W\\", name,
              Entry(i % 3 == 0 ? Named(name) : AddClusters(200 + i, 1, kClusterBytes)));
  }

  RestoreSummary summary;
  {
    const testing::ScopedFileSizeLimit limit(8192);
    ASSERT_TRUE(limit.Active());
    summary = Folder("C:\\W\\");
  }

  EXPECT_EQ(summary.Restored, 10);
  EXPECT_NE(summary.Error.find("/W/b:"), std::string::npos) << summary.Error;
  Strings reported = before;
  reported.push_back("b");
  EXPECT_EQ(commands_.files, reported);
  // b's write failed: it is removed, not left cut under its name.
  EXPECT_EQ(FilesInW(), before);
}

// Files of two runs each, the second of 300 clusters (two copy pieces), so a
// Stop lands inside copies as well as between files.
TEST_P(HelperCommands, StopLeavesExactlyTheFilesReportedWholeAndRemovesTheCutOnes) {
  constexpr std::int32_t kFiles = 40;
  for (std::int32_t i = 0; i < kFiles; ++i) {
    Catalogue("C:\\W\\", TwoRunFileName(i), Entry(AddTwoRunFile(i)));
  }
  commands_.StopAfter(5, busy_);

  const RestoreSummary summary = Folder("C:\\W\\");
  EXPECT_TRUE(summary.Cancelled);
  EXPECT_LT(commands_.files.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(summary.Restored, static_cast<std::int32_t>(commands_.files.size()));
  EXPECT_EQ(FilesInW(), commands_.files);
  for (const std::string& name : commands_.files) {
    // A copy cut by the Stop is gone: what stays is whole.
    EXPECT_EQ(ReadFile(fs::path(Destination()) / "W" / name), TwoRunFileContent(name)) << name;
  }
}

// No helper, a single one, and several at once, all held to the same results. The suffix u matches
// the unsigned parameter type.
INSTANTIATE_TEST_SUITE_P(Helpers, HelperCommands, ::testing::Values(0u, 1u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& helpers) {
                           return std::to_string(helpers.param);
                         });

}  // namespace
}  // namespace kelvara::recovery
