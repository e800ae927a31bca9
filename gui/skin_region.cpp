/*
 * Carves a window outline from a skin bitmap. BuildSkinRegion takes the key colour from one pixel,
 * and CutTransparentRuns subtracts the matching runs of one frame band from the whole bitmap
 * rectangle. Because each band's result still holds everything outside that band, intersecting the
 * four results keeps every cut.
 */
#include "gui/skin_region.h"

namespace kelvara::gui {

QRegion CutTransparentRuns(const QImage& bitmap, QRgb transparent, int first_col, int first_row,
                           int end_col, int end_row) {
  QRegion region(0, 0, bitmap.width(), bitmap.height());
  for (int y = first_row; y < end_row; ++y) {
    int x = first_col;
    while (x < end_col) {
      const QRgb colour = bitmap.pixel(x, y);
      int run_end = x + 1;
      while (run_end < end_col && bitmap.pixel(run_end, y) == colour) {
        ++run_end;
      }
      if (colour == transparent) {
        region -= QRegion(x, y, run_end - x, 1);
      }
      x = run_end;
    }
  }
  return region;
}

QRegion BuildSkinRegion(const QImage& bitmap, const std::function<void()>& pump) {
  const int w = bitmap.width();
  const int h = bitmap.height();
  // A bitmap this small has no pixel at (1, 1) to read the key colour from, so its whole rectangle
  // is returned.
  if (w < 2 || h < 2) {
    return QRegion(0, 0, w, h);
  }
  const QRgb transparent = bitmap.pixel(1, 1);
  const auto pumped = [&pump] {
    if (pump) {
      pump();
    }
  };
  pumped();
  const QRegion top = CutTransparentRuns(bitmap, transparent, 0, 0, w, kSkinFrame);
  pumped();
  // The side bands skip the rows top and bottom have read: in a bitmap 60 high they cover rows 20
  // to 39.
  const QRegion left =
      CutTransparentRuns(bitmap, transparent, 0, kSkinFrame, kSkinFrame, h - kSkinFrame);
  pumped();
  const QRegion right =
      CutTransparentRuns(bitmap, transparent, w - kSkinFrame, kSkinFrame, w, h - kSkinFrame);
  pumped();
  const QRegion bottom = CutTransparentRuns(bitmap, transparent, 0, h - kSkinFrame, w, h);
  pumped();
  const QRegion inner(kSkinFrame, kSkinFrame, w - 2 * kSkinFrame, h - 2 * kSkinFrame);
  return (top & left & right & bottom) | inner;
}

}  // namespace kelvara::gui
