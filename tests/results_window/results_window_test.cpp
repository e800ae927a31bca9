// Form1b through its real widgets (offscreen): the folder tree and the file
// list over a scan's result, the popup menus, Restore with its dialogs
// answered by the test, Preview, and the close rules.

#include "gui/results_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "gui/dialogs.h"
#include "gui/program.h"
#include "platform/qt/registry.h"
#include "shell/settings.h"
#include "tests/fit/pseudo_language.h"
#include "tests/fit/text_fit.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::gui {
namespace {

namespace fs = std::filesystem;
using testing::MemorySource;
using testing::MftImageBuilder;
using testing::MftRecordBuilder;
using testing::TempFolder;

// A program of the test's own (private settings, no block devices) whose
// session holds a scan's result: resident files in a few folders.
class ResultsProgram {
 public:
  // pseudo: the program's language file lengthens every text (the
  // pseudo-language of the fit tests).
  explicit ResultsProgram(int language = 1, bool pseudo = false)
      : registry_(folder_ / "Kelvara.conf") {
    // The file goes under the folder that ProgramDir names below, and it is there before the
    // Program is constructed. Without pseudo no language file is written at all.
    if (pseudo) {
      fs::create_directories(fs::path(folder_ / "program") / "Languages");
      QVERIFY(testing::WritePseudoLanguage(folder_ / "program/Languages/English.lng"));
    }
    const auto key = platform::kProgramKey;
    // The values are stored as 0 in the private settings before the program starts, so it finds
    // them present rather than missing.
    for (const char* name : {"Hint1", "Hint2", "Brisquel", "Lumivex"}) {
      registry_.WriteInteger(platform::RegistryRoot::CurrentUser, key, name, 0);
    }
    registry_.WriteInteger(platform::RegistryRoot::CurrentUser, key, "Language", language);
    // The system and device roots point into the temporary folder and the mount table is an empty
    // file, so the machine the test runs on does not decide which drives the program sees.
    ProgramSeams seams;
    seams.System.SysRoot = folder_ / "sys";
    seams.System.DevRoot = folder_ / "dev";
    seams.System.MountInfo = folder_.WriteFile("mountinfo", "");
    seams.SettingsFile = folder_ / "Kelvara.conf";
    seams.ProgramDir = folder_ / "program";
    seams.DesktopLanguage = "en_US.UTF-8";
    // The copy lets Restart build a second Program over the same settings file and folders.
    seams_ = seams;
    // This comes after the settings are written and before the session is filled: the session
    // lives inside the Program's State, so there is nothing to fill earlier.
    program_ = std::make_unique<Program>(seams);
    // The restore tests need a destination that exists, because a missing folder is refused (see
    // the refused destination test).
    fs::create_directory(Destination());

    engine::ScanSession& session = program_->State.Session;
    // The volume has 16 clusters of 4096 bytes, 65536 in all, and the geometry below must agree:
    // 512 bytes times 8 sectors is 4096 per cluster, and 16 clusters times 8 sectors is 128
    // sectors. The bytes are all zero; the files' contents come from the MFT image instead.
    drives_.Add(std::make_shared<MemorySource>(std::vector<std::uint8_t>(4096 * 16)));
    // The session gets a pointer to this object's table, not a table of its own.
    session.Drives = &drives_;
    session.SelectedDrive = "C:";
    session.Geometry.BytesPerSector = 512;
    session.Geometry.SectorPerCluster = 8;
    session.Geometry.BytesPerCluster = 4096;
    session.Geometry.ClusterCount = 16;
    session.Geometry.SectorCount = 128;
    // Takes the first place in the image, ahead of the records that AddFile appends.
    records_.AddEmpty();

    // The hooks replace the folder dialog and the two ways of opening something, so no desktop
    // program starts during a test. They are plain members of the window, and a test may put its
    // own in afterwards, as the refused destination test does with ChooseFolder.
    ResultsWindow& window = Window();
    // The start folder and the title are ignored and the answer is the same each time. The count
    // lets a test prove that a later restore did not ask again.
    window.Desktop.ChooseFolder = [this](QWidget*, const QString&, const QString&) {
      ++folder_dialogs;
      return std::optional<std::string>(Destination());
    };
    window.Desktop.OpenFolder = [this](const std::string& path) { opened.push_back(path); };
    // The path lands in the same list as opened folders, so an empty list proves that neither was
    // opened. Returning true reports success to the window.
    window.Desktop.OpenPreview = [this](const std::string& path, recovery::PreviewViewer) {
      opened.push_back(path);
      return true;
    };
  }

  // Asked of the current program at each call, so after Restart a test has to call it again
  // instead of using a reference taken before.
  ResultsWindow& Window() { return program_->Form1b(); }
  // The program is started anew on the same settings (the scan's result is
  // gone).
  void Restart() {
    // The old program goes first; otherwise make_unique would build the new one while the old one
    // still held the same settings. The new program gets none of the constructor's geometry,
    // drives or Desktop hooks, so after a restart only what the settings bring back is worth
    // checking.
    program_.reset();
    program_ = std::make_unique<Program>(seams_);
  }
  const platform::Registry& Registry() const { return registry_; }
  // The session is reached through the Program, so the files a test adds belong to the program
  // running at that moment.
  engine::ScanSession& Session() { return program_->State.Session; }
  std::string Destination() const { return folder_ / "dest"; }

  // A file of the scan: its record holds the text as resident data. Gives
  // the record's offset in the MFT image.
  std::int64_t AddFile(const std::string& section, const std::string& name, const std::string& text,
                       std::int64_t size = -1) {
    // The record's own name is a fixed f. The name the window lists is the catalog entry's,
    // written further down, so the tests can choose it freely.
    MftRecordBuilder record;
    record.StandardInformation(1).FileName(5, "f").ResidentData(
        std::vector<std::uint8_t>(text.begin(), text.end()));
    record.EndMarker();
    // The size is read before the record is added, which makes it the place where the new record
    // starts.
    const std::int64_t offset = records_.Size();
    records_.Add(record);
    // The whole image is built again after each file, so the session's image and its size match
    // the offsets given out so far and files can be added in any number.
    Session().MFTImage = records_.Build();
    Session().MFTImageSize = records_.Size();
    // A negative size means the length of the text. A given size changes the catalog entry alone:
    // b.jpg can be listed with 2000000 bytes while its record holds the two bytes bb.
    const std::int64_t shown = size < 0 ? static_cast<std::int64_t>(text.size()) : size;
    // The entry is offset, size and time joined by #. For the text beta the part after the offset
    // reads #4#14.12.2026 10:15:00.
    Session().Catalog.WriteString(
        section, name,
        std::to_string(offset) + "#" + std::to_string(shown) + "#14.12.2026 10:15:00");
    // This runs for each file, also when the folder was added before; the tests count on one node
    // per folder whatever the number of its files.
    Session().Tree.AddFolderPath(section, "C:", {});
    return offset;
  }

