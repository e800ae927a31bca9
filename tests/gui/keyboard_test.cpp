// Every window for a person without a mouse or with a screen reader: Tab
// reaches every button in order, each control has a name and a role through
// QAccessible, Return and Esc do what each window promises, and a long
// translation stays inside its controls.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTreeView>
#include <map>
#include <memory>

#include "gui/about_window.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/promotion_window.h"
#include "gui/results_window.h"
#include "shell/texts.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

using gui::SkinnedWindow;

// The result is null for a control without an interface. Qt keeps the interfaces in a cache of its
// own, so callers do not delete them.
QAccessibleInterface* Accessible(QWidget* control) {
  return QAccessible::queryAccessibleInterface(control);
}

// The windows and the controls Tab reaches in them, from the one that has
// the focus when the window opens.
const std::map<QString, QStringList>& TabOrders() {
  static const std::map<QString, QStringList> orders = {
      {"Form1a",
       {"DriveBox", "SearchLink", "Button1", "CarveCheck", "TopButton1", "TopButton2", "TopButton3",
        "TopButton4"}},
      // The results window opens with the focus in its file list.
      {"Form1b",
       {"FList", "Button1", "Button2", "Button3", "SearchField", "FilterButton", "PaneButton",
        "DList"}},
      {"Form3a", {"Button1"}},
      {"Form3b", {"Button1", "Button2"}},
      {"Form3c", {"Button1", "Check1"}},
      {"Form2a", {"Button1", "HomePageLabel2", "SupportLabel2"}},
      {"Form4a", {"Button1", "InfoLabel3", "Check1"}},
      {"Form4b", {"Button1", "InfoLabel3", "Check1"}},
  };
  return orders;
}

// Shared by two data-driven tests: a window added to TabOrders is covered by both, provided
// AnyWindow knows its name.
void AddWindowRows() {
  QTest::addColumn<QString>("window");
  for (const auto& [name, order] : TabOrders()) {
    QTest::newRow(name.toUtf8().constData()) << name;
  }
}

// A language file in which every text is much longer than its English one.
std::string LongTranslation() {
  std::string file;
  for (const shell::TextEntry& entry : shell::kTexts) {
    // The section header is repeated for every entry, so the entries of kTexts need not be grouped
    // by section. A default of "Start" becomes "Start - eine ausgesprochen ...".
    file += "[" + std::string(entry.Section) + "]\n" + std::string(entry.Key) + "=" +
            std::string(entry.Default) +
            " - eine ausgesprochen ausführliche Übersetzung mit vielen langen Wörtern\n";
  }
  return file;
}

// The skinned buttons among a window's children (findChildren alone would
// also give the check boxes, which share their Qt class).
QList<gui::ImageButton*> Buttons(const QWidget& window) {
  QList<gui::ImageButton*> buttons;
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    // Hidden buttons are returned too; a caller that wants only those on screen has to ask
    // isVisible().
    if (auto* skinned = dynamic_cast<gui::ImageButton*>(button)) {
      buttons << skinned;
    }
  }
  return buttons;
}

