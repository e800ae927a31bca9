// The results window's commands without the window: the file list built from
// the catalogue, the check commands, Restore and Stop, Restore folder, Preview
// and the close rule, with the window's dialogs answered by a fake.

#include "recovery/results_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/catalog/find_ini.h"
#include "engine/lost_volumes/lost_volume_search.h"
#include "platform/drive_table.h"
#include "recovery/file_list.h"
#include "shell/texts.h"
#include "tests/fixtures/scoped_file_size_limit.h"
#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Plays the window: answers the dialogs as the test tells and records what
// the commands asked of it.
class FakeWindow : public ResultsWindowSide {
 public:
  // Logs the folder the dialog opens at, then takes the first entry of folder_answers, or
  // chosen_folder once that list is used up. An answer of nullopt plays a cancelled dialog. The
  // views are copied into strings because the tests look at them after the call is over.
  std::optional<std::string> ChooseDestination(std::string_view, std::string_view drive,
                                               std::string_view preselect) override {
    ++folder_dialogs;
    dialog_drive = drive;
    asked.push_back("dialog at '" + std::string(preselect) + "'");
    if (!folder_answers.empty()) {
      // Copied before the erase, which would leave a reference to the front element dangling.
      std::optional<std::string> answer = folder_answers.front();
      folder_answers.erase(folder_answers.begin());
      return answer;
    }
    return chosen_folder;
  }
  // One answer serves every question of a test, the free-space question as well as the one Stop
  // asks, so a test sets confirm_answer before the command that will ask.
  bool Confirm(std::string_view question) override {
    questions.emplace_back(question);
    asked.emplace_back("confirm");
    return confirm_answer;
  }
  // Fixed to RestoreAll, so the question never holds a file back in these tests; what can be
  // checked is its place in asked.
  DamagedAnswer AskRestoreDamaged(std::string_view) override {
    asked.emplace_back("damaged");
    return DamagedAnswer::RestoreAll;
  }
  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    asked.emplace_back("message");
  }
  void ShowRestoreProgress(const RestoreFigures& shown) override { figures.push_back(shown); }
  // The way into a running restore: at_pump runs here, inside the command, and may call the
  // commands again, as a click would. The hook is dropped here after it has returned true, because
  // a std::function must not be destroyed while its own call is still under way.
  void ProcessMessages() override {
    ++pumps;
    if (at_pump && at_pump()) {
      at_pump = nullptr;
    }
  }
  // Written to events together with LeaveRunning and the wait cursor, so that one comparison shows
  // both that the states are paired and where a Stop fell between them.
  void EnterRunning(ResultsCommand) override { events.emplace_back("running"); }
  void LeaveRunning(ResultsCommand) override { events.emplace_back("rest"); }
  void SetProgress(int percent) override { gauge.push_back(percent); }
  void ShowWaitCursor() override { events.emplace_back("wait cursor"); }
  void SelectRow(std::size_t row) override { selected = row; }
  void OpenFolder(const std::string& path) override { opened_folders.push_back(path); }
  // Returns true for every viewer but PlainTextOnly, which succeeds only while plain_text_viewer
  // is set. Clearing that flag plays a desktop without a plain-text viewer.
  bool OpenPreview(const std::string& path, PreviewViewer viewer) override {
    previews.emplace_back(path, viewer);
    return viewer != PreviewViewer::PlainTextOnly || plain_text_viewer;
  }
  // The two extensions this desktop would run. The check is on the end of the path, so it works on
  // the preview copy, which keeps the extension of the listed file.
  bool OpenerWouldRun(const std::string& path) override {
    return path.ends_with(".exe") || path.ends_with(".jar");
  }
  // Known types are .txt and a name without an extension; anything else, such as .xyz, counts as
  // unknown and sends a preview to the plain-text viewer.
  bool FileTypeKnown(std::string_view extension) override {
    return extension == ".txt" || extension.empty();
  }

  // The answer once folder_answers is empty. The fixture sets it to Destination(); a test resets
  // it to play Cancel.
  std::optional<std::string> chosen_folder;
  // Answers of the folder dialog, one a dialog, before chosen_folder.
  std::vector<std::optional<std::string>> folder_answers;
  // The dialogs, questions and messages in the order they came.
  Strings asked;
  std::vector<RestoreFigures> figures;
  bool confirm_answer = false;
  int folder_dialogs = 0;
  std::string dialog_drive;
  Strings questions;
  Strings messages;
  Strings events;
  std::vector<int> gauge;
  std::optional<std::size_t> selected;
  Strings opened_folders;
  std::vector<std::pair<std::string, PreviewViewer>> previews;
  bool plain_text_viewer = true;
  int pumps = 0;
  // Called at each pump until it returns true.
  std::function<bool()> at_pump;
};

// Ties the fake window and a file list to the session of RestoreFixture. A test puts records into
// the image with Named or AddFile, lists them with Catalogue, shows their folder with Show and
// then calls the commands as clicks would; the results are read from window_, list_ and the
// destination folder.
class ResultsCommandsTest : public testing::RestoreFixture {
 protected:
  ResultsCommandsTest() {
    fs::create_directory(Destination());
    fs::create_directory(Temp());
    window_.chosen_folder = Destination();
  }

  // Without a slash at the end, while Temp() has one: the expected preview paths are made by
  // putting the file name straight after Temp().
  std::string Destination() const { return out_ / "dest"; }
  std::string Temp() const { return out_ / "tmp/"; }

  // Puts the text into the image as the resident data of a new record and returns the record's
  // offset, ready for Entry. The record itself carries the name "r"; the name a test sees in the
  // list or on disk is the catalogue key.
  std::int64_t Named(std::string_view text) { return AddResident(Bytes(text.begin(), text.end())); }
  void Catalogue(std::string_view section, std::string_view key, std::string_view value) {
    session_.Catalog.WriteString(section, key, value);
  }
  // A file that is missing or can't be opened reads as an empty string, so a comparison with
  // non-empty text also proves that the file exists.
  std::string Contents(const fs::path& path) {
    const Bytes bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
  }
  // Adds the section's folder to the tree and shows it.
  void Show(std::string_view section) {
    session_.Tree.AddFolderPath(section, "C:", {});
    // Stays -1 when no node has exactly this section, upper and lower case included. DListChange
    // refuses -1, so a folder that did not get into the tree fails the assertion below.
    int node = -1;
    for (std::size_t i = 0; i < session_.Tree.NodeCount(); ++i) {
      if (session_.Tree.SectionOf(static_cast<int>(i)) == section) {
        node = static_cast<int>(i);
      }
    }
    // A fatal assertion leaves only this helper: the test that called Show is marked as failed but
    // runs on.
    ASSERT_TRUE(commands_.DListChange(node));
  }
  Strings Captions() const {
    Strings captions;
    for (std::size_t i = 0; i < list_.RowCount(); ++i) {
      captions.emplace_back(list_.Caption(i));
    }
    return captions;
  }

