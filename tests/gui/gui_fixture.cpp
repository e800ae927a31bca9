#include "tests/gui/gui_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <fstream>

#include "gui/about_window.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/promotion_window.h"
#include "gui/results_window.h"
#include "platform/qt/registry.h"

namespace kelvara::testing {

GuiProgram::GuiProgram(std::vector<std::string> images, bool hint1, bool hint2)
    : registry_(folder_ / "Kelvara.conf") {
  const auto key = platform::kProgramKey;
  registry_.WriteInteger(platform::RegistryRoot::CurrentUser, key, "Hint1", hint1 ? 1 : 0);
  registry_.WriteInteger(platform::RegistryRoot::CurrentUser, key, "Hint2", hint2 ? 1 : 0);
  registry_.WriteInteger(platform::RegistryRoot::CurrentUser, key, "Brisquel", 0);
  registry_.WriteInteger(platform::RegistryRoot::CurrentUser, key, "Lumivex", 0);
  // An empty mount table and no block devices: only the images are listed.
  const std::string mountinfo = folder_.WriteFile("mountinfo", "");
  seams_.Sources = std::move(images);
  seams_.System.SysRoot = folder_ / "sys";
  seams_.System.DevRoot = folder_ / "dev";
  seams_.System.MountInfo = mountinfo;
  seams_.SettingsFile = folder_ / "Kelvara.conf";
  seams_.ProgramDir = folder_ / "program";
  // An English desktop, whatever the machine running the tests has.
  seams_.DesktopLanguage = "en_US.UTF-8";
  seams_.ShellOpen = [this](std::string_view target) { opened_.emplace_back(target); };
  Restart();
}

void GuiProgram::Restart() {
  program_.reset();
  program_ = std::make_unique<gui::Program>(seams_);
  // The user acts at every unit of work, not once per frame.
  program_->Form1a().Pump().SetInterval(std::chrono::nanoseconds(0));
}

std::string GuiProgram::WriteImage(const TempFolder& folder, std::string_view name,
                                   const std::vector<std::uint8_t>& bytes) {
  const std::string path = folder / name;
  WriteFile(path, std::span<const std::uint8_t>(bytes));
  return path;
}

void ClickButton(gui::ImageButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void MoveOver(QWidget* control) {
  const QPointF centre = QRectF(control->rect()).center();
  QMouseEvent move(QEvent::MouseMove, centre, control->mapToGlobal(centre), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(control, &move);
}

ScriptedUser::ScriptedUser() {
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

void ScriptedUser::Poll() {
  for (Action& action : actions_) {
    if (!action.Done && action.When()) {
      action.Done = true;
      // Outside this timer's slot: a timer does not fire again while its
      // slot runs, and the action may open a modal window to be answered.
      QTimer::singleShot(0, this, action.Act);
    }
  }
  QWidget* modal = QApplication::activeModalWidget();
  // Each answer closes its window at once, so a window still open later is
  // the next question (the boxes are reused).
  if (modal == nullptr || !modal->isVisible() || next_answer_ >= answers_.size()) {
    return;
  }
  const Answer& answer = answers_[next_answer_++];
  auto* message = modal->findChild<QLabel*>(QStringLiteral("InfoLabel"));
  Seen << modal->objectName() + ": " + (message != nullptr ? message->text() : QString());
  if (answer.Button == QStringLiteral("Esc")) {
    // To the control with the focus, which passes it on to its window.
    QWidget* focus = modal->focusWidget();
    QTest::keyClick(focus != nullptr ? focus : modal, Qt::Key_Escape);
    return;
  }
  auto* control = modal->findChild<QWidget*>(answer.Button);
  if (control != nullptr) {
    QTest::mouseClick(control, Qt::LeftButton);
  }
}

AnyWindow::AnyWindow(GuiProgram& program, const QString& name) {
  gui::Program& p = program.Get();
  gui::ProgramState& state = p.State;
  if (name == "Form1a") {
    window_ = &p.Form1a();
  } else if (name == "Form1b") {
    window_ = &p.Form1b();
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
        name == "Form4a" ? gui::PromotionWindow::Which::First : gui::PromotionWindow::Which::Second,
        state.Language, state.Registry, state.Settings, state.Seams.ShellOpen);
  }
  if (owned_) {
    window_ = owned_.get();
  }
}

AnyWindow::~AnyWindow() {
  window_->hide();
}

bool AnyWindow::ShowActive() const {
  window_->show();
  window_->activateWindow();
  return QTest::qWaitForWindowActive(window_);
}

}  // namespace kelvara::testing
