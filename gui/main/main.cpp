// kelvara: the desktop program. Start-up in its fixed order: the platform
// test and the single running instance, the application title, then the
// four lasting windows (main window, results window, Information box,
// Confirmation box), then the message loop until the main window closes.
//
//   kelvara [IMAGE|DEVICE...]
//
// Images and devices named here are listed after the machine's block devices.

#include <QApplication>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "gui/program.h"
#include "shell/startup.h"
#include "shell/texts.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const auto lock = kelvara::shell::EnterProgram(kelvara::shell::ShowWarningBox);
  if (!lock) {
    return 0;
  }
  const std::string_view title = kelvara::shell::fixed_text::kApplicationTitle;
  QApplication::setApplicationName(
      QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  // No display name: the platform would append it to every window's title
  // ("Kelvara results — Kelvara").

  kelvara::gui::ProgramSeams seams;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    seams.Sources.push_back(arguments[i].toStdString());
  }
  kelvara::gui::Program program(seams);
  program.Form1a().show();
  return QApplication::exec();
}