  FileList list_;
  FakeWindow window_;
  // Declared last because it is built from the members above and from the base class's session_
  // and out_, which must exist by then; it is also destroyed before them.
  ResultsCommands commands_{session_, list_, window_, Temp()};
};

// ---- The file list -------------------------------------------------------

struct ValueCase {
  const char* Value;
  const char* Size;
  const char* Created;
};

TEST(FileListColumns, TextValueGivesSizeAndCreationText) {
  // The first two "#" split a value into offset, size and creation text, and later ones belong to
  // the text: "#7#a#b" has an empty offset, size 7 and "a#b". With a single "#" the part behind it
  // is taken as the creation text, so "2048#5120" shows 5120 as the date and no size.
  const ValueCase cases[] = {
      {"2048#5120#14.12.2026 10:15:00", "5120", "14.12.2026 10:15:00"},
      {"14.12.2026 10:15:00", "", "14.12.2026 10:15:00"},  // no "#": all of it is the date
      {"2048#5120", "", "5120"},                           // one "#": no size
      {"2048##", "", ""},
      {"#7#a#b", "7", "a#b"},
  };
  for (const ValueCase& c : cases) {
    engine::NamedEntry entry;
    entry.Text = c.Value;
    const engine::ShownColumns columns = engine::ShownColumnsOf(entry, {});
    EXPECT_EQ(columns.Size, c.Size) << c.Value;
    EXPECT_EQ(columns.Created, c.Created) << c.Value;
  }
}

// The dot is part of the result and the case is kept. A name ending in a dot gives "." and not an
// empty string, which is left for names without any dot.
TEST(FileListColumns, IconExtensionIsFromTheLastDot) {
  EXPECT_EQ(IconExtension("Report.final.doc"), ".doc");
  EXPECT_EQ(IconExtension("name."), ".");
  EXPECT_EQ(IconExtension("x.Dir"), ".Dir");
  EXPECT_EQ(IconExtension("README"), "");
}

TEST_F(ResultsCommandsTest, FolderListsKeysWithValuesInStoredOrderUnchecked) {
  Catalogue("C:\\Docs\\Old\\", "b.txt", "1024#10#14.12.2026 10:15:00");
  Catalogue("C:\\Docs\\Old\\", "a.txt", "2048#5120#14.12.2026 10:15:00");
  Catalogue("C:\\Docs\\Old\\", "novalue", "");
  Catalogue("C:\\Docs\\Old\\", "nohash", "01.01.2026 09:00:00");
  Show("C:\\Docs\\Old\\");
  EXPECT_EQ(commands_.CurrentSection(), "C:\\Docs\\Old\\");
  // The order is that of the writes, not of the alphabet, and the key with an empty value gets no
  // row. That makes "nohash" row 2, although it was written fourth.
  EXPECT_EQ(Captions(), (Strings{"b.txt", "a.txt", "nohash"}));
  EXPECT_EQ(list_.SizeText(1), "5120");
  EXPECT_EQ(list_.CreatedText(1), "14.12.2026 10:15:00");
  EXPECT_EQ(list_.SizeText(2), "");
  EXPECT_EQ(list_.CreatedText(2), "01.01.2026 09:00:00");
  EXPECT_EQ(list_.CheckedCount(), 0u);
  EXPECT_FALSE(commands_.ResultsBusy());
}

// The catalogue looks sections up without regard to case, so both spellings lead to one list of
// two files, while the tree keeps a node for each spelling.
TEST_F(ResultsCommandsTest, SiblingsDifferingInCaseListTheSameFiles) {
  Catalogue("C:\\Docs\\", "a.txt", "1024#1#d");
  Catalogue("C:\\DOCS\\", "b.txt", "2048#2#d");
  session_.Tree.AddFolderPath("C:\\Docs\\", "C:", {});
  session_.Tree.AddFolderPath("C:\\DOCS\\", "C:", {});
  ASSERT_EQ(session_.Tree.NodeCount(), 3u);  // C:, Docs, DOCS
  ASSERT_TRUE(commands_.DListChange(1));
  const Strings docs = Captions();
  ASSERT_TRUE(commands_.DListChange(2));
  // The section is reported in the spelling of the node that was chosen, even though the rows are
  // the same for both.
  EXPECT_EQ(commands_.CurrentSection(), "C:\\DOCS\\");
  EXPECT_EQ(Captions(), docs);
  EXPECT_EQ(docs, (Strings{"a.txt", "b.txt"}));
}

TEST_F(ResultsCommandsTest, NothingHappensWhileBusyOrWithoutANode) {
  EXPECT_FALSE(commands_.DListChange(0));  // empty tree
  Catalogue("C:\\D\\", "a", "1#1#d");
  session_.Tree.AddFolderPath("C:\\D\\", "C:", {});
  // The tree now has nodes 0 (C:) and 1 (the folder), so -1 and 7 lie on either side of the valid
  // range. A refused call must leave the current section as it was, here still empty.
  EXPECT_FALSE(commands_.DListChange(-1));
  EXPECT_FALSE(commands_.DListChange(7));
  EXPECT_TRUE(commands_.CurrentSection().empty());
}

TEST_F(ResultsCommandsTest, CheckOnAndOffCoverEveryRow) {
  for (int i = 0; i < 500; ++i) {
    Catalogue("C:\\M\\", "f" + std::to_string(i), "1024#1#d");
  }
  // With no rows yet the command has to cope with an empty list; the checks further down then
  // cover a full one.
  commands_.UncheckallClick();  // empty list: nothing
  Show("C:\\M\\");
  commands_.SelectallClick();
  EXPECT_EQ(list_.CheckedCount(), 500u);
  commands_.UncheckallClick();
  EXPECT_EQ(list_.CheckedCount(), 0u);
}

// ---- Restore -------------------------------------------------------------

TEST_F(ResultsCommandsTest, NothingCheckedAndNoSelectionRestoresTheFirstRowAlone) {
  // Entry leaves the catalogue size at 0 here, and the file is restored all the same: what is
  // copied comes from the record, and the size in the catalogue does not cut it.
  Catalogue("C:\\R\\", "first.txt", Entry(Named("first")));
  Catalogue("C:\\R\\", "second.txt", Entry(Named("second")));
  Show("C:\\R\\");
  // Button2Click is Restore while nothing runs and Stop while a restore does. Its argument is the
  // selected row. With no row checked and none selected, the command selects and checks row 0
  // itself, which the next lines look for.
  commands_.Button2Click(std::nullopt);
  EXPECT_EQ(window_.selected, 0u);
  EXPECT_TRUE(list_.Checked(0));
  EXPECT_FALSE(list_.Checked(1));
  EXPECT_EQ(Tree(Destination()), (Strings{"first.txt"}));
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 1"}));
  EXPECT_EQ(window_.events, (Strings{"running", "rest"}));
  EXPECT_EQ(window_.opened_folders, (Strings{Destination()}));
  EXPECT_EQ(window_.dialog_drive, "C:");
  EXPECT_FALSE(commands_.ResultsBusy());
}

