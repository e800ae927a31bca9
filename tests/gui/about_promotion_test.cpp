// The About window and the promotion windows the main window's Close button
// shows, answered as a user would; links are recorded, never opened.

#include <QApplication>
#include <QTest>

#include "gui/about_window.h"
#include "gui/main_window.h"
#include "gui/promotion_window.h"
#include "gui/skin_region.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

using platform::RegistryRoot;

// Reads the registry at the moment of the call, so a test sees what a button stored and not a
// setting held in memory. An empty result compares unequal to a stored 0, so "cleared" and "no
// value" stay apart.
std::optional<std::int32_t> Stored(const GuiProgram& program, std::string_view value) {
  return program.Registry().ReadInteger(RegistryRoot::CurrentUser, platform::kProgramKey, value);
}

// The program is started anew with the two promotion settings.
void RestartWithPromotions(GuiProgram& program, bool brisquel, bool lumivex) {
  const platform::Registry& registry = program.Registry();
  registry.WriteInteger(RegistryRoot::CurrentUser, platform::kProgramKey, "Brisquel",
                        brisquel ? 1 : 0);
  registry.WriteInteger(RegistryRoot::CurrentUser, platform::kProgramKey, "Lumivex",
                        lumivex ? 1 : 0);
  // Both values must be written before this, because it is the restarted program whose Close
  // button the tests press. Callers fetch Form1a() after this returns, not before.
  program.Restart();
}

// With no modal window open the answer is false, so this can be asked repeatedly while a test
// waits for the window to appear.
bool ModalIs(const char* name) {
  const QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->isVisible() && modal->objectName() == QLatin1String(name);
}

class AboutPromotionTest : public QObject {
  Q_OBJECT

 private slots:
  void VersionLabel_data() {
    QTest::addColumn<QString>("language_file");
    QTest::addColumn<QString>("label");
    QTest::newRow("no language file") << QString() << "Version: 2.1";
    QTest::newRow("translated") << "[About]\nVersion=Fassung:\n"
                                << "Fassung: 2.1";
    QTest::newRow("a number in the file") << "[About]\nVersion=Version 9.9\n"
                                          << "Version 9.9 2.1";
  }

  void VersionLabel() {
    QFETCH(QString, language_file);
    QFETCH(QString, label);
    GuiProgram program;
    // There is no Restart() here, so the file goes in before the first Get(). The translated rows
    // can pass only if the language is read after this write.
    if (!language_file.isEmpty()) {
      program.Folder().WriteFile("program/Languages/English.lng", language_file.toStdString());
    }
    const gui::ProgramState& state = program.Get().State;
    // The window is built directly from the program's state and is not shown: the label texts
    // checked below are set during construction.
    gui::AboutWindow about(state.Language, state.Settings, state.Seams.ShellOpen,
                           &program.Get().Form1a());
    QCOMPARE(about.VersionLabel->text(), label);
    // Whatever caption the language file gives, the program's own number ends the label: "Version
    // 9.9" in the file becomes "Version 9.9 2.1".
    QVERIFY(about.VersionLabel->text().endsWith(" 2.1"));
    QCOMPARE(about.HomePageLabel2->text(), QString("https://www.orvenix.example/"));
    QCOMPARE(about.SupportLabel2->text(), QString("support@orvenix.example"));
  }

