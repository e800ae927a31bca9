#pragma once
// The shaped outline a window cuts from its skin: every pixel within 20
// pixels of an edge whose colour is the skin's transparent colour is left out
// of the window; the inside is always kept.

#include <QImage>
#include <QRegion>
#include <functional>

namespace kelvara::gui {

// Width of the frame that is scanned for the transparent colour; the inside
// is taken as opaque without being read.
inline constexpr int kSkinFrame = 20;

// The whole rectangle of the bitmap minus, for every row of the band (first
// column and row included, end column and row excluded), every run of equal
// pixels of colour transparent, as a rectangle one pixel high.
[[nodiscard]] QRegion CutTransparentRuns(const QImage& bitmap, QRgb transparent, int first_col,
                                         int first_row, int end_col, int end_row);

// The window region of a skin: the transparent colour is the pixel at (1, 1);
// the four frame bands are cut and intersected, then the inner rectangle is
// added. pump runs once before each band and once before the combination.
[[nodiscard]] QRegion BuildSkinRegion(const QImage& bitmap, const std::function<void()>& pump = {});

}  // namespace kelvara::gui
