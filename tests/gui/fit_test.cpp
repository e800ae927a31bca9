// Every window and dialog shows its texts whole at a large desktop font and in
// a longer language: nothing cut, nothing overlapping, every window within a
// small laptop's screen; and at the default font in English every window
// keeps its designed size.

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <memory>

#include "demo/demo_image.h"
#include "gui/about_window.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/promotion_window.h"
#include "shell/language_pack.h"
#include "shell/texts.h"
#include "tests/fit/pseudo_language.h"
#include "tests/fit/text_fit.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

using gui::SkinnedWindow;

// The desktop font at a size of the test's, for the test's length.
class DesktopFontSize {
 public:
  // The current font is saved before anything changes. A size of 0 leaves the font alone, which
  // the rows for the pseudo-language at the normal size rely on.
  explicit DesktopFontSize(qreal points) : before_(QApplication::font()) {
    if (points > 0) {
      QFont font = before_;
      font.setPointSizeF(points);
      QApplication::setFont(font);
    }
  }
  // The tests declare this object before the program or window, so it is destroyed after them and
  // the old font returns once they are gone.
  ~DesktopFontSize() { QApplication::setFont(before_); }
  // A copy would put the old font back a second time, at the end of its own scope.
  DesktopFontSize(const DesktopFontSize&) = delete;
  DesktopFontSize& operator=(const DesktopFontSize&) = delete;

 private:
  QFont before_;
};

// A long message: the results of a restore that names several files.
QString LongMessage(const gui::Program& program) {
  // The hint text comes first and six paths follow, so the message has at least seven lines and
  // tests height as well as width.
  QStringList lines;
  lines << QString::fromStdString(program.State.Language.Text(shell::TextId::DriveHint2));
  for (int i = 0; i < 6; ++i) {
    lines << QStringLiteral("/Documents/Folder %1/a file with a long name.txt").arg(i);
  }
  return lines.join('\n');
}

// Everything the checker finds wrong with a shown window.
QStringList Problems(SkinnedWindow& window) {
  window.show();
  // Pending events are handled before measuring, so that the geometry checked is the one the shown
  // window ends up with.
  QApplication::processEvents();
  QStringList problems = FitProblems(window) + SizeProblems(window, kSmallScreenArea);
  // The layout's own verdict is added to the list, so a window that could not fit its texts fails
  // even if the two checkers find nothing.
  if (!window.TextsFitted()) {
    problems << window.objectName() + ": the layout gave up";
  }
  return problems;
}

// A small window of the test's own that the user may resize: a title, a
// list that grows with the window and Ok in the bottom right corner.
class ResizableWindow : public SkinnedWindow {
 public:
  explicit ResizableWindow(const shell::LanguagePack& language)
      : SkinnedWindow(Look(), language, nullptr) {
    using gui::ControlRow;
    // Title and Button1 have a Place of zero width and height, so the design fixes just their
    // position; List is given 276 by 100. The controls are stored through Target, which works
    // because the members' nullptr initializers have already run by the time the constructor's
    // body starts.
    BuildControls({
        {.Name = "Title",
         .Target = &Title,
         .Place = QRect(16, 7, 0, 0),
         .Text = shell::TextId::ButtonsInformation,
         .Style = gui::LabelStyle::Title},
        {.Name = "List",
         .Target = &List,
         .Place = QRect(12, 48, 276, 100),
         .Anchors = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge},
        {.Name = "Button1",
         .Target = &Button1,
         .Place = QRect(170, 156, 0, 0),
         .Text = shell::TextId::ButtonsOk,
         .Anchors = Qt::RightEdge | Qt::BottomEdge},
    });
    // Comes after BuildControls, since the layout needs the controls and their texts to exist.
    FitLayout();
  }

  // Static because it is called for the base class's argument, before this object's own members
  // are initialized.
  static gui::WindowLook Look() {
    gui::WindowLook look;
    look.Client = QSize(300, 200);
    look.CaptionHeight = 40;
    look.Resizable = true;
    return look;
  }

  QLabel* Title = nullptr;
  QPlainTextEdit* List = nullptr;
  gui::ImageButton* Button1 = nullptr;
};

// Both tests that go through the windows take their rows from this list. Form3a and Form3b get
// special handling there, as their text is supplied when they are shown.
const QStringList kWindows = {"Form1a", "Form3a", "Form3b", "Form3c",
                              "Form3d", "Form2a", "Form4a", "Form4b"};

class FitTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryTextShows_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("pseudo");
    // Three rows for each of the eight windows, 24 in all: larger font, longer texts, and the two
    // together. Points of 0.0 keep the desktop font.
    for (const QString& window : kWindows) {
      QTest::newRow(qPrintable(window + ", 18 pt")) << window << 18.0 << false;
      QTest::newRow(qPrintable(window + ", pseudo-language")) << window << 0.0 << true;
      QTest::newRow(qPrintable(window + ", both")) << window << 18.0 << true;
    }
  }
  void EveryTextShows() {
    QFETCH(QString, window);
    QFETCH(qreal, points);
    QFETCH(bool, pseudo);
    // Must precede the program: its windows have to be built and laid out with the larger font
    // already in place.
    const DesktopFontSize font(points);
    GuiProgram program;
    if (pseudo) {
      program.Folder().WriteFile("program/Languages/English.lng", PseudoLanguageFile());
      // The language file was written after the program object was made, so a restart is needed
      // for the windows to take their texts from it.
      program.Restart();
    }
    QStringList problems;
    if (window == "Form3a" || window == "Form3b") {
      // The boxes are laid out for each message as they are shown with it.
      gui::Program& p = program.Get();
      // The casts give both branches the common base type, which the conditional expression needs
      // to yield one reference.
      gui::DialogWindow& box = window == "Form3a" ? static_cast<gui::DialogWindow&>(p.Form3a())
                                                  : static_cast<gui::DialogWindow&>(p.Form3b());
      bool seen = false;
      ScriptedUser user;
      // The check runs while ShowMessage or Ask is still showing the box, and close() then lets
      // that call return. Problems are collected here and verified later, because a failing
      // QVERIFY inside the lambda would leave just the lambda and not the test.
      user.When([&box] { return box.isVisible(); },
                [&box, &problems, &seen] {
                  problems = Problems(box);
                  seen = true;
                  box.close();
                });
      if (window == "Form3a") {
        p.Form3a().ShowMessage(LongMessage(p));
      } else {
        (void)p.Form3b().Ask(LongMessage(p));
      }
      // Without this, a box that was not shown would leave the problem list empty and the test
      // would pass.
      QVERIFY(seen);
    } else {
      AnyWindow shown(program, window);
      problems = Problems(*shown);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
  }
  void AResizableWindowGrowsItsAnchoredControls() {
    const shell::LanguagePack english("");
    ResizableWindow window(english);
    QCOMPARE(window.size(), QSize(300, 200));
    // At the default font the controls need no more than the design, so the minimum is the same
    // 300 by 200 the window opens with.
    QCOMPARE(window.minimumSize(), window.FittedSize());
    QVERIFY(window.maximumSize().width() > 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // These positions at 300 by 200 are the baseline for both the growth below and the return to
    // the smallest size at the end.
    const QRect list = window.List->geometry();
    const QRect ok = window.Button1->geometry();

    window.resize(500, 350);
    QApplication::processEvents();
    QCOMPARE(window.WndImage->geometry(), window.rect());
    // The window gains 500 - 300 = 200 in width and 350 - 200 = 150 in height. List is anchored to
    // all four edges, so its top left stays and its size grows to 476 by 250; Button1 holds to the
    // right and bottom edges, so it moves without growing.
    QCOMPARE(window.List->geometry(), list.adjusted(0, 0, 200, 150));
    QCOMPARE(window.Button1->geometry(), ok.translated(200, 150));
    QCOMPARE(window.Title->pos(), QPoint(16, 7));
    QWidget* grip = window.SizeGrip();
    QVERIFY(grip != nullptr && grip->isVisible());
    QCOMPARE(grip->geometry().bottomRight(), window.rect().bottomRight());
    // The caption strip still moves the window.
    QCOMPARE(window.WMNCHitTest(QPoint(450, 39)), SkinnedWindow::HitTest::Caption);
    // The caption is 40 pixels high, so y = 39 is its last row and y = 40 the first below it. The
    // x of 450 lies in the width gained by resizing, so the strip must reach beyond the original
    // 300.
    QCOMPARE(window.WMNCHitTest(QPoint(450, 40)), SkinnedWindow::HitTest::Client);
    QVERIFY(FitProblems(window).isEmpty());

    // Never smaller than what its controls need.
    window.resize(100, 80);
    QApplication::processEvents();
    QCOMPARE(window.size(), window.FittedSize());
    QCOMPARE(window.List->geometry(), list);
  }

  void AResizableWindowNeedsMoreRoomAtALargerFont() {
    const DesktopFontSize font(18.0);
    const shell::LanguagePack english("");
    ResizableWindow window(english);
    // Either direction may take up the larger text, so growth in one of them is enough.
    QVERIFY(window.FittedSize().width() > 300 || window.FittedSize().height() > 200);
    QCOMPARE(window.minimumSize(), window.FittedSize());
    window.show();
    QApplication::processEvents();
    const QStringList problems = FitProblems(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
  }

  void TheCaptionStripFollowsTheGrownLayout() {
    const DesktopFontSize font(18.0);
    GuiProgram program;
    gui::MainWindow& main = program.Get().Form1a();
    QVERIFY(main.width() > main.DesignSize().width());
    // Above the description and left of Help, wherever they moved to.
    const int help = main.TopButton1->x();
    const int description = main.HintLabel->y();
    QVERIFY(description >= 64);
    // One pixel left of Help and one above the description is still caption. The next two checks
    // step onto each limit in turn, where the caption must end.
    QCOMPARE(main.WMNCHitTest(QPoint(help - 1, description - 1)), SkinnedWindow::HitTest::Caption);
    QCOMPARE(main.WMNCHitTest(QPoint(help, 10)), SkinnedWindow::HitTest::Client);
    QCOMPARE(main.WMNCHitTest(QPoint(10, description)), SkinnedWindow::HitTest::Client);
    // The skin's band holds the dialogs' title.
    gui::InformationBox& box = program.Get().Form3a();
    // The band's lower edge is taken through the box's layout map, so that it is compared with the
    // title in the same grown coordinates.
    QVERIFY(box.ActionLabel->geometry().bottom() < box.LayoutMap().Bottom(gui::kDialogTitleBand));
    QVERIFY(box.CaptionHeight() > 60);
  }

  void TheCheckerNamesWhatIsCutAndWhatOverlaps() {
    // A plain widget with faults placed by hand, to prove that the checker reports them. Without
    // it, an empty problem list in the other tests could simply mean a checker that finds nothing.
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setObjectName("Window");
    window.resize(400, 300);
    // Made first, so it lies beneath its siblings and touches all of them. It has no object name,
    // which is why the check further down looks for its class name.
    auto* background = new QWidget(&window);
    background->setGeometry(window.rect());
    auto* fits = new QLabel("Ok", &window);
    fits->setObjectName("Fits");
    fits->setGeometry(10, 10, 100, 30);
    auto* cut = new QLabel("A text far too long for its place", &window);
    cut->setObjectName("Cut");
    cut->setGeometry(10, 50, 40, 30);
    auto* first = new QPushButton("One", &window);
    first->setObjectName("First");
    first->setGeometry(10, 100, 100, 30);
    auto* second = new QPushButton("Two", &window);
    second->setObjectName("Second");
    // First covers x 10 to 109 and y 100 to 129, and Second starts at (90, 110), so they share an
    // area of 20 by 20 pixels.
    second->setGeometry(90, 110, 100, 30);
    auto* combo = new QComboBox(&window);
    combo->setObjectName("Combo");
    // One item fits the narrow box and one does not, so the checker must name the long item
    // without complaining of "D:".
    combo->addItems({"D:", "A volume with a very long name"});
    combo->setGeometry(10, 160, 60, 24);
    auto* bar = new gui::ImageButton(gui::Art::BarNormal, gui::Art::BarHover, 8, &window);
    bar->setObjectName("Bar");
    bar->setText("A caption far too long for a bar");
    bar->setGeometry(10, 200, 112, 30);
    auto* outside = new QLabel("Out", &window);
    outside->setObjectName("Outside");
    // Reaches to 380 + 60 = 440 and 280 + 30 = 310, beyond the window's 400 by 300 on both sides.
    outside->setGeometry(380, 280, 60, 30);
    window.show();
    QApplication::processEvents();

    const QStringList problems = FitProblems(window);
    // Both conditions must hold for the same problem line. An empty part is contained in any
    // string, so then the start alone decides.
    const auto has = [&problems](const QString& start, const QString& part) {
      for (const QString& problem : problems) {
        if (problem.startsWith(start) && problem.contains(part)) {
          return true;
        }
      }
      return false;
    };
    // Two wordings are accepted for the cut label; the test requires that it is reported, not
    // which of them is used.
    QVERIFY2(has("Window: Cut: \"A text far too long", "is cut") ||
                 has("Window: Cut: \"A text far too long", "needs"),
             qPrintable(problems.join('\n')));
    QVERIFY(has("Window: First \"One\" overlaps Second \"Two\"", ""));
    QVERIFY(has("Window: Combo: items \"A volume with a very long name\"", "cut"));
    QVERIFY(!has("Window: Combo", "\"D:\""));
    QVERIFY(has("Window: Bar: \"A caption far too long", "bar"));
    QVERIFY(has("Window: Outside", "leaves"));
    QVERIFY(!has("Window: Fits", ""));
    // The background under everything is a deliberate stack.
    QVERIFY(!has("Window: QWidget", ""));
    QMenu menu;
    menu.setObjectName("Menu");
    menu.addAction(QString::fromStdString(PseudoText("Restore folder")));
    QCOMPARE(MenuProblems(menu, kSmallScreenArea), QStringList());
    // The same menu that fits the small screen cannot fit 20 by 20, which must give exactly one
    // problem.
    QCOMPARE(MenuProblems(menu, QSize(20, 20)).size(), 1);
    // The limit is inclusive: a window 400 wide fits an area of 400, and one pixel less gives one
    // problem.
    QCOMPARE(SizeProblems(window, QSize(400, 300)), QStringList());
    QCOMPARE(SizeProblems(window, QSize(399, 300)).size(), 1);
  }

  void ThePseudoLanguageLengthensEveryTextOfTheTable() {
    TempFolder folder;
    const std::string path = folder.WriteFile("Languages/English.lng", "");
    QVERIFY(WritePseudoLanguage(path));
    const shell::LanguagePack pseudo(path);
    for (const shell::TextEntry& entry : shell::kTexts) {
      const QString english =
          QString::fromUtf8(entry.Default.data(), static_cast<qsizetype>(entry.Default.size()));
      const QString text =
          QString::fromStdString(pseudo.Lookup(entry.Section, entry.Key, "not in the file"));
      const QString where =
          QString::fromUtf8(entry.Key.data(), static_cast<qsizetype>(entry.Key.size()));
      QVERIFY2(text.startsWith('[') && text.endsWith(']'), qPrintable(where + ": " + text));
      // One key asked with two defaults holds the first one's text.
      if (text == QString::fromStdString(PseudoText(entry.Default))) {
        QVERIFY2(text.size() >= english.size() * (1 + kPseudoGrowth), qPrintable(where));
        // The placeholders must come through in the same number, or the values put in for %1 and
        // %2 would be lost or left out of the longer text.
        for (const QString& placeholder : {QStringLiteral("%1"), QStringLiteral("%2")}) {
          QCOMPARE(text.count(placeholder), english.count(placeholder));
        }
      }
    }
    QCOMPARE(QString::fromStdString(PseudoText("a\nb %1")).count('\n'), 1);
    // The brackets alone bring a two-letter text to four characters, so even the shortest caption
    // grows.
    QVERIFY(QString::fromStdString(PseudoText("Ok")).size() >= 4);
  }

  void TheMainWindowDuringAScan_data() {
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("pseudo");
    QTest::newRow("18 pt") << 18.0 << false;
    QTest::newRow("pseudo-language") << 0.0 << true;
    QTest::newRow("both") << 18.0 << true;
  }
  void TheMainWindowDuringAScan() {
    QFETCH(qreal, points);
    QFETCH(bool, pseudo);
    const DesktopFontSize font(points);
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())});
    if (pseudo) {
      program.Folder().WriteFile("program/Languages/English.lng", PseudoLanguageFile());
      program.Restart();
    }
    gui::MainWindow& window = program.Get().Form1a();
    // The window and the session are fetched after the possible restart, so that both belong to
    // the program that runs the scan.
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    QStringList problems;
    bool seen = false;
    ScriptedUser user;
    // Step 2: step 1's row is full ("100 %"), Skip and Stop are shown.
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 2; },
              [&] {
                // Measured in the middle of the scan, when controls are visible that an idle
                // window does not show. The result is kept for the checks after the click.
                problems = FitProblems(window) + SizeProblems(window, kSmallScreenArea);
                seen = true;
              });
    // The scan ends by opening the results window, so its Close must be queued beforehand for the
    // click on start to return.
    user.ThenAnswer("Button3");  // the results window: Close
    gui::ImageButton* start = window.Button1;
    start->click();
    QVERIFY(seen);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
  }

  void AtTheDefaultFontInEnglishEveryWindowKeepsItsDesign_data() {
    QTest::addColumn<QString>("window");
    for (const QString& window : kWindows) {
      QTest::newRow(qPrintable(window)) << window;
    }
  }
  void AtTheDefaultFontInEnglishEveryWindowKeepsItsDesign() {
    QFETCH(QString, window);
    GuiProgram program;
    AnyWindow shown(program, window);
    if (window == "Form3a" || window == "Form3b") {
      auto* box = static_cast<gui::DialogWindow*>(&*shown);
      // Outside ShowMessage and Ask the box has no message of its own, so a short one is set
      // before it is shown.
      box->InfoLabel->setText("Skip current step?");
    }
    (*shown).show();
    QApplication::processEvents();
    QVERIFY((*shown).TextsFitted());
    if (window == "Form4b") {
      // Its designed place cut its message short by a line: the window is
      // as wide as designed and a line taller.
      QCOMPARE((*shown).width(), (*shown).DesignSize().width());
      // The extra height is limited to one line of the window's font, so any further growth fails.
      QVERIFY((*shown).height() <=
              (*shown).DesignSize().height() + (*shown).fontMetrics().height());
    } else {
      QCOMPARE((*shown).size(), (*shown).DesignSize());
      // Equal size alone would not rule out controls shifted inside the window; the layout map
      // must be unchanged as well.
      QVERIFY((*shown).LayoutMap().IsDesign());
    }
    const QStringList problems = FitProblems(*shown);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Texts sized to themselves start where the design put them (the About
    // window's captions end there).
    const std::map<QString, std::pair<QString, QPoint>> anchors = {
        {"Form1a", {"InfoLabel", QPoint(194, 132)}},
        {"Form3a", {"ActionLabel", QPoint(16, 7)}},
        {"Form3b", {"ActionLabel", QPoint(16, 7)}},
        {"Form3c", {"CheckLabel", QPoint(72, 128)}},
        {"Form3d", {"ActionLabel", QPoint(16, 7)}},
        {"Form4a", {"CheckLabel", QPoint(80, 202)}},
        {"Form2a", {"HomePageLabel1", QPoint(170, 240)}},
    };
    // Form4b has no entry in the map, so this check is passed over for it.
    if (const auto found = anchors.find(window); found != anchors.end()) {
      const auto* label = (*shown).findChild<QLabel*>(found->second.first);
      QVERIFY(label != nullptr);
      // QRect::topRight() is the last column inside the rectangle, so 1 is added to get where the
      // caption ends: one that starts at x = 110 and is 60 wide gives 169, and then 170.
      const QPoint at =
          window == "Form2a" ? label->geometry().topRight() + QPoint(1, 0) : label->pos();
      QCOMPARE(at, found->second.second);
    }
    if (window == "Form1a") {
      auto& main = static_cast<gui::MainWindow&>(*shown);
      QCOMPARE(main.Label1a->pos(), QPoint(40, 176));
      QCOMPARE(main.DriveBox->geometry(), QRect(114, 128, 65, 20));
      QCOMPARE(main.StepRow3->geometry(), QRect(144, 256, 232, 16));
      QCOMPARE(main.Button1->geometry(), QRect(194, 330, 112, 30));
      QCOMPARE(main.TopButton4->geometry(), QRect(478, 3, 16, 16));
    }
    // (findChildren would also give the check boxes, which share the Qt class.)
    for (const QAbstractButton* button : (*shown).findChildren<QAbstractButton*>()) {
      // The cast leaves out buttons of other classes, whose sizes follow their text. An image
      // button must have one of two sizes, 112 by 30 or 16 by 16, since its picture is drawn for
      // that size.
      if (dynamic_cast<const gui::ImageButton*>(button) != nullptr) {
        QVERIFY2(button->size() == QSize(112, 30) || button->size() == QSize(16, 16),
                 qPrintable(button->objectName()));
      }
    }
  }
};

}  // namespace

// The caller must have created the QApplication already, since the tests build widgets and change
// its font. qExec runs the private slots, feeding each the rows of its _data slot where there is
// one, and returns 0 when all pass.
int RunFitTests(int argc, char** argv) {
  FitTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "fit_test.moc"
