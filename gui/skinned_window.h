#pragma once
// The window kit every window of the program is built from: a borderless
// window covered by its skin, picture buttons with a hover look, a caption
// strip that moves the window, Esc where the window allows it, and the
// controls of each window described as one table (name, kind, place, size,
// text key) that the kit builds.

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QRect>
#include <bitset>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/artwork.h"
#include "shell/language_pack.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace kelvara::gui {

// A picture control: paints its artwork at the screen's pixel ratio.
class Picture : public QWidget {
 public:
  Picture(Art art, QWidget* parent);
  [[nodiscard]] Art Artwork() const { return art_; }
  // The language pack's texts the artwork paints (see PaintArt).
  void SetWords(ArtWords words);
  [[nodiscard]] const ArtWords& Words() const { return words_; }
  // Where the picture's parts lie (a skin that grew with its window).
  void SetMap(SkinMap map);
  [[nodiscard]] const SkinMap& Map() const { return map_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Art art_;
  ArtWords words_;
  SkinMap map_;
};

// The skin's button: a real button that paints its normal or its hover
// picture and its caption over it. It takes the keyboard focus (Tab), is
// pressed with Space and Return, shows a focus ring in the skin's colours and
// is named by its caption (top buttons, which have no caption, by their hint).
// A caption wider than the bar is elided and shown whole as a tooltip.
class ImageButton : public QAbstractButton {
 public:
  // label_drop: how far below the bar's top its caption's 14-pixel line
  // starts; negative for a top button, which has no caption.
  ImageButton(Art normal, Art hover, int label_drop, QWidget* parent);

  // Runs on every click, from the pointer or the keyboard.
  std::function<void()> Click;

  [[nodiscard]] bool HoverShown() const { return hover_; }
  void SetHover(bool hover);
  // Shows or hides the whole button; shown, it has its normal look.
  void SetShown(bool shown);
  void SetEnabled(bool enabled) { setEnabled(enabled); }
  // The caption is drawn whole, not elided.
  [[nodiscard]] bool CaptionFits() const;
  // Where the caption is drawn, in the button's pixels.
  [[nodiscard]] QRect CaptionRect() const;
  // The size the bar needs for its whole caption: at least its designed
  // 112 x 30; a top button keeps its 16 x 16.
  [[nodiscard]] QSize NeededSize() const;

  [[nodiscard]] QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Art normal_;
  Art hover_art_;
  int label_drop_;
  bool hover_ = false;
};

// A text label whose text is measured: a text that does not fit its place is
// elided (a word-wrapped one on its last visible line) and shown whole as a
// tooltip; it never runs over its neighbours.
class TextLabel : public QLabel {
 public:
  explicit TextLabel(QWidget* parent);
  // A label sized to its text grows at most this wide (0: no bound).
  void SetMaxWidth(int width) { max_width_ = width; }
  [[nodiscard]] int MaxWidth() const { return max_width_; }
  // The whole text is shown.
  [[nodiscard]] bool TextFits() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int max_width_ = 0;
};

// An address the user follows: taken by Tab, followed with the pointer,
// Return or Space; a screen reader sees a link.
class LinkLabel : public TextLabel {
 public:
  explicit LinkLabel(QWidget* parent);
  std::function<void()> Activated;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// One row of step indicators: ten slots, each unlit (grey) or lit (green),
// painted by the row itself. For a screen reader it is a progress bar named
// by its step whose value is the step's percentage.
class StepIndicator : public QProgressBar {
 public:
  static constexpr int kSlots = 10;

