// Every window and dialog shows its texts whole at a large desktop font and in
// a longer language: nothing cut, nothing overlapping, every window within a
// small laptop's screen; and at the default font in English every window
// keeps its designed size.

#include <QApplication>
#include <QFont>
#include <QTest>
#include <memory>

#include "demo/demo_image.h"
#include "gui/about_window.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/promotion_window.h"
#include "shell/texts.h"
#include "tests/fit/pseudo_language.h"
#include "tests/fit/text_fit.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

using gui::SkinnedWindow;

// The desktop font at a size of the test's, for the test's length.
class DesktopFontSize {
 public:
  explicit DesktopFontSize(qreal points) : before_(QApplication::font()) {
    if (points > 0) {
      QFont font = before_;
      font.setPointSizeF(points);
      QApplication::setFont(font);
    }
  }
  ~DesktopFontSize() { QApplication::setFont(before_); }
  DesktopFontSize(const DesktopFontSize&) = delete;
  DesktopFontSize& operator=(const DesktopFontSize&) = delete;

 private:
  QFont before_;
};

// A long message: the results of a restore that names several files.
QString LongMessage(const gui::Program& program) {
  QStringList lines;
  lines << QString::fromStdString(program.State.Language.Text(shell::TextId::DriveHint2));
  for (int i = 0; i < 6; ++i) {
    lines << QStringLiteral("/Documents/Folder %1/a file with a long name.txt").arg(i);
  }
  return lines.join('\n');
}

// The window named, made and filled as the program makes it, and shown.
class ShownWindow {
 public:
  ShownWindow(GuiProgram& program, const QString& name) {
    gui::Program& p = program.Get();
    gui::ProgramState& state = p.State;
    if (name == "Form1a") {
      window_ = &p.Form1a();
    } else if (name == "Form3a") {
      window_ = &p.Form3a();
    } else if (name == "Form3b") {
      window_ = &p.Form3b();
    } else if (name == "Form3c" || name == "Form3d") {
      owned_ = std::make_unique<gui::HintWindow>(
          name == "Form3c" ? gui::HintWindow::Which::First : gui::HintWindow::Which::Second,
          state.Language, state.Registry, state.Settings, nullptr);
    } else if (name == "Form2a") {
      owned_ = std::make_unique<gui::AboutWindow>(state.Language, state.Settings,
                                                  state.Seams.ShellOpen, nullptr);
    } else {
      owned_ = std::make_unique<gui::PromotionWindow>(
          name == "Form4a" ? gui::PromotionWindow::Which::First
                           : gui::PromotionWindow::Which::Second,
          state.Language, state.Registry, state.Settings, state.Seams.ShellOpen);
    }
    if (owned_) {
      window_ = owned_.get();
    }
  }
  ~ShownWindow() { window_->hide(); }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;

  SkinnedWindow& operator*() const { return *window_; }

 private:
  SkinnedWindow* window_ = nullptr;
  std::unique_ptr<SkinnedWindow> owned_;
};

// Everything the checker finds wrong with a shown window.
QStringList Problems(SkinnedWindow& window) {
  window.show();
  QApplication::processEvents();
  QStringList problems = FitProblems(window) + SizeProblems(window, kSmallScreenArea);
  if (!window.TextsFitted()) {
    problems << window.objectName() + ": the layout gave up";
  }
  return problems;
}

const QStringList kWindows = {"Form1a", "Form3a", "Form3b", "Form3c",
                              "Form3d", "Form2a", "Form4a", "Form4b"};

class FitTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryTextShows_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("pseudo");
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
    const DesktopFontSize font(points);
    GuiProgram program;
    if (pseudo) {
      program.Folder().WriteFile("program/Languages/English.lng", PseudoLanguageFile());
      program.Restart();
    }
    QStringList problems;
    if (window == "Form3a" || window == "Form3b") {
      // The boxes are laid out for each message as they are shown with it.
      gui::Program& p = program.Get();
      gui::DialogWindow& box = window == "Form3a" ? static_cast<gui::DialogWindow&>(p.Form3a())
                                                  : static_cast<gui::DialogWindow&>(p.Form3b());
      bool seen = false;
      ScriptedUser user;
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
      QVERIFY(seen);
    } else {
      ShownWindow shown(program, window);
      problems = Problems(*shown);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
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
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    QStringList problems;
    bool seen = false;
    ScriptedUser user;
    // Step 2: step 1's row is full ("100 %"), Skip and Stop are shown.
    user.When([&session] { return session.ScanRunning && session.CurrentStep == 2; },
              [&] {
                problems = FitProblems(window) + SizeProblems(window, kSmallScreenArea);
                seen = true;
              });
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
    ShownWindow shown(program, window);
    if (window == "Form3a" || window == "Form3b") {
      auto* box = static_cast<gui::DialogWindow*>(&*shown);
      box->InfoLabel->setText("Skip current step?");
    }
    (*shown).show();
    QApplication::processEvents();
    QVERIFY((*shown).TextsFitted());
    if (window == "Form4b") {
      // Its designed place cut its message short by a line: the window is
      // as wide as designed and a line taller.
      QCOMPARE((*shown).width(), (*shown).DesignSize().width());
      QVERIFY((*shown).height() <=
              (*shown).DesignSize().height() + (*shown).fontMetrics().height());
    } else {
      QCOMPARE((*shown).size(), (*shown).DesignSize());
      QVERIFY((*shown).LayoutMap().IsDesign());
    }
    const QStringList problems = FitProblems(*shown);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // (findChildren would also give the check boxes, which share the Qt class.)
    for (const QAbstractButton* button : (*shown).findChildren<QAbstractButton*>()) {
      if (dynamic_cast<const gui::ImageButton*>(button) != nullptr) {
        QVERIFY2(button->size() == QSize(112, 30) || button->size() == QSize(16, 16),
                 qPrintable(button->objectName()));
      }
    }
  }
};

}  // namespace

int RunFitTests(int argc, char** argv) {
  FitTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "fit_test.moc"