// The selected row stands in for a missing check mark, and it goes before the fallback to row 0.
TEST_F(ResultsCommandsTest, SelectedRowIsRestoredWhenNothingIsChecked) {
  Catalogue("C:\\R\\", "first.txt", Entry(Named("first")));
  Catalogue("C:\\R\\", "second.txt", Entry(Named("second")));
  Show("C:\\R\\");
  commands_.Button2Click(1);
  EXPECT_EQ(Tree(Destination()), (Strings{"second.txt"}));
}

// The value of b.txt has no "#", so it gives a row but no offset to restore from. The row is
// passed over without a message of its own, and the count is 2 for three checked rows.
TEST_F(ResultsCommandsTest, CheckedRowWithoutUsableValueIsNotCounted) {
  Catalogue("C:\\R\\", "a.txt", Entry(Named("a")));
  Catalogue("C:\\R\\", "b.txt", "14.12.2026 10:15:00");  // a row, but no record offset
  Catalogue("C:\\R\\", "c.txt", Entry(Named("c")));
  Show("C:\\R\\");
  commands_.SelectallClick();
  commands_.Button2Click(std::nullopt);
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 2"}));
  EXPECT_EQ(Tree(Destination()), (Strings{"a.txt", "c.txt"}));
}

// A cancelled dialog leaves nothing to remember, so each of the first two commands asks for
// itself: two dialogs. The third command asks and gets a folder, and the fourth uses that folder
// without asking, which makes three in all.
TEST_F(ResultsCommandsTest, DestinationIsAskedOnceAndACancelledDialogDoesNothing) {
  Catalogue("C:\\R\\", "a.txt", Entry(Named("a")));
  Show("C:\\R\\");
  window_.chosen_folder.reset();
  commands_.Button2Click(std::nullopt);
  commands_.FolderItemClick();
  EXPECT_EQ(window_.folder_dialogs, 2);
  // No "running" event either: the window enters the running state only after a destination has
  // been given.
  EXPECT_TRUE(window_.events.empty());
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_TRUE(commands_.TargetDir().empty());

  window_.chosen_folder = Destination();
  commands_.Button2Click(std::nullopt);
  commands_.FolderItemClick();
  EXPECT_EQ(window_.folder_dialogs, 3);
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 1", "Files restored: 1"}));
}

// The texts the commands fall back on are the language pack's defaults.
TEST(ResultsTextsDefaults, AreTheLanguagePacksDefaults) {
  using shell::TextId;
  const ResultsTexts texts;
  // The pairs hold references to the members of texts and not copies, so texts must stay alive for
  // as long as they are used.
  const std::pair<const std::string&, TextId> pairs[] = {
      {texts.DestinationOnVolume, TextId::RestoreRefusedOnVolume},
      {texts.DestinationHoldsImage, TextId::RestoreRefusedImage},
      {texts.DestinationNotOpened, TextId::RestoreRefusedOpen},
      {texts.FreeSpaceShort, TextId::RestoreFreeSpace},
      {texts.RestoreStopped, TextId::RestoreStopped},
      {texts.ProgressFiles, TextId::RestoreProgressFiles},
      {texts.ProgressBytes, TextId::RestoreProgressBytes},
      {texts.ProgressTimeLeft, TextId::RestoreProgressLeft},
      {texts.ProgressTimeUnknown, TextId::RestoreProgressUnknown},
  };
  for (const auto& [text, id] : pairs) {
    EXPECT_EQ(text, shell::EntryOf(id).Default) << shell::EntryOf(id).Key;
  }
}

TEST(FillTexts, PutsInEachTextOnceAndLooksAtNothingPutIn) {
  // The template is gone through once. The "%2" that comes in with "/a%2" therefore stays as it
  // is, which matters because a folder name may hold such characters. A number without a text,
  // such as %3 with one text given, also stays.
  EXPECT_EQ(FillTexts("%1 holds %2; %1", "/a%2", "b"), "/a%2 holds b; /a%2");
  EXPECT_EQ(FillTexts("100% of %3", "x"), "100% of %3");
}

// ---- The destination, the free space and the progress ----------------------

// The scanned volume is an image lying in the folder "images": chosen as the
// destination, that folder is refused.
class RefusalTest : public ResultsCommandsTest {
 protected:
  void SetUp() override {
    fs::create_directory(Refused());
    // The file gets the same bytes as the in-memory volume, so the records and run lists of the
    // fixture fit both.
    testing::WriteFile(Image(), source_->Bytes());
    drives_with_image_.Add(platform::MakeFileSource(platform::SourceLocation{Image()}));
    // Replaces the in-memory drive set by the fixture's constructor. The drive now has a path on
    // disk, which is what the check of the destination compares the chosen folder with.
    session_.Drives = &drives_with_image_;
  }
  std::string Refused() const { return out_ / "images"; }
  std::string Image() const { return Refused() + "/volume.img"; }
  // Where the dialog is expected to open again after a refusal. Both Refused() and Destination()
  // lie directly below it.
  std::string Parent() const { return fs::path(Refused()).parent_path().string(); }

  platform::DriveTable drives_with_image_;
};

TEST_F(RefusalTest, ARefusedFolderIsSaidAndTheDialogOpensAgainAtItsParent) {
  const std::int32_t overwritten = Named("d");
  session_.States.Reset(1024);
  // A record in this state makes Restore ask about damaged files, which gives the test a second
  // question whose place in the order can be checked.
  session_.States.Set(overwritten, {engine::FileState::Overwritten, 0});
  Catalogue("C:\\R\\", "d.txt", Entry(overwritten));
  Show("C:\\R\\");
  window_.folder_answers = {Refused(), Destination()};
  commands_.Button2Click(std::nullopt);

  // The question about damaged files comes only once a folder is accepted.
  EXPECT_EQ(window_.asked, (Strings{"dialog at ''", "message", "dialog at '" + Parent() + "'",
                                    "damaged", "message"}));
  // The refusal comes first and the count of restored files second; both go through ShowMessage.
  ASSERT_EQ(window_.messages.size(), 2u);
  EXPECT_EQ(window_.messages[0], "The folder " + Refused() + " holds the image being recovered (" +
                                     Image() +
                                     "). Please choose a folder that does not contain it.");
  EXPECT_EQ(Tree(Refused()), (Strings{"volume.img"}));
  // The image must be byte for byte what it was, since a single write into it could destroy the
  // data being recovered.
  EXPECT_EQ(ReadFile(Image()), source_->Bytes());
  EXPECT_EQ(Tree(Destination()), (Strings{"d.txt"}));
  EXPECT_EQ(commands_.TargetDir(), Destination());
  EXPECT_EQ(window_.opened_folders, (Strings{Destination()}));

  // The accepted folder is kept: the next restore asks no more.
  commands_.Button2Click(std::nullopt);
  // Still the two dialogs of the first restore.
  EXPECT_EQ(window_.folder_dialogs, 2);
}