  explicit StepIndicator(QWidget* parent);
  [[nodiscard]] bool Lit(int slot) const;  // slot 1 to 10
  void LightSlot(int slot);
  void LightAll();
  void DarkenAll();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::bitset<kSlots> lit_;
};

// How a label looks.
enum class LabelStyle {
  Plain,        // window font, white
  Description,  // centred, word-wrapped, cream
  Status,       // sized to its text, white
  StepName,     // bold, cream
  Percent,      // centred, bold, white
  Title,        // white, bold 13 pixels: a dialog's title in its caption strip
  Message,      // centred, word-wrapped, bold, cream: a dialog's message
  CheckText,    // the hint windows' check box caption, cream
  PanelText,    // dark text on the light panel of a skin
  Headline,     // centred, word-wrapped, bold, yellow: a promotion window's first line
  Link,         // an address: blue, underlined, hand-pointer cursor
  BoldLink,     // centred, blue, bold underlined, hand-pointer cursor
  SkinLink,     // an action on the dark skin: cream, underlined, hand-pointer cursor
};

// The style is a link: a LinkLabel, clicked or pressed with Return and Space.
[[nodiscard]] constexpr bool IsLinkStyle(LabelStyle style) {
  return style == LabelStyle::Link || style == LabelStyle::BoldLink ||
         style == LabelStyle::SkinLink;
}

enum class ButtonLook { Bar, Help, About, Minimize, Close };

// One row of a window's table of controls. Text is looked up in the language
// pack (for top buttons: the tooltip, looked up once per picture).
struct ControlRow {
  using Slot = std::variant<QLabel**, ImageButton**, QComboBox**, QPlainTextEdit**, QCheckBox**,
                            StepIndicator**>;
  std::string_view Name;
  Slot Target;
  QRect Place;  // left, top, width, height in client pixels (0 x 0: sized by the kit)
  std::optional<shell::TextId> Text = std::nullopt;
  LabelStyle Style = LabelStyle::Plain;  // labels
  ButtonLook Look = ButtonLook::Bar;     // buttons
  int FontPixels = 0;                    // labels: the font's height, when not the style's own
  Qt::Alignment Align = {};              // labels: the alignment, when not the style's own
  // In a resizable window: the edges of the control that keep their distance
  // to the window's edges as the user resizes it (left and top: it stays
  // where it is; left and right: it widens with the window; right alone: it
  // moves with the right edge).
  Qt::Edges Anchors = Qt::LeftEdge | Qt::TopEdge;
};

// Background of the hint windows' check box.
inline constexpr QRgb kCheckBackground = 0xFF7AA3F3;

// What sets one window apart from another.
struct WindowLook {
  QSize Client;
  Art Skin = Art::DialogSkin;
  int CaptionHeight = 0;                    // the caption strip: client y below this
  int CaptionRight = 0;                     // and client x below this, when not 0
  bool EscCloses = false;                   // Esc closes the window (a plain close)
  bool BoldFont = false;                    // dialogs use a bold window font
  int LabelDrop = 8;                        // a bar button's label lies this far below its top
  bool TaskbarWindow = false;               // a window of its own on the taskbar, not a dialog
  QRgb CheckBackground = kCheckBackground;  // behind the window's check box
  // The user may resize the window: by a size grip in its bottom right
  // corner (and the window manager's resize, where it offers one), never
  // below what its controls need; the skin is painted at every size and the
  // caption strip still moves it.
  bool Resizable = false;
};

// "Cream", the colour of the dialogs' message texts and the main window's
// description and step names.
inline constexpr QRgb kCreamText = 0xFFF8FCD7;

class SkinnedWindow : public QDialog {
 public:
  // The window's answer to the system's question where the pointer is.
  enum class HitTest { Client, Caption };

  SkinnedWindow(const WindowLook& look, const shell::LanguagePack& language, QWidget* parent);

  // The caption strip, with strict bounds: a press there moves the window.
  [[nodiscard]] HitTest WMNCHitTest(QPoint client) const;
  // The client size the window was designed at.
  [[nodiscard]] QSize DesignSize() const { return look_.Client; }
  // The size its controls need for their texts at the desktop font: the
  // designed size while everything fits there, never more than the screen's
  // available area. A resizable window is never made smaller than this.
  [[nodiscard]] QSize FittedSize() const { return fitted_size_; }
  // Every text found room at the fitted size (false: the screen was too small
  // and some texts are shown elided, whole in their tooltips).
  [[nodiscard]] bool TextsFitted() const { return texts_fitted_; }
  // How the design's places were spread to make room for the texts.
  [[nodiscard]] const SkinMap& LayoutMap() const { return map_; }
  // The caption strip's extent at the fitted size (client y below Height, x
  // below Right when not 0).
  [[nodiscard]] int CaptionHeight() const { return caption_height_; }
  [[nodiscard]] int CaptionRight() const { return caption_right_; }
  [[nodiscard]] bool Resizable() const { return look_.Resizable; }
  [[nodiscard]] QWidget* SizeGrip() const { return grip_; }
  // Hover enter, when the pointer moves over a button.
  void ButtonMouseMove(ImageButton& button);
  // Hover reset: the pointer reached the background.
  void WndImageMouseMove();