  void AboutLinksOpenWithoutClosingTheWindow() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    // The answers are queued before the click, because by the time ClickButton returns all three
    // are expected to have been given.
    user.ThenAnswer("HomePageLabel2");
    user.ThenAnswer("SupportLabel2");
    user.ThenAnswer("Button1");  // Close
    ClickButton(window.TopButton2);
    // Three entries for the same window show that it was still open after both links, until
    // Button1 closed it.
    QCOMPARE(user.Seen, QStringList({"Form2a: ", "Form2a: ", "Form2a: "}));
    QCOMPARE(program.Opened(), std::vector<std::string>({"https://www.orvenix.example/",
                                                         "mailto:support@orvenix.example"}));
    // Seen keeps its earlier entries, so this one answer brings the count from 3 to 4.
    user.ThenAnswer("Esc");
    ClickButton(window.TopButton2);
    QCOMPARE(user.Seen.size(), 4);
    QVERIFY(window.isVisible());
  }

  void CloseShowsTheFirstPromotionThenTheSecondOnceItIsCleared() {
    GuiProgram program;
    RestartWithPromotions(program, true, true);
    {
      // The enclosing block ends before Restart(), so neither this reference nor the scripted user
      // is carried over into the next run.
      gui::MainWindow& window = program.Get().Form1a();
      window.show();
      bool main_hidden = false;
      ScriptedUser user;
      // Visibility is recorded while Form4a is open. Checking after the click alone could not tell
      // whether the main window was hidden before the promotion or after it. This step adds no
      // entry to Seen.
      user.When([] { return ModalIs("Form4a"); }, [&] { main_hidden = !window.isVisible(); });
      user.ThenAnswer("CheckLabel");  // the caption toggles the box
      user.ThenAnswer("Button1");     // Ok
      ClickButton(window.TopButton4);
      QCOMPARE(user.Seen, QStringList({"Form4a: ", "Form4a: "}));
      QVERIFY(main_hidden);
      QVERIFY(!window.isVisible());
      // The checked box clears the shown window's own setting, 1 to 0, and leaves the other at 1
      // for the next run.
      QCOMPARE(Stored(program, "Brisquel"), std::optional<std::int32_t>(0));
      QCOMPARE(Stored(program, "Lumivex"), std::optional<std::int32_t>(1));
    }
    // The next run: the second window; Ok without the box stores nothing.
    program.Restart();
    // Two runs are needed to show that Ok without the box has no lasting effect: Lumivex stays 1,
    // so the second run must show Form4b again.
    for (int run = 0; run < 2; ++run) {
      gui::MainWindow& window = program.Get().Form1a();
      window.show();
      ScriptedUser user;
      user.ThenAnswer("Button1");
      ClickButton(window.TopButton4);
      QCOMPARE(user.Seen, QStringList({"Form4b: "}));
      QCOMPARE(Stored(program, "Lumivex"), std::optional<std::int32_t>(1));
      program.Restart();
    }
  }

  void EscWithTheBoxCheckedChangesNothing() {
    GuiProgram program;
    RestartWithPromotions(program, true, true);
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Check1");
    user.ThenAnswer("Esc");  // to the check box, which has the focus
    ClickButton(window.TopButton4);
    QCOMPARE(user.Seen, QStringList({"Form4a: ", "Form4a: "}));
    QVERIFY(!window.isVisible());
    // The setting in memory is checked as well as the stored one, so clearing the flag without
    // writing it would also fail the test.
    QVERIFY(program.Get().State.Settings.Brisquel);
    QCOMPARE(Stored(program, "Brisquel"), std::optional<std::int32_t>(1));
    QCOMPARE(Stored(program, "Lumivex"), std::optional<std::int32_t>(1));
  }

  void WithBothClearedCloseEndsAtOnce() {
    GuiProgram program;  // Brisquel and Lumivex are 0
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Esc");  // would close a window that must not open
    ClickButton(window.TopButton4);
    // An empty list means the queued Esc found no window to go to.
    QVERIFY(user.Seen.isEmpty());
    QVERIFY(!window.isVisible());
  }

  void DownloadLinkKeepsTheWindowOpen_data() {
    QTest::addColumn<bool>("brisquel");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("address");
    QTest::newRow("first") << true << "Form4a"
                           << "https://www.orvenix.example/download/brisquel/";
    QTest::newRow("second") << false << "Form4b"
                            << "https://www.orvenix.example/download/lumivex/";
  }

  void DownloadLinkKeepsTheWindowOpen() {
    QFETCH(bool, brisquel);
    QFETCH(QString, window);
    QFETCH(QString, address);
    GuiProgram program;
    // Lumivex is on in both rows. Brisquel alone picks the window, since Form4a goes first while
    // it is set.
    RestartWithPromotions(program, brisquel, true);
    gui::MainWindow& main = program.Get().Form1a();
    main.show();
    ScriptedUser user;
    user.ThenAnswer("InfoLabel3");
    // This answer needs the window to be open still after the link was clicked, which gives the
    // second entry in Seen.
    user.ThenAnswer("Button1");
    ClickButton(main.TopButton4);
    QCOMPARE(user.Seen, QStringList({window + ": ", window + ": "}));
    QCOMPARE(program.Opened(), std::vector<std::string>({address.toStdString()}));
  }

  void SecondWindowIsShapedFromItsSkin() {
    GuiProgram program;
    gui::ProgramState& state = program.Get().State;
    // Constructed directly, not through Close, so the stored promotion settings play no part in
    // which window appears.
    gui::PromotionWindow second(gui::PromotionWindow::Which::Second, state.Language, state.Registry,
                                state.Settings, state.Seams.ShellOpen);
    const QRegion outline = second.mask();
    const int w = second.width();
    const int h = second.height();
    // Its designed size, or taller where its message needs it.
    QCOMPARE(w, 320);
    QVERIFY(h >= 280);
    // Pixels count from 0, so with a width of 320 the right column is x = 319. The point (3, 2)
    // lies a little further in and must be cut away too.
    for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1), QPoint(w - 1, 0), QPoint(0, h - 1),
                                QPoint(w - 1, h - 1), QPoint(3, 2)}) {
      QVERIFY2(!outline.contains(corner),
               qPrintable(QStringLiteral("corner %1, %2").arg(corner.x()).arg(corner.y())));
    }
    // Inset by 20 on each side: a width of 320 leaves x from 20 to 299. The intersection equals
    // the whole rectangle only if the mask has no hole there.
    const QRect inner(20, 20, w - 40, h - 40);
    QCOMPARE(outline.intersected(inner), QRegion(inner));
    // The edges between the corners stay.
    for (const QPoint edge :
         {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1)}) {
      QVERIFY(outline.contains(edge));
    }
    // The skin is painted again at the window's size, at scale 1.0 and with its layout map, so its
    // pixels line up with the mask. Pixel (1, 1) is one of the corners found cut away above.
    const QImage skin =
        gui::PaintArt(gui::Art::LumivexSkin, QSize(w, h), 1.0, second.LayoutMap()).toImage();
    QCOMPARE(skin.pixel(1, 1), gui::kSkinTransparent);

    gui::PromotionWindow first(gui::PromotionWindow::Which::First, state.Language, state.Registry,
                               state.Settings, state.Seams.ShellOpen);
    // Qt gives an empty region for a widget without a mask.
    QVERIFY(first.mask().isEmpty());  // a plain rectangle
  }
};

}  // namespace

int RunAboutPromotionTests(int argc, char** argv) {
  AboutPromotionTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "about_promotion_test.moc"