TEST_F(RefusalTest, CancelOnTheDialogAfterARefusalEndsWithNothingWritten) {
  Catalogue("C:\\R\\", "a.txt", Entry(Named("a")));
  Show("C:\\R\\");
  window_.folder_answers = {Refused(), std::nullopt};
  commands_.FolderItemClick();
  EXPECT_EQ(window_.asked, (Strings{"dialog at ''", "message", "dialog at '" + Parent() + "'"}));
  EXPECT_TRUE(window_.events.empty());
  EXPECT_TRUE(window_.opened_folders.empty());
  EXPECT_TRUE(commands_.TargetDir().empty());
  EXPECT_EQ(Tree(Refused()), (Strings{"volume.img"}));
  EXPECT_TRUE(Tree(Destination()).empty());

  // The refused folder was not kept: the next command asks afresh.
  window_.asked.clear();
  window_.folder_answers = {std::nullopt};
  commands_.Button2Click(std::nullopt);
  // The dialog opens with no folder preselected: neither the refused folder nor its parent was
  // carried over from the cancelled command.
  EXPECT_EQ(window_.asked, (Strings{"dialog at ''"}));
}

// A kept folder is checked again at each restore, because the scanned volume may have changed
// since it was accepted.
TEST_F(RefusalTest, AKeptFolderThatCanNoLongerTakeFilesIsAskedForAgain) {
  Catalogue("C:\\R\\", "a.txt", Entry(Named("a")));
  Show("C:\\R\\");
  window_.folder_answers = {Destination()};
  commands_.Button2Click(std::nullopt);
  ASSERT_EQ(commands_.TargetDir(), Destination());
  // Another volume is scanned now, an image lying in the kept folder.
  const std::string image = Destination() + "/other.img";
  testing::WriteFile(image, source_->Bytes());
  platform::DriveTable other;
  other.Add(platform::MakeFileSource(platform::SourceLocation{image}));
  // From here on the kept folder is the one that holds the image, so the answer given a moment ago
  // no longer stands.
  session_.Drives = &other;
  window_.asked.clear();
  window_.messages.clear();
  window_.folder_answers = {std::nullopt};
  commands_.Button2Click(std::nullopt);
  // The message comes before any dialog, since the kept folder is tried first. The refusal also
  // drops that folder, so the cancelled dialog leaves no destination behind.
  EXPECT_EQ(window_.asked, (Strings{"message", "dialog at '" + out_.Path().string() + "'"}));
  EXPECT_NE(window_.messages.at(0).find("holds the image"), std::string::npos);
  EXPECT_TRUE(commands_.TargetDir().empty());
}

// A catalogue size no disk has free (the file itself is small): the question
// is asked, No writes nothing, Yes restores.
TEST_F(ResultsCommandsTest, AShortfallOfFreeSpaceIsAskedAndOnlyYesRestores) {
  // 2^60 bytes, one EiB. The need is added up from the sizes in the catalogue and not from the
  // records, so an entry can ask for this much while its record holds a few bytes.
  constexpr std::int64_t kHuge = std::int64_t{1} << 60;
  Catalogue("C:\\F\\", "huge.bin", Entry(Named("small in truth"), kHuge));
  Show("C:\\F\\");
  const std::string need = "the chosen files need " + engine::ByteSizeText(kHuge) + ".";
  // Both commands must ask, so the same checks run once for Restore and once for Restore folder. A
  // No leaves nothing on disk, which lets the second round start from the same state.
  for (const bool folder : {false, true}) {
    window_.questions.clear();
    window_.confirm_answer = false;
    folder ? commands_.FolderItemClick() : commands_.Button2Click(std::nullopt);
    ASSERT_EQ(window_.questions.size(), 1u);
    EXPECT_TRUE(window_.questions[0].starts_with("The destination folder has "));
    EXPECT_NE(window_.questions[0].find(need), std::string::npos) << window_.questions[0];
    EXPECT_TRUE(window_.questions[0].ends_with("Restore anyway?"));
    // The question comes before the running state, so after a No there is nothing to undo in the
    // window.
    EXPECT_TRUE(window_.events.empty());
    EXPECT_TRUE(window_.messages.empty());
    EXPECT_TRUE(Tree(Destination()).empty());
  }
  window_.confirm_answer = true;
  commands_.Button2Click(std::nullopt);
  EXPECT_EQ(Tree(Destination()), (Strings{"huge.bin"}));
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 1"}));
}

// Four files of two clusters each; each pump moves the clock on.
class ProgressTest : public ResultsCommandsTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      // File i lies in the clusters 100 + 2i and 101 + 2i, so the four files take clusters 100 to
      // 107 without overlapping. Together they hold 4 x 8192 = 32768 bytes.
      const auto first = static_cast<std::uint8_t>(100 + 2 * i);
      Catalogue("C:\\P\\", "f" + std::to_string(i),
                Entry(AddFile(2 * kClusterBytes, {0x11, 0x02, first, 0x00}), 2 * kClusterBytes));
    }
    Show("C:\\P\\");
    commands_.SelectallClick();
    // With no helpers the files are copied one after the other on this thread, which makes the
    // order of the figures and of the gauge values predictable.
    commands_.SetCopyHelpers(0);
    // Time stands still unless a test moves now_, so no result depends on the speed of the
    // machine.
    commands_.SetClock([this] { return now_; });
  }
  std::chrono::steady_clock::time_point now_;
};

TEST_F(ProgressTest, FiguresReachTheTotalsAndTheTimeLeftIsUnknownAtFirst) {
  // Returns false each time, so the hook stays for both rounds. At 150 ms a pump the clock has
  // passed one second after seven pumps (1050 ms).
  window_.at_pump = [this] {
    now_ += std::chrono::milliseconds(150);
    return false;
  };
  for (const bool folder : {false, true}) {
    window_.figures.clear();
    window_.gauge.clear();
    // The second round needs an empty destination again, and the folder itself must be there
    // because the kept destination is used once more.
    fs::remove_all(Destination());
    fs::create_directory(Destination());
    folder ? commands_.FolderItemClick() : commands_.Button2Click(std::nullopt);
    const std::vector<RestoreFigures>& figures = window_.figures;
    ASSERT_GE(figures.size(), 3u);
    // Shown before the first byte is copied: the totals are known from the start, but there is no
    // speed yet to work out a time from.
    EXPECT_EQ(figures.front(), (RestoreFigures{0, 4, 0, 8 * kClusterBytes, std::nullopt}));
    EXPECT_EQ(RestoreProgressText(figures.front(), {}),
              "0 of 4 files, 0 bytes of 32768 bytes, estimating the time left");
    // The last figures must reach the totals exactly and give zero seconds left, not an unknown
    // time.
    EXPECT_EQ(figures.back(), (RestoreFigures{4, 4, 8 * kClusterBytes, 8 * kClusterBytes,
                                              std::chrono::seconds(0)}));
    for (std::size_t i = 1; i < figures.size(); ++i) {
      EXPECT_GE(figures[i].FilesDone, figures[i - 1].FilesDone);
      EXPECT_GE(figures[i].BytesDone, figures[i - 1].BytesDone);
    }
    // Once the restore has run a second, the time left is told.
    EXPECT_TRUE(std::any_of(figures.begin(), figures.end() - 1,
                            [](const RestoreFigures& f) { return f.TimeLeft.has_value(); }));
    // The gauge is the share of all the bytes, not of the file under way.
    EXPECT_EQ(window_.gauge, (std::vector<int>{25, 50, 75, 100}));
  }
}

