#pragma once
// The program's artwork, painted in code: window skins, the bar buttons of
// the dialogs and the main window, the 16 x 16 top-button glyphs and the step
// squares. Every picture is painted at the device pixel ratio of the screen
// it is shown on, so it stays crisp at 100 % and 200 % scaling, and is cached
// per kind, size and ratio.

#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kelvara::gui {

enum class Art {
  MainSkin,      // main window: gradient, darker title band with "Kelvara", step panel
  DialogSkin,    // message and hint windows: gradient with a darker caption band
  ResultsSkin,   // results window
  AboutSkin,     // About window: the product's name and a light panel behind the links
  BrisquelSkin,  // first promotion window: a rectangle
  LumivexSkin,   // second promotion window: rounded corners in kSkinTransparent
  BarNormal,     // rounded blue bar (112 x 30)
  BarHover,      // the same bar in a deeper shade
  HelpNormal,    // top-button glyphs (16 x 16)
  HelpHover,
  AboutNormal,
  AboutHover,
  MinimizeNormal,
  MinimizeHover,
  CloseNormal,
  CloseHover,
  StepUnlit,  // grey square (16 x 16)
  StepLit,    // green square
};

// The texts from the language pack that a skin paints; the other pictures
// paint none.
struct ArtWords {
  QString Title;  // the About window's title band
  QString Line;   // the About window's line under the product's name
};

// The picture of kind art at the logical size, for a screen of ratio dpr.
[[nodiscard]] QPixmap PaintArt(Art art, QSize size, qreal dpr, const ArtWords& words = {});

// The windows were drawn for a font 11 pixels high; a text drawn at n design
// pixels takes the desktop's own font (the application font) at n / 11 of its
// size, so the user's choice of font and size carries through every window.
inline constexpr int kDesignFontPixels = 11;
[[nodiscard]] QFont DesktopFont(int design_pixels, bool bold);

// The colour of a shaped skin's corners, which the window's outline leaves
// out; the skin's pixel (1, 1) has it.
inline constexpr QRgb kSkinTransparent = 0xFFFF00FF;
// Radius of the second promotion window's rounded corners.
inline constexpr int kLumivexCornerRadius = 16;

// Height of the darker band at the top of each skin, in logical pixels.
inline constexpr int kMainTitleBand = 56;
inline constexpr int kDialogTitleBand = 34;
inline constexpr int kResultsTitleBand = 40;

}  // namespace kelvara::gui
