// The language file the program opens at start-up, picked by the desktop's
// language and not by the Language setting, and the German pack as the
// windows show it.

#include <QFont>
#include <QTest>
#include <filesystem>

#include "gui/about_window.h"
#include "gui/artwork.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/results_window.h"
#include "platform/environment.h"
#include "shell/language_pack.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

// The packs the build puts beside the test programs, copied into the test
// program's folder.
void CopyShippedPack(const GuiProgram& program, std::string_view name) {
  const std::filesystem::path from =
      std::filesystem::path(platform::DirectoryPart(platform::ProgramFilePath())) / "Languages" /
      name;
  const std::filesystem::path to = program.Folder().Path() / "program" / "Languages" / name;
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void StartWith(GuiProgram& program, const QString& desktop, bool german_file, int language) {
  CopyShippedPack(program, shell::kEnglishFileName);
  if (german_file) {
    CopyShippedPack(program, shell::kGermanFileName);
  }
  program.Registry().WriteInteger(platform::RegistryRoot::CurrentUser, platform::kProgramKey,
                                  shell::kLanguageValue, language);
  program.Seams().DesktopLanguage = desktop.toStdString();
  program.Restart();
}

class LanguageChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  void DesktopLanguagePicksThePack_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("german_file");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("german");
    QTest::newRow("English desktop") << "en_US.UTF-8" << true << 1 << false;
    QTest::newRow("German desktop") << "de_DE.UTF-8" << true << 1 << true;
    QTest::newRow("German desktop, no German.lng") << "de_DE.UTF-8" << false << 1 << false;
    QTest::newRow("Language 2, English desktop") << "en_GB.UTF-8" << true << 2 << false;
    QTest::newRow("Language 3, English desktop") << "en_US.UTF-8" << true << 3 << false;
    QTest::newRow("Language 3, German desktop") << "de_AT" << true << 3 << true;
  }

  // The windows show the pack the desktop's language picks; the Language
  // setting only makes the results window's labels 8 points at 3.
  void DesktopLanguagePicksThePack() {
    QFETCH(QString, desktop);
    QFETCH(bool, german_file);
    QFETCH(int, language);
    QFETCH(bool, german);
    GuiProgram program;
    StartWith(program, desktop, german_file, language);
    gui::Program& p = program.Get();
    QCOMPARE(p.State.Settings.Language, language);
    QVERIFY(p.State.Language.FileName().ends_with(german ? "/Languages/German.lng"
                                                         : "/Languages/English.lng"));

    gui::MainWindow& window = p.Form1a();
    QCOMPARE(window.TopButton4->toolTip(),
             german ? QString::fromUtf16(u"Schlie\u00DFen") : QString("Close"));
    QCOMPARE(window.Label1a->text(), QString(german ? "1. Laufwerkscan" : "1. Scan drive"));
    QCOMPARE(p.Form3b().Button2->text(), QString(german ? "Nein" : "No"));
    gui::ResultsWindow& results = p.Form1b();
    QCOMPARE(results.Button2->text(), QString(german ? "Wiederherstellen" : "Restore"));
    QCOMPARE(results.Button3->font().pointSize() == 8, language == 3);
  }

  // Texts with umlauts reach the widgets as the right characters: the
  // description, a step's tooltip with the time left, and the words the
  // About window paints under the product's name.
  void GermanTextsReachTheWindowsWhole() {
    GuiProgram program;
    StartWith(program, "de_DE.UTF-8", true, 1);
    gui::MainWindow& window = program.Get().Form1a();
    QVERIFY(window.HintLabel->text().contains(QString::fromUtf16(u"urspr\u00FCngliche")));

    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    window.UseProgressClock([&now] { return now; });
    window.StepRowStarted(1);
    now += std::chrono::seconds(20);
    window.StepPercent(1, 25);
    QCOMPARE(window.StepRow1->toolTip(), QString("1. Laufwerkscan: 25 %, noch etwa 1 min 00 s"));
    window.AviTimer.stop();

    const gui::ProgramState& state = program.Get().State;
    gui::AboutWindow about(state.Language, state.Settings, state.Seams.ShellOpen, &window);
    const QString words = QString::fromUtf16(u"Dateien zur\u00FCck vom formatierten NTFS-Laufwerk");
    const QString title = QString::fromUtf16(u"\u00DCber");
    QCOMPARE(about.WndImage->Words().Title, title);
    QCOMPARE(about.WndImage->Words().Line, words);
    QCOMPARE(about.windowTitle(), title);
    // The words are painted: the skin with each is not the skin without.
    const QSize size = about.WndImage->size();
    const QImage without = gui::PaintArt(gui::Art::AboutSkin, size, 1.0).toImage();
    QVERIFY(gui::PaintArt(gui::Art::AboutSkin, size, 1.0, {title, {}}).toImage() != without);
    QVERIFY(gui::PaintArt(gui::Art::AboutSkin, size, 1.0, {{}, words}).toImage() != without);
  }
};

}  // namespace

int RunLanguageChoiceTests(int argc, char** argv) {
  LanguageChoiceTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "language_choice_test.moc"