  // A file with its state, as a scan that decided the states leaves it.
  // Gives the record's offset.
  std::int64_t AddFileInState(const std::string& section, const std::string& name,
                              engine::FileCondition condition) {
    // The name also serves as the file's content, since the tests of states do not look at the
    // data.
    const std::int64_t offset = AddFile(section, name, name);
    // The states are set up at the first file and kept for the later ones. Plain AddFile leaves
    // them untouched, and that is how a test gets a scan whose states were not decided.
    if (!Session().States.Decided()) {
      Session().States.Reset(static_cast<std::int64_t>(MftRecordBuilder::kRecordSize));
    }
    // States are keyed by the record's byte offset in the image, the same number the catalog entry
    // carries. The returned offset lets a test set more about the file, such as its life.
    Session().States.Set(offset, condition);
    return offset;
  }

  // How the questions are answered: Yes, No, or the box closed with Esc.
  enum class Reply { Yes, No, Esc };

  // Answers every modal box as it opens: Ok, and Yes or No to questions;
  // records their messages.
  void AnswerBoxes(bool yes) { AnswerBoxes(yes ? Reply::Yes : Reply::No); }
  // Call this before the action that opens a box, because a modal box does not return to the test
  // until it is answered. The timer of interval 0 also fires inside the box's own event loop, and
  // that is where Answer finds it. One call per program is enough: each call connects Answer once
  // more.
  void AnswerBoxes(Reply answer) {
    answer_ = answer;
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start();
  }

  // Filled in the order the boxes were answered. Questions start with "? ", which Questions()
  // relies on to count them.
  QStringList messages;
  QStringList titles;  // of the boxes answered
  // Folders opened after a restore and files opened for a preview, in one list.
  std::vector<std::string> opened;
  int folder_dialogs = 0;

 private:
  // Runs at each timeout. With no modal widget the pointer is null, both casts give null and
  // nothing happens, so the timer can keep running between boxes.
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = dynamic_cast<InformationBox*>(modal); box != nullptr && box->isVisible()) {
      // The text and the title are read before the click that ends the box.
      messages << box->InfoLabel->text();
      titles << box->windowTitle();
      QTest::mouseClick(box->Button1, Qt::LeftButton);
    } else if (auto* question = dynamic_cast<ConfirmationBox*>(modal);
               question != nullptr && question->isVisible()) {
      // A question adds a message but no title, so the two lists can differ in length.
      messages << "? " + question->InfoLabel->text();
      if (answer_ == Reply::Esc) {
        // The key goes to the box itself and not to a button, so neither Yes nor No is pressed.
        QTest::keyClick(question, Qt::Key_Escape);
      } else {
        // In a question Button1 stands for Yes and Button2 for No.
        QTest::mouseClick(answer_ == Reply::Yes ? question->Button1 : question->Button2,
                          Qt::LeftButton);
      }
    }
  }

  // Declared first because registry_ opens a file inside it during construction. For the same
  // reason it is destroyed last, after the program that uses its files.
  TempFolder folder_;
  platform::Registry registry_;
  ProgramSeams seams_;
  std::unique_ptr<Program> program_;
  platform::DriveTable drives_;
  MftImageBuilder records_;
  QTimer timer_;
  Reply answer_ = Reply::No;
};

// Opens the window modelessly (the scan opens it modally) and selects the
// first folder below the drive.
constexpr engine::FileCondition kIntact{engine::FileState::Intact, 0};
// The number is the overwritten share in percent; the list's tooltip shows it as "partly
// overwritten 40%".
constexpr engine::FileCondition kPartly{engine::FileState::PartlyOverwritten, 40};
constexpr engine::FileCondition kOverwritten{engine::FileState::Overwritten, 0};

// The questions among the boxes answered.
int Questions(const QStringList& messages) {
  // Relies on the "? " that Answer puts before a question's text; information boxes do not count.
  return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                        [](const QString& m) { return m.startsWith("? "); }));
}