// Without a hook the clock never moves, so no figures between the two ends fall due. The first and
// the last are shown whatever the clock says.
TEST_F(ProgressTest, AStillClockShowsOnlyTheFirstAndTheLastFigures) {
  commands_.Button2Click(std::nullopt);
  ASSERT_EQ(window_.figures.size(), 2u);
  EXPECT_EQ(window_.figures[0].FilesDone, 0);
  EXPECT_EQ(window_.figures[1].FilesDone, 4);
}

// Five files of two runs each; Stop is pressed once the first run of the third
// file is written.
class StopTest : public ResultsCommandsTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 5; ++i) {
      // Runs (100 + 2i, 1) and (300 + 2i, 1).
      const auto first = static_cast<std::uint8_t>(100 + 2 * i);
      Catalogue(
          "C:\\S\\", std::to_string(i + 1),
          Entry(AddFile(2 * kClusterBytes, {0x11, 0x01, first, 0x21, 0x01, 0xC8, 0x00, 0x00})));
    }
    Show("C:\\S\\");
    commands_.SelectallClick();
    // The files are copied on the command's thread, which processes messages
    // between their runs, so Stop lands while the third is half written.
    commands_.SetCopyHelpers(0);
    window_.at_pump = [this] {
      // The third file is written under a temporary name until it is whole.
      const fs::path dest = Destination();
      // The sizes are compared as a whole list, so this holds only when there is exactly one
      // partial file and it has one cluster: the first run of file 3 is written and the second is
      // not.
      if (!fs::exists(dest / "2") ||
          testing::PartialFileSizes(dest) != std::vector<std::uintmax_t>{kClusterBytes}) {
        return false;
      }
      EXPECT_FALSE(fs::exists(dest / "3"));
      EXPECT_FALSE(commands_.CloseForm());   // closing is refused while the restore runs
      // Called from inside the Button2Click that runs the restore. The command sees that it is
      // busy, so this call asks whether to cancel and starts no second restore.
      commands_.Button2Click(std::nullopt);  // Stop, pressed while the third file is copied
      return true;
    };
  }
};

// The files done before the Stop stay and the one under way is removed, so the folder holds
// nothing that is half a file. The wait cursor comes after the Yes and before the window returns
// to rest.
TEST_F(StopTest, StopAnsweredYesRemovesTheThirdFileAndEnds) {
  window_.confirm_answer = true;
  commands_.Button2Click(std::nullopt);
  EXPECT_EQ(window_.questions, (Strings{"Cancel operation?"}));
  EXPECT_EQ(Tree(Destination()), (Strings{"1", "2"}));
  // The cut third file is named as such.
  EXPECT_EQ(window_.messages,
            (Strings{"The restore was stopped. Files restored: 2",
                     "1 file was cut by the stop and not kept (a file is written under its name "
                     "only whole; restore again to get it):\n" +
                         (fs::path(Destination()) / "3").string()}));
  EXPECT_EQ(window_.events, (Strings{"running", "wait cursor", "rest"}));
  EXPECT_EQ(window_.opened_folders.size(), 1u);
}

// The destination moved away while the files are written (as an unmount
// leaves its path): the window says so before the count.
TEST_F(StopTest, ADestinationThatVanishesIsSaid) {
  // Replaces the hook from SetUp, so Stop is not pressed in this test.
  window_.at_pump = [this] {
    if (!fs::exists(fs::path(Destination()) / "2")) {
      return false;
    }
    // Renaming takes away the path the restore writes to while files are still to come, after file
    // 2 has been finished.
    fs::rename(Destination(), out_ / "moved");
    return true;
  };
  commands_.Button2Click(std::nullopt);
  ASSERT_GE(window_.messages.size(), 2u);
  EXPECT_NE(window_.messages[0].find("The destination folder " + Destination() + " is gone"),
            std::string::npos)
      << window_.messages[0];
  // No wait cursor: the restore ended by itself and nobody pressed Stop. The window must still
  // come back to rest.
  EXPECT_EQ(window_.events, (Strings{"running", "rest"}));
}

TEST_F(StopTest, StopAnsweredNoGoesOn) {
  window_.confirm_answer = false;
  commands_.Button2Click(std::nullopt);
  EXPECT_EQ(Tree(Destination()), (Strings{"1", "2", "3", "4", "5"}));
  // File 3 is the one with i = 2, so its runs start at 100 + 4 = 104 and 300 + 4 = 304. The
  // content shows that the interrupted copy went on at the right place.
  EXPECT_EQ(ReadFile(fs::path(Destination()) / "3"), ClustersContent({104, 304}));
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 5"}));
  EXPECT_EQ(window_.gauge, (std::vector<int>{20, 40, 60, 80, 100}));
}

// Both commands stopped with Stop once four files are done, with the copies
// on the command's thread and on three helpers: exactly the finished files
// stay, whole, and the copies cut by the Stop are gone. Forty files of 301
// clusters (two copy pieces each), so that copies are under way and the
// helpers have more files than are created ahead.
struct StopCase {
  // Which command is started; the same Button2Click stops either of them.
  ResultsCommand Command;
  unsigned Helpers;
};

