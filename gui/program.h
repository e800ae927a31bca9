#pragma once
// The running program: the state its windows share and its four lasting
// windows, created in start-up order (the main window, the results window,
// the Information box and the Confirmation box). A test makes its own
// Program with seams pointing at its own folders.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan/scan_session.h"
#include "platform/drive_table.h"
#include "platform/qt/desktop_open.h"
#include "platform/qt/registry.h"
#include "platform/system_paths.h"
#include "shell/environment_paths.h"
#include "shell/language_pack.h"
#include "shell/settings.h"

namespace kelvara::gui {

class ConfirmationBox;
class InformationBox;
class MainWindow;
class ResultsWindow;

// Where the program looks at the machine.
struct ProgramSeams {
  // Images and devices named on the command line; they are lettered after
  // the block devices.
  std::vector<std::string> Sources;
  platform::SystemPaths System;
  // The settings store file; nothing: the user's own store.
  std::optional<std::string> SettingsFile;
  // The folder of languages, find.ini and help; nothing: the program's folder.
  std::optional<std::string> ProgramDir;
  // The desktop's language, which picks the language file ("de_DE.UTF-8"
  // opens German.lng where it is present); nothing: the one the environment
  // names (platform::DesktopLanguage).
  std::optional<std::string> DesktopLanguage;
  // Hands a file or an address to the desktop (the help, the links of the
  // About and promotion windows).
  std::function<void(std::string_view target)> ShellOpen = platform::ShellOpen;
};

// What the windows share; filled by the main window's creation handler.
struct ProgramState {
  explicit ProgramState(const ProgramSeams& seams);

  ProgramSeams Seams;
  shell::EnvironmentPaths Paths;
  platform::DriveTable Drives;
  platform::Registry Registry;
  shell::Settings Settings;
  shell::LanguagePack Language{std::string()};
  engine::ScanSession Session;
};

class Program {
 public:
  explicit Program(const ProgramSeams& seams);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] MainWindow& Form1a() { return *form1a_; }
  [[nodiscard]] ResultsWindow& Form1b() { return *form1b_; }
  [[nodiscard]] InformationBox& Form3a() { return *form3a_; }
  [[nodiscard]] ConfirmationBox& Form3b() { return *form3b_; }

  ProgramState State;

 private:
  // Destroyed in reverse order: the boxes (owned by the main window) first.
  std::unique_ptr<MainWindow> form1a_;
  std::unique_ptr<ResultsWindow> form1b_;
  std::unique_ptr<InformationBox> form3a_;
  std::unique_ptr<ConfirmationBox> form3b_;
};

}  // namespace kelvara::gui
