#include "gui/dialogs.h"

#include <QKeySequence>
#include <algorithm>

namespace kelvara::gui {
namespace {

constexpr QSize kDialogSize(300, 214);
// The caption strip: the top 60 pixels.
constexpr int kDialogCaption = 60;
constexpr QPoint kActionLabelPlace(16, 7);
constexpr QSize kMessageSize(260, 64);
constexpr int kMessageLeft = 20;
constexpr int kBoxMessageTop = 56;
constexpr int kHintMessageTop = 48;

// "Don't show this window again" keeps its English words in every language.
constexpr char kDontShowAgain[] = "Don't show this window again";

WindowLook DialogLook() {
  WindowLook look;
  look.Client = kDialogSize;
  look.Skin = Art::DialogSkin;
  look.CaptionHeight = kDialogCaption;
  look.EscCloses = true;
  look.BoldFont = true;
  return look;
}

}  // namespace

DialogWindow::DialogWindow(const shell::LanguagePack& language, QWidget* parent, QWidget* centre_on)
    : SkinnedWindow(DialogLook(), language, parent) {
  CentreOn(centre_on);
}

std::vector<ControlRow> DialogWindow::CommonRows(shell::TextId title, int message_top,
                                                 std::optional<shell::TextId> message) {
  return {
      {"ActionLabel", &ActionLabel, QRect(kActionLabelPlace, QSize()), title, LabelStyle::Title},
      {"InfoLabel", &InfoLabel, QRect(QPoint(kMessageLeft, message_top), kMessageSize), message,
       LabelStyle::Message},
  };
}

void DialogWindow::showEvent(QShowEvent* event) {
  setWindowTitle(ActionLabel->text());
  // A screen reader reads the message when the dialog opens.
  setAccessibleName(ActionLabel->text());
  setAccessibleDescription(InfoLabel->text());
  SkinnedWindow::showEvent(event);
}

InformationBox::InformationBox(const shell::LanguagePack& language, QWidget* centre_on)
    : DialogWindow(language, centre_on, centre_on) {
  using shell::TextId;
  setObjectName(QStringLiteral("Form3a"));
  std::vector<ControlRow> rows = CommonRows(TextId::ButtonsInformation, kBoxMessageTop, {});
  rows.push_back({"Button1", &Button1, QRect(94, 158, 0, 0), TextId::ButtonsOk});
  BuildControls(rows);
  Button1->Click = [this] { close(); };
  // Ok has the focus; Return and Esc both close the box.
  SetTabOrder({Button1});
  SetDefaultButton(Button1);
  FitLayout();
}

void InformationBox::ShowMessage(const QString& text) {
  InfoLabel->setText(text);
  // A message longer than the label's four lines (a list of files, a scan's
  // notices) makes the box taller instead of being cut off; the Ok button
  // moves down with the label's bottom. A short one gives the designed box.
  FitLayout();
  exec();
}

ConfirmationBox::ConfirmationBox(const shell::LanguagePack& language, QWidget* centre_on)
    : DialogWindow(language, centre_on, centre_on) {
  using shell::TextId;
  setObjectName(QStringLiteral("Form3b"));
  std::vector<ControlRow> rows = CommonRows(TextId::ButtonsConfirmation, kBoxMessageTop, {});
  rows.push_back({"Button1", &Button1, QRect(34, 150, 0, 0), TextId::ButtonsYes});
  rows.push_back({"Button2", &Button2, QRect(158, 150, 0, 0), TextId::ButtonsNo});
  BuildControls(rows);
  Button1->Click = [this] {
    Confirmed = true;
    Answered = true;
    close();
  };
  Button2->Click = [this] {
    Answered = true;
    close();
  };
  // Yes has the focus and is pressed by Return; Tab reaches No.
  SetTabOrder({Button1, Button2});
  SetDefaultButton(Button1);
  FitLayout();
}

bool ConfirmationBox::FormKeyDown(int key) {
  // The first letters of the two answers press them ("Y" and "N" in
  // English), where a translation leaves them different.
  const QString yes = Button1->text().left(1).toUpper();
  const QString no = Button2->text().left(1).toUpper();
  if (yes.isEmpty() || no.isEmpty() || yes == no) {
    return false;
  }
  const QString typed = QKeySequence(key).toString().toUpper();
  if (typed == yes) {
    Button1->click();
    return true;
  }
  if (typed == no) {
    Button2->click();
    return true;
  }
  return false;
}

bool ConfirmationBox::Ask(const QString& question) {
  InfoLabel->setText(question);
  FitLayout();  // a long question makes the box taller, as a long message does
  exec();
  return Confirmed;
}

std::optional<bool> ConfirmationBox::AskOrCancel(const QString& question) {
  const bool yes = Ask(question);
  if (!Answered) {
    return std::nullopt;
  }
  return yes;
}

void ConfirmationBox::showEvent(QShowEvent* event) {
  Confirmed = false;  // every opening asks anew: Esc or any other close answers no
  Answered = false;
  DialogWindow::showEvent(event);
}

HintWindow::HintWindow(Which which, const shell::LanguagePack& language,
                       const platform::Registry& registry, shell::Settings& settings,
                       QWidget* centre_on)
    : DialogWindow(language, nullptr, centre_on),
      which_(which),
      registry_(registry),
      settings_(settings) {
  using shell::TextId;
  setObjectName(which == Which::First ? QStringLiteral("Form3c") : QStringLiteral("Form3d"));
  std::vector<ControlRow> rows =
      CommonRows(TextId::ButtonsHint, kHintMessageTop,
                 which == Which::First ? TextId::DriveHint1 : TextId::DriveHint2);
  rows.push_back({"Check1", &Check1, QRect(52, 125, 17, 17)});
  rows.push_back({"CheckLabel", &CheckLabel, QRect(72, 128, 0, 0), {}, LabelStyle::CheckText});
  rows.push_back({"Button1", &Button1, QRect(94, 158, 0, 0), TextId::ButtonsOk});
  BuildControls(rows);
  CheckLabel->setText(QString::fromUtf8(kDontShowAgain));
  CheckLabel->adjustSize();
  CheckLabel->setCursor(Qt::PointingHandCursor);
  OnClick(CheckLabel, [this] { Check1->toggle(); });
  Check1->setChecked(false);
  Check1->setAccessibleName(CheckLabel->text());
  Button1->Click = [this] { Button1Click(); };
  // Ok has the focus when the window opens; Tab reaches the check box.
  SetTabOrder({Button1, Check1});
  SetDefaultButton(Button1);
  FitLayout();
}

void HintWindow::ShowIfWanted(Which which, const shell::LanguagePack& language,
                              const platform::Registry& registry, shell::Settings& settings,
                              QWidget* centre_on) {
  const bool wanted = which == Which::First ? settings.Hint1 : settings.Hint2;
  if (!wanted) {
    return;
  }
  HintWindow window(which, language, registry, settings, centre_on);
  window.exec();
}

void HintWindow::Button1Click() {
  if (Check1->isChecked()) {
    shell::ClearSettingFlag(
        registry_, settings_,
        which_ == Which::First ? shell::SettingFlag::Hint1 : shell::SettingFlag::Hint2);
  }
  close();
}

}  // namespace kelvara::gui
