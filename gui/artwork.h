#pragma once
// The program's artwork, painted in code: window skins, the bar buttons of
// the dialogs and the main window, the 16 x 16 top-button glyphs and the step
// squares. Every picture is painted at the device pixel ratio of the screen
// it is shown on, so it stays crisp at 100 % and 200 % scaling, and is cached
// per kind, size and ratio.

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <utility>
#include <vector>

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

// Where a skin's parts lie once its window has grown past its designed size:
// the design's x coordinates are stretched by Sx, and every design row y at
// or below an insertion point moves down by that point's amount (the window
// grew there to make room for a text). The default is the designed layout.
struct SkinMap {
  qreal Sx = 1.0;
  std::vector<std::pair<int, int>> Inserts;  // (design row, pixels inserted there)

  // The row a design row y moved to.
  [[nodiscard]] int Y(int y) const;
  // Where the part of the design that ended at row `bottom` (exclusive) ends.
  [[nodiscard]] int Bottom(int bottom) const { return Y(bottom - 1) + 1; }
  [[nodiscard]] bool IsDesign() const { return Sx == 1.0 && Inserts.empty(); }
  // Distinguishes two maps in the picture cache.
  [[nodiscard]] QString Key() const;
};

// The picture of kind art at the logical size, for a screen of ratio dpr,
// with its parts laid out by map and the words it paints.
[[nodiscard]] QPixmap PaintArt(Art art, QSize size, qreal dpr, const SkinMap& map = {},
                               const ArtWords& words = {});

// Height of the darker title band of a skin, in design pixels (0: none).
[[nodiscard]] int TitleBandOf(Art art);
// The parts of a skin that group controls (the main window's panel behind
// the step rows, the light panels behind the links), in design pixels.
[[nodiscard]] std::vector<QRect> SkinPartsOf(Art art);

// The windows were drawn for a font 11 pixels high; a text drawn at n design
// pixels takes the desktop's own font (the application font) at n / 11 of its
// size, so the user's choice of font and size carries through every window.
inline constexpr int kDesignFontPixels = 11;
// The desktop font's size (points) the windows were laid out for: the
// common desktop default.
inline constexpr qreal kCommonDesktopPoints = 9.0;
[[nodiscard]] QFont DesktopFont(int design_pixels, bool bold);
// The texts painted into the skins (the product's name, the titles in the
// bands) are part of the picture: they take the desktop font's family at the
// size the design drew them for, whatever size the desktop font has, so that
// they always fit the parts of the picture they were drawn for.
[[nodiscard]] QFont ArtFont(int design_pixels, bool bold);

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
