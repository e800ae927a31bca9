// The message and hint windows, answered as a user would.

#include "gui/dialogs.h"

#include <QTest>

#include "gui/main_window.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

using platform::RegistryRoot;

// The saved value, read past the program's own Settings, so that the tests can check the copy in
// memory and the stored one separately.
std::optional<std::int32_t> StoredHint1(const GuiProgram& program) {
  return program.Registry().ReadInteger(RegistryRoot::CurrentUser, platform::kProgramKey, "Hint1");
}

// Every test makes its own GuiProgram, with a settings file of its own, so no test sees a hint
// another one has cleared. The ScriptedUser comes after it and is destroyed first.
class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  // All three questions go to the same box object. The Yes comes first on purpose: if its result
  // were kept, the Esc that follows would return it as the answer.
  void EscAnswersNoEvenAfterAnEarlierYes() {
    GuiProgram program;
    gui::ConfirmationBox& box = program.Get().Form3b();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    // Ask returns only once the box is answered, so each answer has to be queued before its
    // question.
    QVERIFY(box.Ask("Skip current step?"));
    user.ThenAnswer("Esc");
    QVERIFY(!box.Ask("Cancel scanning?"));
    user.ThenAnswer("Button2");
    QVERIFY(!box.Ask("Cancel scanning?"));
    QCOMPARE(user.Seen, QStringList({"Form3b: Skip current step?", "Form3b: Cancel scanning?",
                                     "Form3b: Cancel scanning?"}));
  }

  void AskOrCancelTellsNoFromEsc() {
    GuiProgram program;
    gui::ConfirmationBox& box = program.Get().Form3b();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    QCOMPARE(box.AskOrCancel("Restore them too?"), std::optional<bool>(true));
    user.ThenAnswer("Button2");
    QCOMPARE(box.AskOrCancel("Restore them too?"), std::optional<bool>(false));
    user.ThenAnswer("Esc");
    // An empty optional differs from one that holds false, so this fails if Esc is reported as a
    // plain No.
    QCOMPARE(box.AskOrCancel("Restore them too?"), std::optional<bool>());
    user.ThenAnswer("Button2");  // an earlier Esc leaves no trace
    QCOMPARE(box.AskOrCancel("Restore them too?"), std::optional<bool>(false));
  }

  void InformationBoxShowsAnEmptyMessage() {
    GuiProgram program;
    ScriptedUser user;
    user.ThenAnswer("Button1");
    program.Get().Form3a().ShowMessage(QString());
    // The entry proves that the window opened; an empty message must not make ShowMessage skip it.
    QCOMPARE(user.Seen, QStringList({"Form3a: "}));
  }

  void FirstHintOkWithTheBoxCheckedClearsHint1() {
    // The setting is stored as 1 before the program starts, so it is already loaded when the state
    // is first read.
    GuiProgram program({}, /*hint1=*/true);
    gui::ProgramState& state = program.Get().State;
    QVERIFY(state.Settings.Hint1);
    ScriptedUser user;
    // The caption toggles the box exactly as the box itself.
    user.ThenAnswer("CheckLabel");
    user.ThenAnswer("Button1");
    gui::HintWindow::ShowIfWanted(gui::HintWindow::Which::First, state.Language, state.Registry,
                                  state.Settings, &program.Get().Form1a());
    const QString hint = "Form3c: If scanning will be more 20%, you can skip to the next step.";
    // One window, two answers: the click on the caption leaves it open and is logged with the same
    // message as the Ok.
    QCOMPARE(user.Seen, QStringList({hint, hint}));
    QVERIFY(!state.Settings.Hint1);
    QCOMPARE(StoredHint1(program), std::optional<std::int32_t>(0));
  }

  void FirstHintEscWithTheBoxCheckedChangesNothing() {
    GuiProgram program({}, /*hint1=*/true);
    gui::ProgramState& state = program.Get().State;
    ScriptedUser user;
    user.ThenAnswer("Check1");
    user.ThenAnswer("Esc");
    gui::HintWindow::ShowIfWanted(gui::HintWindow::Which::First, state.Language, state.Registry,
                                  state.Settings, &program.Get().Form1a());
    // Without this count the test would also pass if the window never opened, since the setting
    // would be 1 then too.
    QCOMPARE(user.Seen.size(), 2);
    QVERIFY(state.Settings.Hint1);
    QCOMPARE(StoredHint1(program), std::optional<std::int32_t>(1));
  }

  void NoHintWindowOnceHint1IsCleared() {
    GuiProgram program({}, /*hint1=*/false);
    gui::ProgramState& state = program.Get().State;
    ScriptedUser user;
    // Should the window open against expectation, this closes it and leaves an entry in Seen, so
    // the test fails instead of waiting.
    user.ThenAnswer("Button1");
    gui::HintWindow::ShowIfWanted(gui::HintWindow::Which::First, state.Language, state.Registry,
                                  state.Settings, &program.Get().Form1a());
    QVERIFY(user.Seen.isEmpty());
  }
};

}  // namespace

// Takes the same command line as the other Run functions; a result other than 0 means that tests
// failed.
int RunDialogTests(int argc, char** argv) {
  DialogTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "dialogs_test.moc"