  // The window opens centred on this window (nullptr: on the desktop).
  void CentreOn(QWidget* window) { centre_on_ = window; }

  // The button Return presses wherever the focus is (nullptr: none).
  [[nodiscard]] ImageButton* DefaultButton() const { return default_; }
  [[nodiscard]] bool EscCloses() const { return look_.EscCloses; }
  // The controls Tab walks, in order; the first one has the focus when the
  // window opens.
  [[nodiscard]] const std::vector<QWidget*>& TabOrder() const { return tab_order_; }

  Picture* WndImage = nullptr;

 protected:
  // Builds the controls of the table in its order: create, connect, place,
  // and set their texts unless the window sets them later (SetTableTexts).
  enum class Texts { Now, Later };
  void BuildControls(std::vector<ControlRow> rows, Texts texts = Texts::Now);
  // Looks up the texts of the table's rows, in the table's order.
  void SetTableTexts();
  [[nodiscard]] const shell::LanguagePack& Language() const { return language_; }
  [[nodiscard]] QString Text(shell::TextId id) const;
  // A left click on the control (a label: a link or a check box's caption)
  // runs click; a link also runs it on Return and Space.
  void OnClick(QWidget* control, std::function<void()> click);
  void SetDefaultButton(ImageButton* button) { default_ = button; }
  // Tab walks the controls in this order (hidden and disabled ones are
  // passed over); the first has the focus when the window opens.
  void SetTabOrder(std::vector<QWidget*> order);
  // A label sized to its text is bounded by the window's edge and by the
  // controls to its right on its line, so that a long text never covers one.
  void BoundSizedLabel(TextLabel& label) const;
  // A word-wrapped label whose text needs more lines than its place holds
  // grows down, then up, into free space (never over a control shown).
  void GrowWrappedLabel(QLabel& label) const;
  // Lays the table's controls out for their present texts at the desktop
  // font, and sizes the window to them. While everything fits its designed
  // place, the design is kept exactly. Otherwise the design is spread: its
  // x coordinates stretched by the least factor that gives every control the
  // width its text needs without touching its neighbours, and rows inserted
  // where a taller text needs them (everything below moves down; the title
  // band and the caption strip grow with what they hold). The window grows
  // with it, at most to the screen's available area; what still does not fit
  // there is elided as a last resort. Called once the texts are set, and
  // again whenever a text that may need more room changes.
  void FitLayout();
  // The layout keeps room in label for text as well as for its present text
  // (the widest text it will show, such as "100 %").
  void ReserveText(QLabel* label, const QString& text) { reserved_.emplace_back(label, text); }
  // A label whose text changed lays the window out anew when the text now
  // runs past the window's edge or over another control.
  void RefitIfOutgrown(QLabel& label);

  // A window may narrow the hover rules of a button.
  [[nodiscard]] virtual bool HoverEnterAllowed(const ImageButton& button) const;
  [[nodiscard]] virtual bool HoverResetAllowed(const ImageButton& button) const;
  // Keys the window answers besides Esc; false leaves the key alone.
  virtual bool FormKeyDown(int key);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildButton(const ControlRow& row, ImageButton*& button);
  void Watch(QWidget* control);
  // The window takes the fitted size (a resizable one at least that size)
  // and its controls their fitted places, anchored to the present size.
  void ApplyFittedSize();
  void PlaceAnchored();

  WindowLook look_;
  const shell::LanguagePack& language_;
  std::vector<ControlRow> rows_;
  std::vector<ImageButton*> buttons_;
  std::vector<std::pair<QWidget*, std::function<void()>>> clicks_;
  QWidget* centre_on_ = nullptr;
  ImageButton* default_ = nullptr;
  std::vector<QWidget*> tab_order_;
  // The controls' places at the fitted size, in the order of rows_.
  std::vector<QRect> fitted_places_;
  QSize fitted_size_;
  bool texts_fitted_ = true;
  SkinMap map_;
  int caption_height_ = 0;
  int caption_right_ = 0;
  QWidget* grip_ = nullptr;
  std::vector<std::pair<QLabel*, QString>> reserved_;
};

}  // namespace kelvara::gui