// The controls a person sees in a window, besides its background.
QList<QWidget*> ShownControls(const SkinnedWindow& window) {
  QList<QWidget*> shown;
  // Only direct children count: the inner parts of a combo box or a list lie within their parent
  // and would look like controls covering each other. isVisible() is false until the window is
  // shown, so call this after ShowActive().
  for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control != window.WndImage && control->isVisible()) {
      shown << control;
    }
  }
  return shown;
}

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void TabReachesEveryButtonInOrderWithAName_data() { AddWindowRows(); }
  void TabReachesEveryButtonInOrderWithAName() {
    QFETCH(QString, window);
    GuiProgram program;
    AnyWindow shown(program, window);
    QVERIFY(shown.ShowActive());
    const QStringList& expected = TabOrders().at(window);
    QStringList walked;
    // One step more than there are controls: for Form3b the walk is Button1, Button2, Button1. The
    // last step proves that Tab comes round to the start instead of stopping or leaving the
    // window.
    for (qsizetype i = 0; i <= expected.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      // When the focus is lost, the message lists the controls reached so far.
      QVERIFY2(focus != nullptr, qPrintable(walked.join(", ")));
      walked << focus->objectName();
      QAccessibleInterface* accessible = Accessible(focus);
      QVERIFY(accessible != nullptr);
      QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
               qPrintable(focus->objectName()));
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Round the window once and back to the start.
    QCOMPARE(walked, expected + QStringList{expected.front()});

    // Every button shown is among them, a button for a screen reader.
    for (auto* button : Buttons(*shown)) {
      // The walk alone would not notice a visible button that Tab skips and the table forgets, so
      // the buttons are also checked against the list.
      if (button->isVisible()) {
        QVERIFY2(expected.contains(button->objectName()), qPrintable(button->objectName()));
        QCOMPARE(Accessible(button)->role(), QAccessible::Button);
      }
    }
  }

  // The windows here are never shown; roles and names have to be there without it.
  void RolesAndNamesOfTheOtherControls() {
    GuiProgram program;
    gui::MainWindow& main = program.Get().Form1a();
    QCOMPARE(Accessible(main.DriveBox)->role(), QAccessible::ComboBox);
    QVERIFY(!Accessible(main.DriveBox)->text(QAccessible::Name).isEmpty());
    QCOMPARE(Accessible(main.TopButton2)->text(QAccessible::Name), QString("About"));
    // A step row: its name, and its percentage as its value.
    QAccessibleInterface* step = Accessible(main.StepRow2);
    QCOMPARE(step->role(), QAccessible::ProgressBar);
    QCOMPARE(step->text(QAccessible::Name), QString("2. Find folders"));
    // The step's interface was fetched before this call, so the 42 must come through as a live
    // value, not one taken when the interface was made. The visible label has to agree with it.
    main.StepPercent(2, 42);
    QCOMPARE(step->valueInterface()->currentValue().toInt(), 42);
    QCOMPARE(main.Label2b->text(), QString("42 %"));

    gui::ResultsWindow& results = program.Get().Form1b();
    QCOMPARE(Accessible(results.DList)->role(), QAccessible::Tree);
    QCOMPARE(Accessible(results.FList)->role(), QAccessible::Table);
    QVERIFY(!Accessible(results.DList)->text(QAccessible::Name).isEmpty());
    QVERIFY(!Accessible(results.FList)->text(QAccessible::Name).isEmpty());

    gui::ProgramState& state = program.Get().State;
    gui::HintWindow hint(gui::HintWindow::Which::First, state.Language, state.Registry,
                         state.Settings, nullptr);
    QCOMPARE(Accessible(hint.Check1)->role(), QAccessible::CheckBox);
    QCOMPARE(Accessible(hint.Check1)->text(QAccessible::Name),
             QString("Don't show this window again"));

    // About's links are links; pressing one through the screen reader opens it.
    gui::AboutWindow about(state.Language, state.Settings, state.Seams.ShellOpen, nullptr);
    QAccessibleInterface* link = Accessible(about.SupportLabel2);
    QCOMPARE(link->role(), QAccessible::Link);
    QVERIFY(link->text(QAccessible::Name).contains("support@orvenix.example"));
    // This goes through the accessibility action, with no mouse event. The target lands in the
    // program's recorded list, and the exact comparison also shows that nothing opened before it.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(program.Opened(), std::vector<std::string>{"mailto:support@orvenix.example"});
  }

  void ADialogReadsItsMessage() {
    GuiProgram program;
    gui::InformationBox& box = program.Get().Form3a();
    // The text is set by hand and the box shown with show(), because ShowMessage would wait for an
    // answer and leave no moment to query the open box.
    box.InfoLabel->setText("Drive not found!");
    box.show();
    QCOMPARE(Accessible(&box)->role(), QAccessible::Dialog);
    QCOMPARE(Accessible(&box)->text(QAccessible::Name), QString("Information"));
    QCOMPARE(Accessible(&box)->text(QAccessible::Description), QString("Drive not found!"));
    box.close();
  }

  void ReturnAndEscPerWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("return_presses");  // object name, or "" for nothing
    QTest::addColumn<bool>("esc_closes");
    QTest::newRow("main window: Start, Esc nothing") << "Form1a"
                                                     << "Button1" << false;
    QTest::newRow("results: nothing, Esc closes") << "Form1b"
                                                  << "" << true;
    QTest::newRow("Information: Ok") << "Form3a"
                                     << "Button1" << true;
    QTest::newRow("Confirmation: Yes") << "Form3b"
                                       << "Button1" << true;
    QTest::newRow("hint: Ok") << "Form3c"
                              << "Button1" << true;
    QTest::newRow("About: Close") << "Form2a"
                                  << "Button1" << true;
    QTest::newRow("promotion: Ok") << "Form4a"
                                   << "Button1" << true;
  }
  void ReturnAndEscPerWindow() {
    QFETCH(QString, window);
    QFETCH(QString, return_presses);
    QFETCH(bool, esc_closes);
    GuiProgram program;
    AnyWindow shown(program, window);
    QStringList pressed;
    for (auto* button : Buttons(*shown)) {
      button->Click = [&pressed, button] { pressed << button->objectName(); };
    }
    QVERIFY(shown.ShowActive());
    QCOMPARE(shown->DefaultButton() != nullptr, !return_presses.isEmpty());
    // Return goes to the default button from wherever the focus is.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &*shown, Qt::Key_Return);
    QCOMPARE(pressed, return_presses.isEmpty() ? QStringList{} : QStringList{return_presses});
    focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &*shown, Qt::Key_Escape);
    QCOMPARE(shown->isVisible(), !esc_closes);
  }

  void ConfirmationKeys_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Return: Yes") << QList<int>{Qt::Key_Return} << true;
    QTest::newRow("Space: Yes") << QList<int>{Qt::Key_Space} << true;
    QTest::newRow("Y") << QList<int>{Qt::Key_Y} << true;
    QTest::newRow("N") << QList<int>{Qt::Key_N} << false;
    QTest::newRow("Tab, Return: No") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << false;
    QTest::newRow("Tab, Space: No") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << false;
    QTest::newRow("Esc: no") << QList<int>{Qt::Key_Escape} << false;
  }
  void ConfirmationKeys() {
    QFETCH(QList<int>, keys);
    QFETCH(bool, confirmed);
    GuiProgram program;
    gui::ConfirmationBox& box = program.Get().Form3b();
    ScriptedUser user;
    // Ask blocks until the box is answered, so the keys are sent from an action inside its modal
    // loop. The condition tests isVisible() first and waits for activation only once the box is
    // open. No answers are queued, so ScriptedUser clicks nothing itself.
    user.When([&box] { return box.isVisible() && QTest::qWaitForWindowActive(&box); },
              [&box, keys] {
                for (int key : keys) {
                  // Looked up again for each key, because Tab moves the focus: in "Tab, Return"
                  // the Tab goes from Button1 to Button2, and the Return must then reach Button2
                  // to answer No.
                  QWidget* focus = QApplication::focusWidget();
                  QTest::keyClick(focus != nullptr ? focus : &box, static_cast<Qt::Key>(key));
                }
              });
    QCOMPARE(box.Ask("Skip current step?"), confirmed);
    // Ask must leave the box hidden whichever key answered it, as the same object serves the next
    // question.
    QVERIFY(!box.isVisible());
  }

  void ALongTranslationStaysInsideItsControls_data() { AddWindowRows(); }
  void ALongTranslationStaysInsideItsControls() {
    QFETCH(QString, window);
    GuiProgram program;
    program.Folder().WriteFile("program/Languages/English.lng", LongTranslation());
    program.Restart();
    AnyWindow shown(program, window);
    if (window == "Form3a" || window == "Form3b") {
      shown->findChild<QLabel*>("InfoLabel")
          ->setText(
              QString::fromStdString(program.Get().State.Language.Text(shell::TextId::DriveHint2)));
    }
    QVERIFY(shown.ShowActive());
    const QRect client = shown->rect();
    const QList<QWidget*> controls = ShownControls(*shown);
    int elided = 0;
    for (QWidget* control : controls) {
      const QString name = control->objectName();
      QVERIFY2(client.contains(control->geometry()), qPrintable(name + " leaves the window"));
      for (QWidget* other : controls) {
        QVERIFY2(other == control || !control->geometry().intersects(other->geometry()),
                 qPrintable(name + " covers " + other->objectName()));
      }
      if (auto* label = dynamic_cast<gui::TextLabel*>(control)) {
        elided += label->TextFits() ? 0 : 1;
      }
      if (auto* button = dynamic_cast<gui::ImageButton*>(control)) {
        // The bar grows for its caption; one too long even for that is elided.
        elided += button->text().isEmpty() || button->CaptionFits() ? 0 : 1;
        QVERIFY(!Accessible(button)->text(QAccessible::Name).isEmpty());
      }
    }
    // The window grew for the whole translation, or, where the screen was too
    // small for that, elides what did not fit.
    if (window == "Form1b") {
      QCOMPARE(elided, 0);  // laid out by its own code, grown for its texts
    } else {
      QCOMPARE(elided == 0, shown->TextsFitted());
    }
  }

  void ElidedTextIsWholeInItsTooltipAndForScreenReaders() {
    GuiProgram program;
    program.Folder().WriteFile("program/Languages/English.lng", LongTranslation());
    program.Restart();
    gui::MainWindow& main = program.Get().Form1a();
    QVERIFY(!main.Button1->CaptionFits());
    // text() still returns the whole caption although it does not fit, so the cut is made in the
    // drawing and the stored text is left alone.
    QVERIFY(main.Button1->text().startsWith("Start - eine"));
    QCOMPARE(Accessible(main.Button1)->text(QAccessible::Name), main.Button1->text());
    // Label1a has to be cast to reach TextFits(); the check that follows keeps a label of another
    // class from being used through a null pointer.
    auto* step = dynamic_cast<gui::TextLabel*>(main.Label1a);
    QVERIFY(step != nullptr);
    QVERIFY(!step->TextFits());
    // The step name stops before the row's first slot.
    QVERIFY(step->geometry().right() < main.StepRow1->x());
    // The row takes its name from the full step text, so a screen reader gets what the label can
    // only show in part.
    QCOMPARE(Accessible(main.StepRow1)->text(QAccessible::Name), main.Label1a->text());
  }
};

}  // namespace

// The test object lives on the stack for this one run; the result is 0 only if no test failed.
int RunKeyboardTests(int argc, char** argv) {
  KeyboardTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "keyboard_test.moc"