class StopEveryCommand : public ResultsCommandsTest,
                         public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopEveryCommand, LeavesExactlyTheFinishedFilesAndNoPartialOne) {
  constexpr int kFiles = 40;
  constexpr std::int64_t kStopAt = 4;
  for (int i = 0; i < kFiles; ++i) {
    // File i takes cluster 10 + i and 300 clusters from 510 + i. The last one, f39, ends at
    // cluster 549 + 299 = 848, inside the 1300 of the volume. The second runs of the files
    // overlap, but each starts one cluster later than the one before, so their contents differ.
    Catalogue("C:\\S\\", TwoRunFileName(i), Entry(AddTwoRunFile(i), kTwoRunFileBytes));
  }
  Show("C:\\S\\");
  commands_.SelectallClick();
  commands_.SetCopyHelpers(GetParam().Helpers);
  // Every figure is due: the clock moves on at each look.
  auto now = std::chrono::steady_clock::time_point();
  commands_.SetClock([&now] { return now += std::chrono::seconds(1); });
  const bool folder = GetParam().Command == ResultsCommand::RestoreFolder;
  // Restore folder makes the shown folder again below the destination, while Restore writes the
  // files straight into it.
  const fs::path written_into = folder ? fs::path(Destination()) / "S" : fs::path(Destination());
  window_.confirm_answer = true;
  // Stop once the copies have gone past the first four files' bytes; the
  // fifth file is then partly written.
  bool partial_seen = false;
  window_.at_pump = [&] {
    // The busy check comes first because outside a restore Button2Click would start one, and the
    // check for empty figures guards back(). The limit is 4 x 301 x 4096 = 4931584 bytes.
    if (!commands_.ResultsBusy() || window_.figures.empty() ||
        window_.figures.back().BytesDone <= kStopAt * 301 * kClusterBytes) {
      return false;
    }
    // The fifth file is being written under a temporary name, not as f04.
    const std::vector<std::uintmax_t> partial = testing::PartialFileSizes(written_into);
    // Judged before Stop is pressed, because the Stop removes the partial file. With helpers
    // several files may be under way at once, so this result is checked further down only for the
    // case without them.
    partial_seen = !fs::exists(written_into / "f04") && partial.size() == 1 &&
                   partial[0] < std::uintmax_t{301} * kClusterBytes;
    commands_.Button2Click(std::nullopt);  // Stop, answered Yes
    return true;
  };
  folder ? commands_.FolderItemClick() : commands_.Button2Click(std::nullopt);

  EXPECT_EQ(window_.questions, (Strings{"Cancel operation?"}));
  EXPECT_FALSE(commands_.ResultsBusy());
  Strings files;
  for (const std::string& path : Tree(written_into)) {
    files.push_back(path);
    // The expected bytes are worked out from the name alone: "f07" gives 7, so cluster 17 and then
    // the clusters 517 to 816. A partial file left behind would fail here too.
    EXPECT_EQ(ReadFile(written_into / path), TwoRunFileContent(path)) << path;
  }
  EXPECT_GE(files.size(), static_cast<std::size_t>(kStopAt));
  // Fewer than all files shows that the Stop really cut the restore short and did not arrive after
  // its end.
  EXPECT_LT(files.size(), static_cast<std::size_t>(kFiles));
  if (GetParam().Helpers == 0) {
    // One file after the other: the Stop lands inside the fifth's copy, and
    // that file is gone.
    EXPECT_TRUE(partial_seen);
    EXPECT_EQ(files.size(), static_cast<std::size_t>(kStopAt));
  }
  ASSERT_FALSE(window_.messages.empty());
  // The count in the message must agree with the files found on disk, also when the helpers
  // finished more than four.
  EXPECT_EQ(window_.messages[0],
            "The restore was stopped. Files restored: " + std::to_string(files.size()));
  EXPECT_EQ(window_.events, (Strings{"running", "wait cursor", "rest"}));
  // With copies side by side too, the figures never go back.
  for (std::size_t i = 1; i < window_.figures.size(); ++i) {
    EXPECT_GE(window_.figures[i].FilesDone, window_.figures[i - 1].FilesDone);
    EXPECT_GE(window_.figures[i].BytesDone, window_.figures[i - 1].BytesDone);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StopEveryCommand,
    ::testing::Values(StopCase{ResultsCommand::Restore, 0}, StopCase{ResultsCommand::Restore, 3},
                      StopCase{ResultsCommand::RestoreFolder, 0},
                      StopCase{ResultsCommand::RestoreFolder, 3}),
    [](const ::testing::TestParamInfo<StopCase>& c) {
      // GoogleTest wants names that are unique and made of plain characters. The case with three
      // helpers for the folder command is called "RestoreFolderWith3Helpers".
      return std::string(c.param.Command == ResultsCommand::Restore ? "Restore" : "RestoreFolder") +
             "With" + std::to_string(c.param.Helpers) + "Helpers";
    });

TEST_F(ResultsCommandsTest, FailedWriteIsReportedWithFileAndReasonBeforeTheSummary) {
  Catalogue("C:\\W\\", "small.txt", Entry(Named("small")));
  // 10000 bytes need three clusters, well past the 4096 the limit below allows, while the two
  // small files stay under it.
  Catalogue("C:\\W\\", "big.bin", Entry(AddFile(10000, {0x21, 0x03, 0x64, 0x00})));
  Catalogue("C:\\W\\", "after.txt", Entry(Named("after")));
  Show("C:\\W\\");
  commands_.SelectallClick();

  // A file-size limit makes every write beyond 4096 bytes fail (EFBIG), as a
  // full destination would.
  {
    // The limit object lives for this block alone, so the restore runs under it and the checks
    // after the block do not.
    const testing::ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    commands_.Button2Click(std::nullopt);
  }

  ASSERT_EQ(window_.messages.size(), 2u);
  EXPECT_NE(window_.messages[0].find("big.bin"), std::string::npos) << window_.messages[0];
  EXPECT_NE(window_.messages[0].find("File too large"), std::string::npos) << window_.messages[0];
  // Only small.txt counts. A failed write ends the command, so after.txt, which would have fitted
  // under the limit, is not tried; the check for its absence below shows this.
  EXPECT_EQ(window_.messages[1], "Files restored: 1");
  EXPECT_EQ(window_.events, (Strings{"running", "rest"}));
  EXPECT_EQ(Contents(fs::path(Destination()) / "small.txt"), "small");
  EXPECT_FALSE(fs::exists(fs::path(Destination()) / "after.txt"));
  EXPECT_FALSE(commands_.ResultsBusy());
  EXPECT_EQ(window_.opened_folders.size(), 1u);
}

TEST_F(ResultsCommandsTest, FilesWithUnreadablePartsAreReportedAfterTheSummary) {
  Catalogue("C:\\U\\", "bad.bin", Entry(AddFile(kClusterBytes, {0x11, 0x01, 0x64, 0x00})));
  Catalogue("C:\\U\\", "good.txt", Entry(Named("good")));
  // The file lies in cluster 100, and with 8 sectors to a cluster that cluster begins at sector
  // 800. Refusing this one sector is enough to make the file incomplete.
  source_->RefuseSector(100 * 8);
  Show("C:\\U\\");
  commands_.SelectallClick();
  commands_.Button2Click(std::nullopt);
  ASSERT_EQ(window_.messages.size(), 2u);
  // Both files count as restored: an unreadable part does not make the restore drop a file, it
  // only gets the file named in the second message.
  EXPECT_EQ(window_.messages[0], "Files restored: 2");
  EXPECT_NE(window_.messages[1].find("bad.bin"), std::string::npos) << window_.messages[1];
  EXPECT_EQ(window_.messages[1].find("good.txt"), std::string::npos);
}

TEST_F(ResultsCommandsTest, FilesWithADamagedRunListAreReportedAfterTheSummary) {
  // Clusters 100-101, then a hole of 2^51 clusters: more than 2^63 bytes.
  Catalogue("C:\\H\\", "huge.bin",
            Entry(AddFile(3 * kClusterBytes, {0x11, 0x02, 0x64, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x08, 0x00})));
  Catalogue("C:\\H\\", "good.txt", Entry(Named("good")));
  Show("C:\\H\\");
  commands_.SelectallClick();
  commands_.Button2Click(std::nullopt);
  ASSERT_EQ(window_.messages.size(), 2u);
  EXPECT_EQ(window_.messages[0], "Files restored: 2");
  EXPECT_NE(window_.messages[1].find("damaged size, run list or compression unit"),
            std::string::npos)
      << window_.messages[1];
  EXPECT_NE(window_.messages[1].find("huge.bin"), std::string::npos) << window_.messages[1];
  EXPECT_EQ(window_.messages[1].find("good.txt"), std::string::npos);
  // The record claims three clusters, 12288 bytes, but the hole after the first run can't be real.
  // What came before it is kept: two clusters, 8192 bytes.
  EXPECT_EQ(fs::file_size(fs::path(Destination()) / "huge.bin"), 2u * kClusterBytes);
}

TEST(DamagedFiles, LongListsAreCut) {
  EXPECT_EQ(DamagedFilesText({}), "");
  Strings files;
  for (int i = 0; i < 12; ++i) {
    files.push_back("/d/f" + std::to_string(i));
  }
  // Ten names are listed and the rest counted: f0 to f9 appear, f10 and f11 become "and 2 more".
  // The total at the top still says 12.
  const std::string text = DamagedFilesText(files);
  EXPECT_NE(text.find("12 files"), std::string::npos);
  EXPECT_NE(text.find("/d/f9"), std::string::npos);
  EXPECT_EQ(text.find("/d/f10"), std::string::npos);
  EXPECT_NE(text.find("and 2 more"), std::string::npos);
  EXPECT_EQ(DamagedRecordsText({}), "");
  EXPECT_NE(DamagedRecordsText(files).find("and 2 more"), std::string::npos);
}

// Each fallback name with the name it stands for, made printable (a name on
// the volume may hold a line break), and a long list cut as the others.
TEST(FallbackNames, EachIsListedWithItsOwnName) {
  EXPECT_EQ(FallbackNamesText({}), "");
  std::vector<FallbackName> files{{"/d/File 4.txt", "a/b.txt"}, {"/d/File 5", "two\nlines"}};
  std::string text = FallbackNamesText(files);
  EXPECT_NE(text.find("2 files"), std::string::npos) << text;
  EXPECT_NE(text.find("\n/d/File 4.txt: a/b.txt"), std::string::npos) << text;
  // The line break inside the name must not reach the text, or one file would look like two lines
  // of the list.
  EXPECT_EQ(text.find("two\nlines"), std::string::npos) << text;
  // Adds "File 10" to "File 19", which makes twelve. The ten that are listed are the first two and
  // "File 10" to "File 17", so "File 18" is the first one left out.
  for (int i = 0; i < 10; ++i) {
    files.push_back({"/d/File " + std::to_string(10 + i), "x"});
  }
  text = FallbackNamesText(files);
  EXPECT_NE(text.find("12 files"), std::string::npos);
  EXPECT_EQ(text.find("/d/File 18"), std::string::npos);
  EXPECT_NE(text.find("and 2 more"), std::string::npos);
}

// ---- Restore folder ------------------------------------------------------

TEST_F(ResultsCommandsTest, RestoreFolderTakesTheShownFolderAndWhatLiesBelow) {
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("a")));
  Catalogue("C:\\Docs\\Old\\", "b.txt", Entry(Named("b")));
  // Begins like the shown folder but is a sibling of it. It would be restored too if the match did
  // not end at the backslash.
  Catalogue("C:\\Documents\\", "c.txt", Entry(Named("c")));
  session_.Tree.AddFolderPath("C:\\Docs\\Old\\", "C:", {});
  session_.Tree.AddFolderPath("C:\\Documents\\", "C:", {});
  Show("C:\\Docs\\");
  commands_.FolderItemClick();
  EXPECT_EQ(Tree(Destination()), (Strings{"Docs/", "Docs/Old/", "Docs/Old/b.txt", "Docs/a.txt"}));
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 2"}));
  // Restore folder keeps the destination with a slash at the end, whereas Restore keeps it as the
  // dialog gave it. Code that compares or extends TargetDir() has to allow for both.
  EXPECT_EQ(commands_.TargetDir(), Destination() + "/");
  EXPECT_EQ(window_.opened_folders, (Strings{Destination() + "/"}));
}

