/*
 * Paints a base icon at 16 and 32 pixels and lays the damage mark over it, drawn in 16-unit
 * coordinates so that it sits at the same relative place in both sizes.
 */
#include "gui/results/damage_mark.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace kelvara::gui {
namespace {

// The mark's place in 16-pixel design units: the lower right corner.
constexpr QRectF kMarkPlace(8.5, 8.5, 7, 7);

QPixmap PaintMarked(const QIcon& base, DamageMark mark, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (!base.isNull()) {
    base.paint(&painter, QRect(0, 0, size, size));
  }
  painter.setRenderHint(QPainter::Antialiasing);
  // Comes after the base icon, which is painted in real pixels. At size 32 the factor is 2, so the
  // mark spans 17 to 31.
  painter.scale(size / 16.0, size / 16.0);
  const QColor colour =
      mark == DamageMark::Partly ? QColor(0xF0, 0x8C, 0x1E) : QColor(0xD2, 0x2B, 0x2B);
  if (mark == DamageMark::Below) {
    // The white ring of 3.0 under the coloured one of 1.6 leaves a rim of 0.7 on either side.
    painter.setPen(QPen(Qt::white, 3.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(kMarkPlace.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(colour, 1.6));
    painter.drawEllipse(kMarkPlace.adjusted(1, 1, -1, -1));
  } else {
    painter.setPen(QPen(Qt::white, 1.2));
    painter.setBrush(colour);
    painter.drawEllipse(kMarkPlace);
  }
  painter.end();
  return QPixmap::fromImage(image);
}

}  // namespace

QIcon MarkedIcon(const QIcon& base, DamageMark mark) {
  QIcon icon;
  icon.addPixmap(PaintMarked(base, mark, 16));
  icon.addPixmap(PaintMarked(base, mark, 32));
  return icon;
}

}  // namespace kelvara::gui
