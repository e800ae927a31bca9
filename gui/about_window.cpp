#include "gui/about_window.h"

#include "shell/texts.h"

namespace kelvara::gui {
namespace {

using shell::TextId;

constexpr QSize kAboutSize(380, 350);
constexpr int kAboutCaption = 60;
// The captions before the links end here: a longer translation grows to the
// left, as a right-aligned label does (a label sized to its text and aligned
// right is anchored at its right end).
constexpr int kCaptionRight = 170;

WindowLook AboutLook() {
  WindowLook look;
  look.Client = kAboutSize;
  look.Skin = Art::AboutSkin;
  look.CaptionHeight = kAboutCaption;
  look.EscCloses = true;
  look.BoldFont = true;
  return look;
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

AboutWindow::AboutWindow(const shell::LanguagePack& language, const shell::Settings& settings,
                         AddressOpener open, QWidget* centre_on)
    : SkinnedWindow(AboutLook(), language, centre_on), settings_(settings), open_(std::move(open)) {
  setObjectName(QStringLiteral("Form2a"));
  setWindowTitle(Text(TextId::AboutAbout));
  CentreOn(centre_on);
  constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
  BuildControls(
      {
          {"VersionLabel",
           &VersionLabel,
           QRect(136, 72, 105, 14),
           {},
           LabelStyle::Plain,
           {},
           0,
           Qt::AlignCenter},
          {"HomePageLabel1",
           &HomePageLabel1,
           QRect(kCaptionRight, 240, 0, 0),
           {},
           LabelStyle::PanelText,
           {},
           0,
           kRight},
          {"HomePageLabel2", &HomePageLabel2, QRect(176, 240, 0, 0), {}, LabelStyle::Link},
          {"SupportLabel1",
           &SupportLabel1,
           QRect(kCaptionRight, 260, 0, 0),
           {},
           LabelStyle::PanelText,
           {},
           0,
           kRight},
          {"SupportLabel2", &SupportLabel2, QRect(176, 260, 0, 0), {}, LabelStyle::Link},
          {"Button1", &Button1, QRect(134, 296, 0, 0), TextId::ButtonsClose},
      },
      Texts::Later);
  OnClick(HomePageLabel2, [this] { HomePageLabel2Click(); });
  OnClick(SupportLabel2, [this] { SupportLabel2Click(); });
  Button1->Click = [this] { close(); };
  // Close has the focus and takes Return; Tab reaches the two links.
  SetTabOrder({Button1, HomePageLabel2, SupportLabel2});
  SetDefaultButton(Button1);
  CreateForm();
}

void AboutWindow::CreateForm() {
  WndImage->SetWords({Text(TextId::AboutAbout), Text(TextId::AboutMessage3)});
  // The number is the program's own, whatever the language file says.
  VersionLabel->setText(Text(TextId::AboutVersion) + ' ' +
                        FromUtf8(shell::fixed_text::kVersionNumber));
  HomePageLabel1->setText(Text(TextId::AboutHomepage));
  HomePageLabel1->adjustSize();
  HomePageLabel2->setText(QString::fromStdString(settings_.HomePage));
  HomePageLabel2->setToolTip(Text(TextId::AboutMessage1));
  HomePageLabel2->adjustSize();
  HomePageLabel2->setAccessibleName(HomePageLabel1->text() + ' ' + HomePageLabel2->text());
  SupportLabel1->setText(Text(TextId::AboutSupport));
  SupportLabel1->adjustSize();
  SupportLabel2->setText(QString::fromStdString(settings_.SupportMail));
  SupportLabel2->setToolTip(Text(TextId::AboutMessage2));
  SupportLabel2->adjustSize();
  SupportLabel2->setAccessibleName(SupportLabel1->text() + ' ' + SupportLabel2->text());
  SetTableTexts();  // the Close button
  FitLayout();
}

void AboutWindow::HomePageLabel2Click() {
  open_(settings_.HomePage);  // a failure is not reported
}

void AboutWindow::SupportLabel2Click() {
  open_(shell::MailtoAddress(settings_.SupportMail));
}

}  // namespace kelvara::gui