void ShowAndSelect(ResultsWindow& window) {
  // The window is exposed before the folder is chosen, so sizes and visibility are real when the
  // test goes on.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.DList->setCurrentIndex(window.FolderModel->index(0, 0, window.FolderModel->index(0, 0)));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. Each test builds its own ResultsProgram, so settings, session
// and window are not shared. What tests do share is the application, including its font, which a
// test has to put back if it changes it.
class ResultsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsTextsAndSmallLabels() {
    // Language 3 is taken because its buttons use the 8 point font checked further down; the
    // program with language 1 at the end is the counterexample.
    ResultsProgram program(3);
    ResultsWindow& window = program.Window();
    // At the design's size the lists lie where the design put them.
    window.show();
    // Positions mean something after the layout has run, so the window has to be on the screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(720, 550));
    // The position is mapped to the window because a control's own geometry is relative to its
    // parent, which need not be the window.
    const auto place = [&window](QWidget* control) {
      return QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
    };
    // The tree ends at 12 + 240 = 252 and the list starts at 256, which leaves 4 pixels between
    // them.
    QCOMPARE(place(window.DList), QRect(12, 48, 240, 436));
    QCOMPARE(place(window.FList), QRect(256, 48, 449, 436));
    QCOMPARE(place(window.Button1), QRect(360, 502, 112, 30));
    QCOMPARE(place(window.Button3), QRect(592, 502, 112, 30));
    // The note starts where the design put it and takes the margin below
    // when its text needs a third line.
    QCOMPARE(place(window.HintLabel).topLeft(), QPoint(12, 512));
    QCOMPARE(window.HintLabel->width(), 330);
    // The bar ends at 490 + 14 = 504, above the note that starts at 512.
    QCOMPARE(window.ProgressBar->geometry(), QRect(12, 490, 240, 14));
    QCOMPARE(window.FList->columnWidth(0), 200);
    QCOMPARE(window.FList->columnWidth(1), 100);
    QCOMPARE(window.FList->columnWidth(2), 120);
    QVERIFY(window.FList->showGrid());
    QCOMPARE(window.DList->indentation(), 19);
    QCOMPARE(window.FileModel->headerData(0, Qt::Horizontal).toString(), QString("File"));
    QCOMPARE(window.CheckAllItem->text(), QString("Check on"));
    QCOMPARE(window.UnCheckAllItem->text(), QString("Check off"));
    QCOMPARE(window.FolderItem->text(), QString("Restore folder"));
    QCOMPARE(window.Button1->text(), QString("Preview"));
    QCOMPARE(window.Button2->text(), QString("Restore"));
    QCOMPARE(window.Button3->text(), QString("Close"));
    QCOMPARE(window.Button2->font().pointSize(), 8);
    // A second program with its own settings, so both languages exist side by side in one test.
    ResultsProgram english(1);
    QVERIFY(english.Window().Button2->font().pointSize() != 8);
  }

  void theListsGrowWithTheWindowWhichRemembersItsSize() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    QCOMPARE(window.windowTitle(), QString("Kelvara results"));
    QCOMPARE(QApplication::focusWidget(), window.FList);  // after a scan: the files
    // Kept as the base for the differences below, so the test does not repeat the design's sizes.
    const QSize list = window.FList->size();
    // The offscreen screen is 800 x 600.
    window.resize(780, 580);
    // The window grows from 720 to 780, and all 60 pixels go to the file list. The comparison is
    // retried because the layout follows the resize through the event loop.
    QTRY_COMPARE(window.FList->width(), list.width() + 60);
    // The height grows from 550 to 580, by 30.
    QCOMPARE(window.FList->height(), list.height() + 30);
    QCOMPARE(window.DList->width(), 240);  // the tree keeps its width
    // The buttons keep their distance from the lower right corner: 780 - 128 = 652 here, as 720 -
    // 128 = 592 at the design's size, and 580 - 48 = 532 in place of 502.
    QCOMPARE(window.Button3->geometry(), QRect(780 - 128, 580 - 48, 112, 30));
    QCOMPARE(window.HintLabel->y(), 580 - 38);
    // Changed before the window closes and looked for after the restart; 333 differs from the 200
    // of the design, so a default cannot pass for it.
    window.FList->setColumnWidth(0, 333);
    // Sent to the list, which has the focus, to show that the list lets the key through to the
    // window.
    QTest::keyClick(window.FList, Qt::Key_Escape);  // Esc closes
    QVERIFY(window.isHidden());

    program.Restart();
    QCOMPARE(program.Window().size(), QSize(780, 580));
    QCOMPARE(program.Window().FList->columnWidth(0), 333);
    // A size no screen has (a damaged or foreign value) is brought within
    // the screen.
    shell::ResultsPlacement huge = shell::ReadResultsPlacement(program.Registry());
    // The stored placement is read first and two fields are changed, so the rest of it stays as
    // the window saved it.
    huge.Width = 5000;
    huge.Height = 4000;
    shell::WriteResultsPlacement(program.Registry(), huge);
    program.Restart();
    // The available area is the limit. The test asks for no more than that, and leaves the exact
    // size to the window.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY(program.Window().width() <= screen.width());
    QVERIFY(program.Window().height() <= screen.height());
  }

  void escEmptiesASearchBeforeItCloses() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    // The shortcut is sent to the window, not to the field, and has to move the focus there by
    // itself.
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), window.SearchField);
    QTest::keyClicks(window.SearchField, "zz");
    // With text in the field Esc clears it and the window stays. The second Esc finds the field
    // empty and closes the window.
    QTest::keyClick(window.SearchField, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    QVERIFY(window.SearchField->text().isEmpty());
    QTest::keyClick(window.SearchField, Qt::Key_Escape);
    QVERIFY(window.isHidden());
  }

  void nothingIsCutAtALargeFontOrInALongerLanguage_data() {
    // The rows try each cause of longer texts alone and then both together, since a layout can
    // bear one and fail with the two.
    QTest::addColumn<bool>("large_font");
    QTest::addColumn<bool>("pseudo");
    QTest::newRow("18 pt") << true << false;
    QTest::newRow("pseudo-language") << false << true;
    QTest::newRow("18 pt, pseudo-language") << true << true;
  }
  void nothingIsCutAtALargeFontOrInALongerLanguage() {
    QFETCH(bool, large_font);
    QFETCH(bool, pseudo);
    // The font belongs to the whole application, so it is kept here and put back at the end; other
    // tests compare exact pixel positions.
    const QFont desktop = QApplication::font();
    if (large_font) {
      QFont font = desktop;
      font.setPointSize(18);
      QApplication::setFont(font);
    }
    {
      // The inner block ends the program and its window before the desktop's font is put back. The
      // window is built after the font is set, so it is laid out with that font from the start.
      ResultsProgram program(1, pseudo);
      // A long name and a damaged state give the list, the icon and the note more to show than a
      // short intact file would.
      program.AddFileInState("C:\\Docs\\", "a report with a long name.txt", kPartly);
      program.AddFileInState("C:\\Docs\\", "b.txt", kIntact);
      ResultsWindow& window = program.Window();
      ShowAndSelect(window);
      // Collects the problems of the window and both menus before it fails, so one run names them
      // all. The text passed in tells which state of the window was measured.
      const auto check = [&window](const char* where) {
        QStringList problems = testing::FitProblems(window);
        problems += testing::SizeProblems(window, testing::kSmallScreenArea);
        problems += testing::MenuProblems(*window.FListPopupMenu, testing::kSmallScreenArea);
        problems += testing::MenuProblems(*window.DListPopupMenu, testing::kSmallScreenArea);
        QVERIFY2(problems.isEmpty(), qPrintable(QString(where) + ":\n" + problems.join('\n')));
      };
      check("a folder shown");
      // A search with the filter row and the preview pane shown.
      window.SearchField->setText("a");
      window.FilterButton->click();
      window.PaneButton->click();
      window.FList->selectRow(0);
      // The pane fills after the selection, not during it. Waiting for the text means the check
      // measures a filled pane.
      QTRY_COMPARE(window.Pane->Kind(), PreviewKind::Text);
      QVERIFY(window.FileModel->IsFlat());
      check("a search, its filters and the preview pane");
    }
    QApplication::setFont(desktop);
  }

  void thePreviewPaneShowsTheSelectedFileFromTheVolume() {
    ResultsProgram program;
    // The tags must come back as plain characters; a pane that took the text for rich text would
    // show "alpha bold".
    program.AddFile("C:\\Docs\\", "a.txt", "alpha <b>bold</b>");
    program.AddFile("C:\\Docs\\", "b.txt", "beta");
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    QVERIFY(window.Pane->isHidden());
    window.PaneButton->click();
    QVERIFY(window.Pane->isVisible());
    QCOMPARE(window.Pane->Kind(), PreviewKind::Empty);  // nothing selected yet
    window.FList->selectRow(0);
    QTRY_COMPARE(window.Pane->Kind(), PreviewKind::Text);
    QCOMPARE(window.Pane->ShownText(), QString("alpha <b>bold</b>"));
    window.FList->selectRow(1);
    // Waits for the text and not for the kind, because the kind is Text already from the first
    // file and would pass at once.
    QTRY_COMPARE(window.Pane->ShownText(), QString("beta"));
    window.PaneButton->click();
    QVERIFY(window.Pane->isHidden());
  }

  void selectingAFolderListsItsFilesAndCheckOnChecksAll() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    program.AddFile("C:\\Docs\\", "b.txt", "beta");
    program.AddFile("C:\\Docs\\Old\\", "c.txt", "gamma");
    ResultsWindow& window = program.Window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.ProgressBar->isHidden());
    QVERIFY(!window.HintLabel->isHidden());
    const QModelIndex root = window.FolderModel->index(0, 0);
    // The tree opens with the drive expanded and the folders below it closed.
    QVERIFY(window.DList->isExpanded(root));  // the first node, one level
    const QModelIndex docs = window.FolderModel->index(0, 0, root);
    QVERIFY(!window.DList->isExpanded(docs));
    // The folder two levels below the drive is chosen first, though its parent was not expanded.
    window.DList->setCurrentIndex(window.FolderModel->index(0, 0, docs));
    QCOMPARE(window.Commands().CurrentSection(), std::string("C:\\Docs\\Old\\"));
    QCOMPARE(window.FileModel->rowCount(), 1);
    window.DList->setCurrentIndex(docs);
    QCOMPARE(window.FileModel->rowCount(), 2);
    // Row 1, column 1 is the size of b.txt; beta has 4 bytes.
    QCOMPARE(window.FileModel->data(window.FileModel->index(1, 1)).toString(), QString("4 bytes"));
    window.CheckAllItem->trigger();
    QCOMPARE(window.FileModel->List().CheckedCount(), std::size_t{2});
    window.UnCheckAllItem->trigger();
    QCOMPARE(window.FileModel->List().CheckedCount(), std::size_t{0});

    QTest::mouseClick(window.Button3, Qt::LeftButton);
    QVERIFY(window.isHidden());
    // Closing empties the session's catalog, while the model keeps the rows it already has. Code
    // that runs after the close cannot look the files up in the catalog any more.
    QVERIFY(program.Session().Catalog.ReadSections().empty());
    QCOMPARE(window.FileModel->rowCount(), 2);  // kept while hidden
  }

  void restoreWithNothingCheckedTakesTheFirstRow() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    program.AddFile("C:\\Docs\\", "b.txt", "beta");
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    // Set up before the click, since the click does not return until the summary box has been
    // answered.
    program.AnswerBoxes(false);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(program.messages, QStringList{"Files restored: 1"});
    // The restore selected the row itself; the test selected and checked nothing.
    QCOMPARE(window.FList->selectionModel()->selectedRows().size(), 1);
    QVERIFY(fs::exists(fs::path(program.Destination()) / "a.txt"));
    QVERIFY(!fs::exists(fs::path(program.Destination()) / "b.txt"));
    // The destination is opened once, after the restore.
    QCOMPARE(program.opened, std::vector<std::string>{program.Destination()});
    QCOMPARE(window.Button2->text(), QString("Restore"));
    QVERIFY(window.ProgressBar->isHidden());
    QVERIFY(!window.HintLabel->isHidden());  // the note comes back after the restore
    QVERIFY(window.DList->isEnabled());

    // Restore folder goes to the same destination without asking.
    window.FolderItem->trigger();
    // Still one dialog: the second restore reuses the folder chosen for the first.
    QCOMPARE(program.folder_dialogs, 1);
    QCOMPARE(program.messages.last(), QString("Files restored: 2"));
    QVERIFY(fs::exists(fs::path(program.Destination()) / "Docs" / "b.txt"));
  }

  void searchFiltersSortAndTheLineOfCheckedFiles() {
    ResultsProgram program;
    // The sizes are chosen for the line of checked files: 2000000 + 10485760 = 12485760 bytes,
    // shown as 12.5 MB. Units are decimal, so 2000000 bytes read as 2.0 MB.
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    program.AddFile("C:\\Docs\\", "b.jpg", "bb", 2000000);
    program.AddFile("C:\\Pics\\", "c.jpg", "ccc", 10485760);
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);  // C:\Docs
    QCOMPARE(window.StatusLabel->text(), QString("0 files, 0 bytes checked"));
    // While one folder is shown each row would repeat the same folder, so the column is hidden
    // until a search mixes folders.
    QVERIFY(window.FList->isColumnHidden(FileListModel::kFolderColumn));
    QCOMPARE(window.FileModel->data(window.FileModel->index(1, 1)).toString(), QString("2.0 MB"));

    // A search goes through every folder and shows each file's folder.
    QTest::keyClicks(window.SearchField, "*.JPG");
    QVERIFY(window.FileModel->IsFlat());
    QCOMPARE(window.FileModel->rowCount(), 2);
    QVERIFY(!window.FList->isColumnHidden(FileListModel::kFolderColumn));
    QCOMPARE(window.CheckAllItem->text(), QString("Check all shown"));
    // Checks the two rows shown, not the files the search left out. That is why a.txt is missing
    // from the destination later.
    window.CheckAllItem->trigger();
    QCOMPARE(window.StatusLabel->text(), QString("2 files, 12.5 MB checked"));

    // Largest first; the header shows the sort.
    window.SortSizeItem->trigger();
    QCOMPARE(window.FileModel->data(window.FileModel->index(0, 0)).toString(), QString("c.jpg"));
    QVERIFY(window.FList->horizontalHeader()->isSortIndicatorShown());
    window.DiskOrderItem->trigger();
    QCOMPARE(window.FileModel->data(window.FileModel->index(0, 0)).toString(), QString("b.jpg"));
    QVERIFY(!window.FList->horizontalHeader()->isSortIndicatorShown());

    // The checked files of two folders are restored side by side.
    program.AnswerBoxes(false);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(program.messages.last(), QString("Files restored: 2"));
    QVERIFY(fs::exists(fs::path(program.Destination()) / "b.jpg"));
    QVERIFY(fs::exists(fs::path(program.Destination()) / "c.jpg"));
    QVERIFY(!fs::exists(fs::path(program.Destination()) / "a.txt"));

    // Nothing matches: the list says so.
    window.SearchField->setText("zz?*<>|");
    QCOMPARE(window.FileModel->rowCount(), 0);
    QVERIFY(window.EmptyLabel->isVisible());
    QCOMPARE(window.EmptyLabel->text(), QString("No file matches the search and filters."));

    // A filter alone searches too; one that excludes everything is as empty.
    window.SearchField->clear();
    window.FilterButton->click();
    QVERIFY(window.Filters->isVisible());
    // The search text is empty here, so the flat list comes from the filter alone.
    window.Filters->KindBox->setCurrentIndex(3);  // audio
    QVERIFY(window.FileModel->IsFlat());
    QCOMPARE(window.FileModel->rowCount(), 0);
    QVERIFY(window.EmptyLabel->isVisible());
    window.Filters->KindBox->setCurrentIndex(1);  // pictures
    // Both pictures pass the kind; the size then leaves c.jpg, as 10485760 is above 5 MB and
    // 2000000 below it.
    window.Filters->SizeFrom->setText("5 MB");
    QCOMPARE(window.FileModel->rowCount(), 1);
    // A size that does not read takes nothing away and is marked.
    window.Filters->SizeFrom->setText("ten");
    QCOMPARE(window.FileModel->rowCount(), 2);
    QVERIFY(!window.Filters->SizeFrom->styleSheet().isEmpty());

    // Showing a folder ends the search and the filters.
    const QModelIndex root = window.FolderModel->index(0, 0);
    // Row 1 below the drive is C:\Pics\. Its one file shows that the list was filled anew and not
    // left from the search.
    window.DList->setCurrentIndex(window.FolderModel->index(1, 0, root));  // C:\Pics
    QVERIFY(!window.FileModel->IsFlat());
    QCOMPARE(window.FileModel->rowCount(), 1);
    QVERIFY(window.SearchField->text().isEmpty());
    QCOMPARE(window.Filters->KindBox->currentIndex(), 0);
    QVERIFY(window.Filters->SizeFrom->text().isEmpty());
    QVERIFY(!window.EmptyLabel->isVisible());
    QCOMPARE(window.CheckAllItem->text(), QString("Check on"));
  }

  void tabbingIntoTheTreeKeepsASearchAndChoosingAFolderEndsIt() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    program.AddFile("C:\\Pics\\", "b.txt", "beta");
    ResultsWindow& window = program.Window();
    window.show();
    // Waits for the window to be active, not just exposed, because keyboard focus depends on it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window.SearchField, ".txt");
    // A text without wildcards matches anywhere in the name, so .txt finds both files.
    QCOMPARE(window.FileModel->rowCount(), 2);
    // The tree takes the focus and moves its current node, showing nothing.
    window.DList->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(window.DList->hasFocus());
    QVERIFY(window.FileModel->IsFlat());
    QCOMPARE(window.SearchField->text(), QString(".txt"));
    // A folder chosen shows its files, also the one chosen before the search.
    const QModelIndex docs = window.FolderModel->index(0, 0, window.FolderModel->index(0, 0));
    window.DList->setCurrentIndex(docs);
    QVERIFY(!window.FileModel->IsFlat());
    QCOMPARE(window.FileModel->rowCount(), 1);
    QTest::keyClicks(window.SearchField, "b");
    QVERIFY(window.FileModel->IsFlat());
    // The same folder as before the search is set again, so ending the search must not depend on
    // the chosen folder being a different one.
    window.DList->setCurrentIndex(docs);
    QVERIFY(!window.FileModel->IsFlat());
    QVERIFY(window.SearchField->text().isEmpty());
  }

  void aRefusedDestinationIsToldAndAskedForAgainAtItsParent() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    ResultsWindow& window = program.Window();
    QStringList starts;
    // Neither this folder nor its parent exists, so the first answer cannot be written to.
    const std::string refused = program.Destination() + "-missing/deeper";
    int asked = 0;
    // The start folder of each dialog is kept. The first answer is the refused folder and later
    // ones the good destination, so the restore can end.
    window.Desktop.ChooseFolder = [&](QWidget*, const QString&, const QString& start) {
      starts << start;
      return std::optional<std::string>(++asked == 1 ? refused : program.Destination());
    };
    ShowAndSelect(window);
    program.AnswerBoxes(false);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(asked, 2);
    QCOMPARE(starts.size(), 2);
    // The second dialog starts at the refused folder's parent, though that is missing too.
    QCOMPARE(starts[1], QString::fromStdString(program.Destination() + "-missing"));
    // One box for the refusal, which names the folder, and one for the summary.
    QCOMPARE(program.messages.size(), 2);
    QVERIFY2(program.messages[0].contains(QString::fromStdString(refused)),
             qPrintable(program.messages[0]));
    QCOMPARE(program.messages[1], QString("Files restored: 1"));
    QVERIFY(fs::exists(fs::path(program.Destination()) / "a.txt"));
    // The refused folder must not be created on the way.
    QVERIFY(!fs::exists(refused));
    QCOMPARE(window.Commands().TargetDir(), program.Destination());
  }

  void restoreFolderShowsItsWholeProgressAndStops() {
    ResultsProgram program;
    // Several files, so that the restore is still running when the timer below gets its turn.
    for (int i = 0; i < 6; ++i) {
      program.AddFile("C:\\S\\", "file " + std::to_string(i), std::string(3000, 'x'));
    }
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    program.AnswerBoxes(true);
    QString running_caption;
    QString figures;
    bool stop_enabled = false;
    bool note_hidden = false;
    // Queued before the restore starts. The restore runs inside trigger() and processes events as
    // it goes, so this lambda runs in the middle of it. It stores what it sees, and the
    // comparisons wait until the restore has returned.
    QTimer::singleShot(0, &window, [&] {
      running_caption = window.Button2->text();
      stop_enabled = window.Button2->isEnabled();
      note_hidden = window.HintLabel->isHidden() && window.ProgressLabel->isVisible();
      figures = window.ProgressLabel->text();
      // During a restore the Restore button is the Stop button. The click asks whether to cancel,
      // and the Yes set up above confirms it.
      QTest::mouseClick(window.Button2, Qt::LeftButton);  // Stop
    });
    window.FolderItem->trigger();
    QCOMPARE(running_caption, QString("Stop"));
    QVERIFY(stop_enabled);
    QVERIFY(note_hidden);
    // The total is known while the restore is still running. The number already done is left open,
    // as it depends on timing.
    QVERIFY2(figures.contains("of 6 files"), qPrintable(figures));
    QCOMPARE(program.messages.first(), QString("? Cancel operation?"));
    // The summary's count is left open for the same reason.
    QVERIFY(program.messages.last().startsWith("The restore was stopped. Files restored: "));
    QCOMPARE(window.Button2->text(), QString("Restore"));
    QVERIFY(!window.HintLabel->isHidden());  // the note comes back
    QVERIFY(window.ProgressLabel->isHidden());
  }

  void closingIsRefusedWhileARestoreRunsAndStopAsks() {
    ResultsProgram program;
    for (int i = 0; i < 5; ++i) {
      program.AddFile("C:\\S\\", std::to_string(i), "data");
    }
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    window.CheckAllItem->trigger();
    // The Yes is for the question that Stop asks, not for one about the files: their states are
    // undecided.
    program.AnswerBoxes(true);
    bool still_open = false;
    // Runs at the restore's first pump, while it is busy.
    QTimer::singleShot(0, &window, [&] {
      // Tried before Stop, while the restore is surely still busy; the result is kept because the
      // window may be closed later on.
      window.close();
      still_open = window.isVisible();
      QTest::mouseClick(window.Button2, Qt::LeftButton);  // Stop
    });
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QVERIFY(still_open);
    QCOMPARE(program.messages.first(), QString("? Cancel operation?"));
    QVERIFY(program.messages.last().startsWith("The restore was stopped. Files restored: "));
    QVERIFY(program.messages.last() != QString("Files restored: 5"));
    // Once the restore has ended the same close() works, so the refusal does not outlast it.
    QVERIFY(!window.Commands().ResultsBusy());
    window.close();
    QVERIFY(window.isHidden());
  }

  void tabMovesBetweenTheListsAndTheFocusComesBackAfterARestore() {
    ResultsProgram program;
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    program.AddFile("C:\\Docs\\", "b.txt", "beta");
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    // Tab moves the focus as it does for a user when the window is the active one.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.DList->setFocus();
    QTest::keyClick(window.DList, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.FList);
    QTest::keyClick(window.FList, Qt::Key_Space);  // checks the current row
    QCOMPARE(window.FileModel->List().CheckedCount(), std::size_t{1});
    QTest::keyClick(window.FList, Qt::Key_Backtab);  // leaves the list, not its cells
    QCOMPARE(QApplication::focusWidget(), window.DList);
    // Puts the focus back on the file list, so the checks after the restore have a known place to
    // return to.
    QTest::keyClick(window.DList, Qt::Key_Tab);

    program.AnswerBoxes(false);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(program.messages, QStringList{"Files restored: 1"});
    QCOMPARE(program.titles, QStringList{"Information"});
    // Asks the window for its focus widget, not the application, so the answer does not depend on
    // which window is active after the box closed.
    QCOMPARE(window.focusWidget(), window.FList);
    window.FolderItem->trigger();
    QCOMPARE(window.focusWidget(), window.FList);
  }

  void eachFilesStateShowsInTheListAndTheTreeMarksItsFolders() {
    ResultsProgram program;
    program.AddFileInState("C:\\Docs\\", "a.txt", kIntact);
    program.AddFileInState("C:\\Docs\\", "b.txt", kPartly);
    program.AddFileInState("C:\\Docs\\Old\\", "c.txt", kOverwritten);
    // An empty condition is the unknown state; it is neither damaged nor intact.
    program.AddFileInState("C:\\Docs\\Old\\", "d.txt", {});  // unknown
    program.AddFileInState("C:\\Other\\", "e.txt", kIntact);
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    // The two are b.txt and c.txt. d.txt is among the 5 found but not among the damaged, since its
    // state is unknown.
    QCOMPARE(window.HintLabel->text(),
             QString("Note: 2 of the 5 files found are partly or wholly overwritten and cannot "
                     "come back whole."));

    // The list: the three columns as designed and the folder column, the
    // state as each row's tooltip and a mark over a damaged file's icon.
    FileListModel& files = *window.FileModel;
    QCOMPARE(files.columnCount(), 4);
    QCOMPARE(window.FList->columnWidth(2), 120);
    QCOMPARE(files.rowCount(), 2);
    QCOMPARE(files.data(files.index(0, 0), Qt::ToolTipRole).toString(), QString("intact"));
    QCOMPARE(files.data(files.index(1, 2), Qt::ToolTipRole).toString(),
             QString("partly overwritten 40%"));
    // Icons cannot be compared directly, so both are drawn at 16 pixels and their images compared.
    const auto icon_image = [&files](int row) {
      return files.data(files.index(row, 0), Qt::DecorationRole)
          .value<QIcon>()
          .pixmap(16)
          .toImage();
    };
    QVERIFY(icon_image(0) != icon_image(1));

    // The tree: a folder is marked for its own damaged files and for those below.
    FolderTreeModel& tree = *window.FolderModel;
    const QModelIndex root = tree.index(0, 0);
    const QModelIndex docs = tree.index(0, 0, root);
    const QModelIndex old = tree.index(0, 0, docs);
    const QModelIndex other = tree.index(1, 0, root);
    QCOMPARE(tree.data(docs).toString(), QString("Docs"));
    // b.txt lies in Docs itself and c.txt in Old below it, so each line counts 1.
    QCOMPARE(tree.data(docs, Qt::ToolTipRole).toString(),
             QString("Partly or wholly overwritten files here: 1\nIn folders below: 1"));
    QCOMPARE(tree.data(old, Qt::ToolTipRole).toString(),
             QString("Partly or wholly overwritten files here: 1"));
    // The drive has no files of its own, so the line for files here is left out and 2 adds up both
    // levels below.
    QCOMPARE(tree.data(root, Qt::ToolTipRole).toString(), QString("In folders below: 2"));
    // A folder with nothing damaged gives no tooltip at all, not one that says 0.
    QVERIFY(!tree.data(other, Qt::ToolTipRole).isValid());
    const auto folder_image = [&tree](const QModelIndex& node) {
      return tree.data(node, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    // Three pictures must differ from each other: a plain folder, one with damaged files of its
    // own, and one with damaged files further down.
    QVERIFY(folder_image(docs) != folder_image(other));
    QVERIFY(folder_image(root) != folder_image(other));  // the ring for folders below
    QVERIFY(folder_image(root) != folder_image(docs));

    window.DList->setCurrentIndex(old);
    QCOMPARE(files.data(files.index(0, 0), Qt::ToolTipRole).toString(), QString("overwritten"));
    QCOMPARE(files.data(files.index(1, 0), Qt::ToolTipRole).toString(), QString("unknown"));
  }

  void withoutDecidedStatesNothingExtraShows() {
    ResultsProgram program;
    // Plain AddFile sets no state, so the states stay undecided.
    program.AddFile("C:\\Docs\\", "a.txt", "alpha");
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    QCOMPARE(window.HintLabel->text(),
             QString("Note: some deleted files may be damaged. Their undeleting is impossible."));
    QVERIFY(!window.FileModel->data(window.FileModel->index(0, 0), Qt::ToolTipRole).isValid());
    const QModelIndex docs = window.FolderModel->index(0, 0, window.FolderModel->index(0, 0));
    QVERIFY(!window.FolderModel->data(docs, Qt::ToolTipRole).isValid());

    // No damaged file chosen: no question, the summary as designed.
    program.AnswerBoxes(true);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    // The list is compared whole: one box, and its text has no line about overwritten files.
    QCOMPARE(program.messages, QStringList{"Files restored: 1"});
  }

  void theNoteSaysWhatIsKnownOfTheFiles() {
    ResultsProgram all_intact;
    all_intact.AddFileInState("C:\\Docs\\", "a.txt", kIntact);
    all_intact.AddFileInState("C:\\Docs\\", "b.txt", kIntact);
    ShowAndSelect(all_intact.Window());
    QCOMPARE(all_intact.Window().HintLabel->text(),
             QString("Note: none of the 2 files found is overwritten by the files on the volume "
                     "today."));

    // Files of unknown state: nothing is claimed of them; the reason is told.
    ResultsProgram unreadable;
    unreadable.AddFileInState("C:\\Docs\\", "a.txt", kIntact);
    // One unknown file is enough for the general note to return, though the other file is intact.
    unreadable.AddFileInState("C:\\Docs\\", "b.txt", {});
    // Set before the window is shown. The note's text stays general and the reason goes into its
    // tooltip.
    unreadable.Session().States.UnknownReason = "the volume's $Bitmap could not be read";
    ShowAndSelect(unreadable.Window());
    QCOMPARE(unreadable.Window().HintLabel->text(),
             QString("Note: some deleted files may be damaged. Their undeleting is impossible."));
    QCOMPARE(unreadable.Window().HintLabel->toolTip(),
             QString("the volume's $Bitmap could not be read"));
  }

  void restoreAsksOnceBeforeDamagedFiles_data() {
    // The answer travels as a number and is cast back to Reply in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("folder");  // Restore folder instead of Restore
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("intact_only");
    using Reply = ResultsProgram::Reply;
    // Yes restores everything, No restores the intact file alone, and Esc restores nothing. Both
    // ways of restoring must follow the same rule.
    QTest::newRow("restore, yes") << int(Reply::Yes) << false << true << false;
    QTest::newRow("restore, no") << int(Reply::No) << false << true << true;
    QTest::newRow("restore, esc") << int(Reply::Esc) << false << false << false;
    QTest::newRow("folder, yes") << int(Reply::Yes) << true << true << false;
    QTest::newRow("folder, no") << int(Reply::No) << true << true << true;
    QTest::newRow("folder, esc") << int(Reply::Esc) << true << false << false;
  }

  void restoreAsksOnceBeforeDamagedFiles() {
    QFETCH(int, answer);
    QFETCH(bool, folder);
    QFETCH(bool, restored);
    QFETCH(bool, intact_only);
    ResultsProgram program;
    program.AddFileInState("C:\\Docs\\", "a.txt", kIntact);
    program.AddFileInState("C:\\Docs\\", "b.txt", kPartly);
    program.AddFileInState("C:\\Docs\\", "c.txt", kOverwritten);
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    program.AnswerBoxes(static_cast<ResultsProgram::Reply>(answer));
    if (folder) {
      window.FolderItem->trigger();
    } else {
      window.CheckAllItem->trigger();
      QTest::mouseClick(window.Button2, Qt::LeftButton);
    }
    // Two damaged files are chosen, yet there is one question for both.
    QCOMPARE(Questions(program.messages), 1);
    QCOMPARE(program.messages.first(),
             QString("? 2 of the chosen files are partly or wholly overwritten. Restore them "
                     "too? (No: only the intact ones. Esc: none.)"));
    // a.txt is the intact file, so it must be there after Yes and after No; its absence after Esc
    // proves that nothing was restored.
    const fs::path written = folder ? fs::path(program.Destination()) / "Docs" / "a.txt"
                                    : fs::path(program.Destination()) / "a.txt";
    QCOMPARE(fs::exists(written), restored);
    QCOMPARE(program.opened.size(), std::size_t{restored ? 1u : 0u});
    // The question and the summary, or after Esc the question alone.
    QCOMPARE(program.messages.size(), restored ? 2 : 1);
    if (restored) {
      QCOMPARE(window.Commands().LastRestoreOptions().IntactOnly, intact_only);
      QVERIFY(program.messages.last().startsWith("Files restored: "));
      // Yes writes the two damaged files and counts them; No leaves them out.
      QVERIFY(program.messages.last().contains(intact_only
                                                   ? "\nOf them partly or wholly overwritten: 0"
                                                   : "\nOf them partly or wholly overwritten: 2"));
      const fs::path folder_written = written.parent_path();
      QCOMPARE(fs::exists(folder_written / "b.txt"), !intact_only);
      QCOMPARE(fs::exists(folder_written / "c.txt"), !intact_only);
    }
    // Checked after each answer: Esc too has to leave the window idle, with the tree enabled and
    // the button's text back.
    QVERIFY(!window.Commands().ResultsBusy());
    QVERIFY(window.DList->isEnabled());
    QCOMPARE(window.Button2->text(), QString("Restore"));
  }

  void restoreOfIntactRowsAsksNothing() {
    ResultsProgram program;
    program.AddFileInState("C:\\Docs\\", "a.txt", kIntact);
    program.AddFileInState("C:\\Docs\\", "b.txt", kOverwritten);
    program.AddFileInState("C:\\Elsewhere\\", "c.txt", kIntact);
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    // Esc would stop the restore, so if a question did appear the missing file would give it away
    // as well.
    program.AnswerBoxes(ResultsProgram::Reply::Esc);
    // Checks a.txt alone. The overwritten b.txt is in the same folder but not chosen, so it must
    // not bring up the question.
    window.FileModel->setData(window.FileModel->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(Questions(program.messages), 0);
    QVERIFY(fs::exists(fs::path(program.Destination()) / "a.txt"));
    QVERIFY(!window.Commands().LastRestoreOptions().IntactOnly);

    // Restore folder on a folder whose files are all intact.
    window.DList->setCurrentIndex(window.FolderModel->index(1, 0, window.FolderModel->index(0, 0)));
    window.FolderItem->trigger();
    QCOMPARE(Questions(program.messages), 0);
    QVERIFY(fs::exists(fs::path(program.Destination()) / "Elsewhere" / "c.txt"));
  }

  // Deleted files of a volume that was not formatted are marked (italics,
  // the word in the tooltip), the filter row's life box lists them alone,
  // and "Deleted files only" restores just them; on a formatted volume the
  // files written after the format are marked and left out of a restore
  // unless asked for.
  void deletedAndNewFilesAreMarkedFilteredAndRestoredAsChosen() {
    ResultsProgram program;
    engine::FileStates& states = program.Session().States;
    const std::int64_t gone = program.AddFileInState("C:\\Docs\\", "gone.txt", kIntact);
    const std::int64_t live = program.AddFileInState("C:\\Docs\\", "live.txt", kIntact);
    // Life is kept apart from the condition: both files are intact and differ just in being
    // deleted or not.
    states.SetLife(gone, engine::FileLife::Deleted);
    states.SetLife(live, engine::FileLife::Live);
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    FileListModel& model = *window.FileModel;
    QCOMPARE(model.rowCount(), 2);
    // Row 0 is gone.txt. The other row gives no font at all, so the list's own font applies.
    QVERIFY(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().italic());
    QVERIFY(model.data(model.index(0, 0), Qt::ToolTipRole).toString().contains("deleted"));
    QVERIFY(!model.data(model.index(1, 0), Qt::FontRole).isValid());
    QVERIFY(!model.data(model.index(1, 0), Qt::ToolTipRole).toString().contains("deleted"));

    window.Filters->DeletedBox->setCurrentIndex(1);  // deleted only
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("gone.txt"));
    window.Filters->DeletedBox->setCurrentIndex(2);  // live only
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("live.txt"));
    // Returns the filter row to no filter before the restore.
    window.Filters->ClearAll();

    // Restore folder with "Deleted files only" checked in the list's menu.
    program.AnswerBoxes(true);
    QVERIFY(window.FListPopupMenu->actions().contains(window.DeletedOnlyItem));
    // The item is a switch and not a command; it takes effect at the next restore.
    window.DeletedOnlyItem->setChecked(true);
    window.FolderItem->trigger();
    QVERIFY(window.Commands().LastRestoreOptions().DeletedOnly);
    const fs::path docs = fs::path(program.Destination()) / "Docs";
    QVERIFY(fs::exists(docs / "gone.txt"));
    QVERIFY(!fs::exists(docs / "live.txt"));
    window.DeletedOnlyItem->setChecked(false);

    // Formatted: every old file is deleted, unmarked; a new one is marked
    // and written only with "files written after the format too".
    states.Formatted = true;
    states.SetLife(live, engine::FileLife::New);
    window.Filters->DeletedBox->setCurrentIndex(3);  // written after the format only
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(model.data(model.index(0, 0), Qt::ToolTipRole)
                .toString()
                .contains("written after the format"));
    // On a formatted volume this still finds gone.txt, but without italics: the mark would be on
    // each old file and tell nothing.
    window.Filters->DeletedBox->setCurrentIndex(1);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.data(model.index(0, 0), Qt::FontRole).isValid());
    window.Filters->ClearAll();
    // Removes what the first restore wrote, so the checks below see this restore's files and not
    // old ones.
    fs::remove_all(docs);
    window.FolderItem->trigger();
    QVERIFY(fs::exists(docs / "gone.txt"));
    QVERIFY(!fs::exists(docs / "live.txt"));
    // Files left out are counted in the summary, so their absence is not silent.
    QVERIFY(program.messages.join('\n').contains("Files written after the format left out: 1"));
    window.IncludeNewItem->setChecked(true);
    // Cleared again so that live.txt can come from this restore alone.
    fs::remove_all(docs);
    window.FolderItem->trigger();
    QVERIFY(fs::exists(docs / "live.txt"));
  }

  void previewOfASizeZeroRowIsImpossible() {
    ResultsProgram program;
    // The record holds data but the catalog lists 0 bytes, and the listed size is what decides.
    program.AddFile("C:\\P\\", "empty.txt", "has data", 0);
    ResultsWindow& window = program.Window();
    ShowAndSelect(window);
    program.AnswerBoxes(false);
    QTest::mouseClick(window.Button1, Qt::LeftButton);  // no row selected: nothing
    QVERIFY(program.messages.isEmpty());
    window.FList->selectRow(0);
    // With a row selected the refusal is told in a box, unlike the click without a selection,
    // which passes in silence.
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QCOMPARE(program.messages, QStringList{"Viewing impossible!"});
    QVERIFY(program.opened.empty());
  }
};

}  // namespace kelvara::gui

int main(int argc, char** argv) {
  // The 0 keeps a value that is already set, so the platform can still be chosen from outside. It
  // has to be set before the application object, which loads the platform plugin.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Also before the application object, because that is what creates the screen.
  kelvara::testing::UseSmallOffscreenScreen();
  QApplication application(argc, argv);
  kelvara::gui::ResultsWindowTest test;
  // Qt Test returns the number of failed tests, so 0 means that all passed.
  return QTest::qExec(&test, argc, argv);
}
#include "results_window_test.moc"
