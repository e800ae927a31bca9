#pragma once
// What the window tests share: a program of their own (private settings
// file, no block devices, an empty program folder) and a user who answers
// modal windows and clicks buttons as the program runs.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/program.h"
#include "gui/skinned_window.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::testing {

// A program whose volume list holds the given images only.
class GuiProgram {
 public:
  explicit GuiProgram(std::vector<std::string> images = {}, bool hint1 = false, bool hint2 = false);

  // An image file in the test's folder, written from bytes.
  [[nodiscard]] static std::string WriteImage(const TempFolder& folder, std::string_view name,
                                              const std::vector<std::uint8_t>& bytes);

  // The program is run again on the same settings and folders, as the user
  // starts it anew.
  void Restart();

  [[nodiscard]] gui::Program& Get() { return *program_; }
  // What the program is started with; a change shows at the next Restart.
  [[nodiscard]] gui::ProgramSeams& Seams() { return seams_; }
  [[nodiscard]] const platform::Registry& Registry() const { return registry_; }
  [[nodiscard]] const TempFolder& Folder() const { return folder_; }
  // What the program handed to the desktop to open, in order; nothing is
  // really opened.
  [[nodiscard]] const std::vector<std::string>& Opened() const { return opened_; }

 private:
  TempFolder folder_;
  platform::Registry registry_;
  std::vector<std::string> opened_;
  gui::ProgramSeams seams_;
  std::unique_ptr<gui::Program> program_;
};

// One of the program's windows by its name ("Form1a", "Form3c", ...), made
// as the program makes it; the ones the program keeps for its whole run are
// borrowed from it, the others made here and released with this.
class AnyWindow {
 public:
  AnyWindow(GuiProgram& program, const QString& name);
  ~AnyWindow();
  AnyWindow(const AnyWindow&) = delete;
  AnyWindow& operator=(const AnyWindow&) = delete;

  gui::SkinnedWindow& operator*() const { return *window_; }
  gui::SkinnedWindow* operator->() const { return window_; }

  // Shown without a nested loop of its own, active, with the keyboard.
  [[nodiscard]] bool ShowActive() const;

 private:
  gui::SkinnedWindow* window_ = nullptr;
  std::unique_ptr<gui::SkinnedWindow> owned_;
};

// Clicks a skinned button the way the mouse does.
void ClickButton(gui::ImageButton* button);
// The pointer moves over a control.
void MoveOver(QWidget* control);

// Plays the user while the program runs: answers each modal window as it
// opens, in order, and runs actions when their moment comes.
class ScriptedUser : public QObject {
 public:
  struct Answer {
    QString Button;  // object name of the control to click ("Button1"), or "Esc"
  };
  ScriptedUser();

  // The next modal window to open is answered so.
  void ThenAnswer(const QString& button) { answers_.push_back({button}); }
  // Runs act once, the first time when() holds.
  void When(std::function<bool()> when, std::function<void()> act) {
    actions_.push_back({std::move(when), std::move(act), false});
  }

  // For each modal window answered: its name ("Form3a") and its message text.
  QStringList Seen;

 private:
  struct Action {
    std::function<bool()> When;
    std::function<void()> Act;
    bool Done;
  };
  void Poll();

  QTimer timer_;
  std::vector<Answer> answers_;
  std::size_t next_answer_ = 0;
  std::vector<Action> actions_;
};

}  // namespace kelvara::testing
