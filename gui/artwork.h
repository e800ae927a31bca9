#pragma once
// The program's artwork, painted in code: window skins, the bar buttons of
// the dialogs and the main window, the 16 x 16 top-button glyphs and the step
// squares. Every picture is painted at the device pixel ratio of the screen
// it is shown on, so it stays crisp at 100 % and 200 % scaling, and is cached
// per kind, size and ratio.

#include <QPixmap>
#include <QSize>
#include <QString>

namespace kelvara::gui {

enum class Art {
  MainSkin,     // main window: gradient, darker title band with "Kelvara", step panel
  DialogSkin,   // message and hint windows: gradient with a darker caption band
  ResultsSkin,  // results window
  BarNormal,    // rounded blue bar (112 x 30)
  BarHover,     // the same bar in a deeper shade
  HelpNormal,   // top-button glyphs (16 x 16)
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

// The picture of kind art at the logical size, for a screen of ratio dpr.
[[nodiscard]] QPixmap PaintArt(Art art, QSize size, qreal dpr);

// Height of the darker band at the top of each skin, in logical pixels.
inline constexpr int kMainTitleBand = 56;
inline constexpr int kDialogTitleBand = 34;
inline constexpr int kResultsTitleBand = 40;

}  // namespace kelvara::gui
