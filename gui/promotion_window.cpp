/*
 * Builds and runs the two promotion windows from a single class, with the differences between them
 * held in a table of layout values. The constructor picks its table through LayoutOf, passes the
 * look to the base window, creates the controls, fills in the texts and only then fits the layout,
 * because the texts decide how much room is needed. Wanted chooses which window is due from the
 * settings flags. A tick in the check box stays in the control until Button1Click reads it and
 * clears the flag that Wanted tests.
 */
#include "gui/promotion_window.h"

#include "gui/skin_region.h"
#include "shell/texts.h"

namespace kelvara::gui {
namespace {

using shell::TextId;

// The size before any growth; the constructor compares the fitted window with it to tell whether
// the outline must be cut again.
constexpr QSize kPromotionSize(320, 280);
// The background of the promotion windows' check box.
constexpr QRgb kPromotionCheckBackground = 0xFF83B1F7;

// What sets the two windows apart.
struct PromotionLayout {
  const char* Name;
  const char* Title;
  Art Skin;
  int CaptionHeight;
  int TextPixels;  // the two messages
  QRect Message1;
  QRect Message2;
  // Both tops clear the check box, which ends at 200 + 17 = 217: the first window's button starts
  // at 242, the second's at 240.
  int ButtonTop;
  TextId Text1;
  TextId Text2;
  TextId Text3;
  shell::SettingFlag Flag;
};

// The tables are static, so the returned reference stays valid after the call; the constructor and
// Button1Click both rely on that.
const PromotionLayout& LayoutOf(PromotionWindow::Which which) {
  static const PromotionLayout kFirst{"Form4a",
                                      "Brisquel",
                                      Art::BrisquelSkin,
                                      40,
                                      12,
                                      QRect(10, 52, 300, 30),
                                      QRect(10, 96, 300, 56),
                                      242,
                                      TextId::BrisquelMessage1,
                                      TextId::BrisquelMessage2,
                                      TextId::BrisquelMessage3,
                                      shell::SettingFlag::Brisquel};
  static const PromotionLayout kSecond{"Form4b",
                                       "Lumivex",
                                       Art::LumivexSkin,
                                       60,
                                       13,
                                       QRect(10, 48, 300, 32),
                                       QRect(10, 92, 300, 64),
                                       240,
                                       TextId::LumivexMessage1,
                                       TextId::LumivexMessage2,
                                       TextId::LumivexMessage3,
                                       shell::SettingFlag::Lumivex};
  return which == PromotionWindow::Which::First ? kFirst : kSecond;
}

WindowLook PromotionLook(const PromotionLayout& layout) {
  WindowLook look;
  look.Client = kPromotionSize;
  look.Skin = layout.Skin;
  look.CaptionHeight = layout.CaptionHeight;
  look.EscCloses = true;
  look.BoldFont = true;
  look.CheckBackground = kPromotionCheckBackground;
  return look;
}

}  // namespace

// The registry and settings are kept as references, so both must outlive the window.
PromotionWindow::PromotionWindow(Which which, const shell::LanguagePack& language,
                                 const platform::Registry& registry, shell::Settings& settings,
                                 AddressOpener open)
    : SkinnedWindow(PromotionLook(LayoutOf(which)), language, nullptr),
      which_(which),
      registry_(registry),
      settings_(settings),
      open_(std::move(open)) {
  const PromotionLayout& layout = LayoutOf(which);
  setObjectName(QString::fromUtf8(layout.Name));
  setWindowTitle(QString::fromUtf8(layout.Title));
  BuildControls(
      {
          {"InfoLabel1",
           &InfoLabel1,
           layout.Message1,
           {},
           LabelStyle::Headline,
           {},
           layout.TextPixels},
          {"InfoLabel2",
           &InfoLabel2,
           layout.Message2,
           {},
           LabelStyle::Message,
           {},
           layout.TextPixels},
          {"InfoLabel3", &InfoLabel3, QRect(10, 168, 300, 16), {}, LabelStyle::BoldLink, {}, 13},
          {"Check1", &Check1, QRect(60, 200, 17, 17)},
          {"CheckLabel", &CheckLabel, QRect(80, 202, 0, 0), {}, LabelStyle::CheckText},
          {"Button1", &Button1, QRect(104, layout.ButtonTop, 0, 0)},
      },
      Texts::Later);
  // CreateForm: the second window takes its outline from its skin first.
  if (which == Which::Second) {
    // A mask is in the window's own coordinates, so the skin is painted at the window's size
    // before its region is taken.
    const QImage skin = PaintArt(layout.Skin, kPromotionSize, 1.0).toImage();
    setMask(BuildSkinRegion(skin));
  }
  InfoLabel1->setText(Text(layout.Text1));
  InfoLabel2->setText(Text(layout.Text2));
  InfoLabel3->setText(Text(layout.Text3));
  // Runs after the texts are set, since the height a wrapped label needs depends on its text.
  GrowWrappedLabel(*InfoLabel1);
  GrowWrappedLabel(*InfoLabel2);
  CheckLabel->setText(Text(TextId::BrisquelMessage4));
  // The table gives this label a size of 0 by 0, so it takes its size from its text here.
  CheckLabel->adjustSize();
  CheckLabel->setCursor(Qt::PointingHandCursor);
  Button1->setText(Text(TextId::ButtonsOk));
  Check1->setChecked(false);
  // The caption is a separate label, so the box itself has no text for a screen reader to speak.
  Check1->setAccessibleName(CheckLabel->text());
  InfoLabel3->setAccessibleDescription(Text(layout.Text1));
  FitLayout();
  // A window grown for its texts takes its outline from its grown skin.
  if (which == Which::Second && size() != kPromotionSize) {
    // Replaces the first mask, which covers only 320 by 280: a window grown to 300 high would
    // otherwise lose its lowest 20 rows.
    setMask(BuildSkinRegion(PaintArt(layout.Skin, size(), 1.0, LayoutMap()).toImage()));
  }

  OnClick(InfoLabel3, [this] { InfoLabel3Click(); });
  // Makes a click on the caption act like a click on the box.
  OnClick(CheckLabel, [this] { Check1->toggle(); });
  Button1->Click = [this] { Button1Click(); };
  // Ok has the focus and takes Return; Tab reaches the link and the check box.
  SetTabOrder({Button1, InfoLabel3, Check1});
  SetDefaultButton(Button1);
}

// Brisquel is tested first, so with both flags set the second window has its turn only once
// Brisquel is off.
std::optional<PromotionWindow::Which> PromotionWindow::Wanted(const shell::Settings& settings) {
  if (settings.Brisquel) {
    return Which::First;
  }
  if (settings.Lumivex) {
    return Which::Second;
  }
  return std::nullopt;
}

void PromotionWindow::InfoLabel3Click() {
  // The address is read from the settings at the click, and the window stays open afterwards.
  open_(which_ == Which::First ? settings_.BrisquelDownload : settings_.LumivexDownload);
}

void PromotionWindow::Button1Click() {
  if (Check1->isChecked()) {
    // Clears only the flag of the window shown; the other promotion keeps its own.
    shell::ClearSettingFlag(registry_, settings_, LayoutOf(which_).Flag);
  }
  close();
}

}  // namespace kelvara::gui
