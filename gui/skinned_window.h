#pragma once
// The window kit every window of the program is built from: a borderless
// window covered by its skin, picture buttons with a hover look, a caption
// strip that moves the window, Esc where the window allows it, and the
// controls of each window described as one table (name, kind, place, size,
// text key) that the kit builds.

#include <QDialog>
#include <QLabel>
#include <QRect>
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Art art_;
};

// The skin's button: a normal and a hover picture at one place and a caption
// label over them; all three share the click and the hover handling. Top
// buttons have no label and show their caption as a tooltip.
struct ImageButton {
  Picture* A = nullptr;     // normal look, visible at rest
  Picture* B = nullptr;     // hover look, hidden at rest
  QLabel* Label = nullptr;  // caption, or nullptr
  std::function<void()> Click;

  // Shows or hides the whole button (both pictures and the label); shown, it
  // has its normal look.
  void SetShown(bool shown) const;
  void SetEnabled(bool enabled) const;
  [[nodiscard]] bool HoverShown() const { return !B->isHidden(); }
  // The three controls, for event routing.
  [[nodiscard]] bool Owns(const QObject* control) const;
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
};

enum class ButtonLook { Bar, Help, About, Minimize, Close };

// One row of a window's table of controls. Text is looked up in the language
// pack (for top buttons: the tooltip, looked up once per picture).
struct ControlRow {
  using Slot = std::variant<QLabel**, ImageButton*, QComboBox**, QPlainTextEdit**, QCheckBox**>;
  std::string_view Name;
  Slot Target;
  QRect Place;  // left, top, width, height in client pixels (0 x 0: sized by the kit)
  std::optional<shell::TextId> Text = std::nullopt;
  LabelStyle Style = LabelStyle::Plain;  // labels
  ButtonLook Look = ButtonLook::Bar;     // buttons
};

// What sets one window apart from another.
struct WindowLook {
  QSize Client;
  Art Skin = Art::DialogSkin;
  int CaptionHeight = 0;       // the caption strip: client y below this
  int CaptionRight = 0;        // and client x below this, when not 0
  bool EscCloses = false;      // Esc closes the window (a plain close)
  bool BoldFont = false;       // dialogs use a bold window font
  int LabelDrop = 8;           // a bar button's label lies this far below its top
  bool TaskbarWindow = false;  // a window of its own on the taskbar, not a dialog
};

// "Cream", the colour of the dialogs' message texts and the main window's
// description and step names.
inline constexpr QRgb kCreamText = 0xFFF8FCD7;
// Background of the hint windows' check box.
inline constexpr QRgb kCheckBackground = 0xFF7AA3F3;

class SkinnedWindow : public QDialog {
 public:
  // The window's answer to the system's question where the pointer is.
  enum class HitTest { Client, Caption };

  SkinnedWindow(const WindowLook& look, const shell::LanguagePack& language, QWidget* parent);

  // The caption strip, with strict bounds: a press there moves the window.
  [[nodiscard]] HitTest WMNCHitTest(QPoint client) const;
  // Hover enter, for any of the button's three controls.
  void ButtonMouseMove(ImageButton& button);
  // Hover reset: the pointer reached the background.
  void WndImageMouseMove();

  // The window opens centred on this window (nullptr: on the desktop).
  void CentreOn(QWidget* window) { centre_on_ = window; }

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

  // A window may narrow the hover rules of a button.
  [[nodiscard]] virtual bool HoverEnterAllowed(const ImageButton& button) const;
  [[nodiscard]] virtual bool HoverResetAllowed(const ImageButton& button) const;
  // Keys the window answers besides Esc; false leaves the key alone.
  virtual bool FormKeyDown(int key);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildButton(const ControlRow& row, ImageButton& button);
  void Watch(QWidget* control);

  WindowLook look_;
  const shell::LanguagePack& language_;
  std::vector<ControlRow> rows_;
  std::vector<ImageButton*> buttons_;
  QWidget* centre_on_ = nullptr;
  ImageButton* pressed_ = nullptr;
};

// The window's font: "Arial" at the given pixel height.
[[nodiscard]] QFont ArialFont(int pixels, bool bold);

}  // namespace kelvara::gui
