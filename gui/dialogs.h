#pragma once
// The small dialogs of one size and layout: the Information box (a message
// and Ok), the Confirmation box (a question, Yes and No) and the two hint
// windows (a note, "Don't show this window again" and Ok).

#include <QCheckBox>
#include <QLabel>

#include "gui/skinned_window.h"
#include "platform/qt/registry.h"
#include "shell/settings.h"

namespace kelvara::gui {

// The layout the four dialogs share.
class DialogWindow : public SkinnedWindow {
 public:
  QLabel* ActionLabel = nullptr;
  QLabel* InfoLabel = nullptr;

 protected:
  // parent owns the window (nullptr: none); it opens centred on centre_on.
  DialogWindow(const shell::LanguagePack& language, QWidget* parent, QWidget* centre_on);
  // The rows every dialog has: the title and the message (at message_top).
  [[nodiscard]] std::vector<ControlRow> CommonRows(shell::TextId title, int message_top,
                                                   std::optional<shell::TextId> message);
  // The window's title (what window lists and screen readers name it by)
  // follows the title drawn in its caption strip.
  void showEvent(QShowEvent* event) override;
};

// Form3a: shows a message until Ok or Esc. Created once and reused.
class InformationBox : public DialogWindow {
 public:
  InformationBox(const shell::LanguagePack& language, QWidget* centre_on);
  // Puts the text into the message label and shows the box modally.
  void ShowMessage(const QString& text);

  ImageButton* Button1 = nullptr;  // Ok
};

// Form3b: asks a question; Confirmed is the answer of the last one.
class ConfirmationBox : public DialogWindow {
 public:
  ConfirmationBox(const shell::LanguagePack& language, QWidget* centre_on);
  // Puts the question into the message label, shows the box modally and
  // returns Confirmed: true only when Yes was pressed.
  [[nodiscard]] bool Ask(const QString& question);
  // The same box for a question that may also be put aside: true for Yes,
  // false for No, nothing when the box was closed otherwise (Esc).
  [[nodiscard]] std::optional<bool> AskOrCancel(const QString& question);

  ImageButton* Button1 = nullptr;  // Yes
  ImageButton* Button2 = nullptr;  // No
  bool Confirmed = false;
  // Whether Yes or No was pressed (not Esc) at the last question.
  bool Answered = false;

 protected:
  void showEvent(QShowEvent* event) override;
  bool FormKeyDown(int key) override;
};

// Form3c (the first hint, when a scan starts) and Form3d (the second, before
// the results window opens). Created for one showing.
class HintWindow : public DialogWindow {
 public:
  enum class Which { First, Second };

  HintWindow(Which which, const shell::LanguagePack& language, const platform::Registry& registry,
             shell::Settings& settings, QWidget* centre_on);

  // Shows a hint window modally when its setting asks for it.
  static void ShowIfWanted(Which which, const shell::LanguagePack& language,
                           const platform::Registry& registry, shell::Settings& settings,
                           QWidget* centre_on);

  QCheckBox* Check1 = nullptr;
  QLabel* CheckLabel = nullptr;
  ImageButton* Button1 = nullptr;  // Ok

 private:
  void Button1Click();

  Which which_;
  const platform::Registry& registry_;
  shell::Settings& settings_;
};

}  // namespace kelvara::gui