// The tree has nodes but none was chosen, so there is no current section. The command still runs
// its whole course, asks for a folder, restores nothing, says 0 and opens the folder.
TEST_F(ResultsCommandsTest, RestoreFolderBeforeAnyFolderWasShownRestoresNothing) {
  Catalogue("C:\\Docs\\", "a.txt", Entry(Named("a")));
  session_.Tree.AddFolderPath("C:\\Docs\\", "C:", {});
  commands_.FolderItemClick();
  EXPECT_TRUE(fs::is_empty(Destination()));
  EXPECT_EQ(window_.messages, (Strings{"Files restored: 0"}));
  EXPECT_EQ(window_.opened_folders.size(), 1u);
}

// An empty tree is noticed before the dialog, unlike a tree in which no folder has been shown.
TEST_F(ResultsCommandsTest, RestoreFolderOnAnEmptyTreeDoesNothing) {
  commands_.FolderItemClick();
  EXPECT_EQ(window_.folder_dialogs, 0);
  EXPECT_TRUE(window_.messages.empty());
}

// ---- Preview -------------------------------------------------------------

TEST_F(ResultsCommandsTest, PreviewCopiesTheFileAndChoosesTheViewer) {
  Catalogue("C:\\P\\", "Report.txt", Entry(Named("report"), 6));
  Catalogue("C:\\P\\", "data.xyz", Entry(Named("data"), 4));
  Catalogue("C:\\P\\", "README", Entry(Named("readme"), 6));
  Show("C:\\P\\");
  commands_.Button1Click(std::nullopt);  // no row selected: nothing
  EXPECT_TRUE(window_.previews.empty());
  // With Button1Click the row itself is the choice; check marks play no part.
  for (std::size_t row = 0; row < 3; ++row) {
    commands_.Button1Click(row);
  }
  ASSERT_EQ(window_.previews.size(), 3u);
  // The copy gets a fixed name and takes only the extension from the listed file, since the
  // desktop picks the viewer by it. Names from the scanned volume do not reach the temporary
  // folder.
  EXPECT_EQ(window_.previews[0].first, Temp() + "ae02xdc.txt");
  EXPECT_EQ(window_.previews[0].second, PreviewViewer::DefaultOpener);
  EXPECT_EQ(window_.previews[1].first, Temp() + "ae02xdc.xyz");
  EXPECT_EQ(window_.previews[1].second, PreviewViewer::PlainTextViewer);
  EXPECT_EQ(window_.previews[2].first, Temp() + "ae02xdc");
  EXPECT_EQ(window_.previews[2].second, PreviewViewer::DefaultOpener);
  EXPECT_EQ(Contents(Temp() + "ae02xdc.xyz"), "data");
  // Exactly read and write for the owner: recovered data may be private, and other users of the
  // machine could otherwise read it in the temporary folder.
  EXPECT_EQ(fs::status(Temp() + "ae02xdc.xyz").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_FALSE(commands_.ResultsBusy());
}

// A file the desktop would run goes to the plain-text viewer only, whatever
// its extension; without such a viewer the preview says so.
TEST_F(ResultsCommandsTest, PreviewOfAProgramGoesToThePlainTextViewerOnly) {
  Catalogue("C:\\P\\", "setup.exe", Entry(Named("MZ"), 2));
  Catalogue("C:\\P\\", "tool.jar", Entry(Named("PK"), 2));
  Show("C:\\P\\");
  commands_.Button1Click(0);
  // Cleared between the two clicks, so the first preview opens and the second fails. That is why
  // two previews but one message are expected.
  window_.plain_text_viewer = false;
  commands_.Button1Click(1);
  ASSERT_EQ(window_.previews.size(), 2u);
  EXPECT_EQ(window_.previews[0],
            std::make_pair(Temp() + "ae02xdc.exe", PreviewViewer::PlainTextOnly));
  EXPECT_EQ(window_.previews[1],
            std::make_pair(Temp() + "ae02xdc.jar", PreviewViewer::PlainTextOnly));
  EXPECT_EQ(window_.messages, (Strings{ResultsTexts{}.ProgramNotShown}));
  EXPECT_EQ(fs::status(Temp() + "ae02xdc.exe").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ResultsCommandsTest, PreviewOfSizeZeroOrAnUnusableEntryIsImpossible) {
  Catalogue("C:\\P\\", "empty.txt", Entry(Named("has data"), 0));
  Catalogue("C:\\P\\", "nohash.txt", "5");
  Catalogue("C:\\P\\", "outside.txt", "999999#5#d");  // no such record in the image
  Show("C:\\P\\");
  for (std::size_t row = 0; row < 3; ++row) {
    commands_.Button1Click(row);
  }
  // The size text is judged first. A size of 0 is refused although the record has data. The value
  // "5" has no "#", so its size text is empty and can't be read as a number. The third entry has a
  // good size, but its offset lies outside the image.
  EXPECT_EQ(window_.messages, (Strings{"Viewing impossible!", "'' is not a valid integer value",
                                       "Viewing impossible!"}));
  EXPECT_TRUE(window_.previews.empty());
  EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(ResultsCommandsTest, PreviewOfAFileOf2GiBAndMoreIsWritten) {
  // The size column of a 3 GB file; the record holds a resident stand-in.
  Catalogue("C:\\P\\", "big.iso", Entry(Named("start"), 3000000000));
  Show("C:\\P\\");
  commands_.Button1Click(0);
  // 3000000000 is above 2147483647, the largest 32-bit signed number. Held in 32 bits the size
  // would turn negative, and the preview could be refused.
  ASSERT_EQ(window_.previews.size(), 1u);
  EXPECT_EQ(Contents(Temp() + "ae02xdc.iso"), "start");
}

TEST_F(ResultsCommandsTest, PreviewReplacesTheLastOneAndNeverFollowsALink) {
  Catalogue("C:\\P\\", "a.txt", Entry(Named("first"), 5));
  Catalogue("C:\\P\\", "b.txt", Entry(Named("second"), 6));
  Show("C:\\P\\");
  out_.WriteFile("secret", "keep");
  // The name of the preview copy is known in advance, so a link can lie there before the first
  // preview. Writing through it would overwrite the file it points to; the link must be replaced
  // by a new file.
  fs::create_symlink(out_ / "secret", Temp() + "ae02xdc.txt");
  commands_.Button1Click(0);
  EXPECT_EQ(Contents(out_ / "secret"), "keep");
  EXPECT_FALSE(fs::is_symlink(Temp() + "ae02xdc.txt"));
  EXPECT_EQ(Contents(Temp() + "ae02xdc.txt"), "first");
  commands_.Button1Click(1);
  EXPECT_EQ(Contents(Temp() + "ae02xdc.txt"), "second");
}

TEST_F(ResultsCommandsTest, WithoutATemporaryFolderPreviewDoesNothing) {
  ResultsCommands no_temp(session_, list_, window_, "");
  Catalogue("C:\\P\\", "a.txt", Entry(Named("first"), 5));
  session_.Tree.AddFolderPath("C:\\P\\", "C:", {});
  // Show can't be used here because it works on commands_, so the folder is chosen directly. Node
  // 0 is the drive and node 1 the folder.
  ASSERT_TRUE(no_temp.DListChange(1));
  no_temp.Button1Click(0);
  EXPECT_TRUE(window_.previews.empty());
  EXPECT_TRUE(window_.messages.empty());
}

TEST(PreviewSize, ReadAsA64BitNumber) {
  EXPECT_EQ(ParseSizeText("0"), 0);
  // 2^31, one more than a 32-bit signed number can hold. The largest 64-bit value is still read,
  // while the 20-digit number below overflows and gives no value instead of a wrapped one. Empty
  // text and trailing letters are refused as well.
  EXPECT_EQ(ParseSizeText("2147483648"), 2147483648);
  EXPECT_EQ(ParseSizeText("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseSizeText(""), std::nullopt);
  EXPECT_EQ(ParseSizeText("12a"), std::nullopt);
  EXPECT_EQ(ParseSizeText("99999999999999999999"), std::nullopt);
}

// ---- Closing -------------------------------------------------------------

TEST_F(ResultsCommandsTest, ClosingClearsTheCatalogueAndTheRunList) {
  Catalogue("C:\\R\\", "a.txt", Entry(Named("a")));
  Show("C:\\R\\");
  // An entry is put in by hand so that the check after closing can tell a cleared run list from
  // one that was empty all along.
  session_.CurrentFile.RunList.push_back({});
  // With no restore running the window may close, and the call that allows it also does the
  // clearing. While a restore runs the same call returns false.
  EXPECT_TRUE(commands_.CloseForm());
  EXPECT_TRUE(session_.Catalog.ReadSections().empty());
  EXPECT_TRUE(session_.CurrentFile.RunList.empty());
  EXPECT_EQ(commands_.CurrentSection(), "C:\\R\\");  // kept for the next scan
  EXPECT_EQ(list_.RowCount(), 1u);                   // the list keeps its rows while hidden
}

}  // namespace
}  // namespace kelvara::recovery
