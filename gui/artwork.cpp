#include "gui/artwork.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRegion>

namespace kelvara::gui {
namespace {

// The palette of the whole product: one blue family, cream text, green for
// done work.
constexpr QRgb kSkinTop = 0xFF3B6FD4;
constexpr QRgb kSkinBottom = 0xFF1D3F8C;
constexpr QRgb kBandTop = 0xFF15306E;
constexpr QRgb kBandBottom = 0xFF1C3D86;
constexpr QRgb kBandEdge = 0xFF5C8EEA;
constexpr QRgb kWindowEdge = 0xFF0F2255;
// The first byte of these values is alpha: 0x24 is 36 of 255, about 14 percent white, and 0x40
// about 25 percent. They need QColor::fromRgba, because the QColor constructor taking a QRgb
// ignores alpha.
constexpr QRgb kPanel = 0x24FFFFFF;
constexpr QRgb kPanelEdge = 0x40FFFFFF;
constexpr QRgb kLightPanel = 0xFFEAF1FF;
constexpr QRgb kLightPanelEdge = 0xFF9DB8EE;

void PaintSkin(QPainter& p, QSize size, int design_band, const QString& title, const SkinMap& map) {
  const int band = map.Bottom(design_band);
  const QRectF all(0, 0, size.width(), size.height());
  QLinearGradient body(0, 0, 0, size.height());
  body.setColorAt(0, QColor::fromRgba(kSkinTop));
  body.setColorAt(1, QColor::fromRgba(kSkinBottom));
  p.fillRect(all, body);

  QLinearGradient band_fill(0, 0, 0, band);
  band_fill.setColorAt(0, QColor::fromRgba(kBandTop));
  band_fill.setColorAt(1, QColor::fromRgba(kBandBottom));
  p.fillRect(QRectF(0, 0, size.width(), band), band_fill);
  p.setPen(QPen(QColor::fromRgba(kBandEdge), 1));
  p.drawLine(QPointF(0, band - 0.5), QPointF(size.width(), band - 0.5));

  if (!title.isEmpty()) {
    p.setFont(ArtFont(22, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(16, 0, size.width() - 120, band), Qt::AlignVCenter | Qt::AlignLeft, title);
  }

  p.setPen(QPen(QColor::fromRgba(kWindowEdge), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The lighter panel behind the main window's three step rows.
void PaintStepPanel(QPainter& p, QSize size, const SkinMap& map) {
  p.setPen(QPen(QColor::fromRgba(kPanelEdge), 1));
  p.setBrush(QColor::fromRgba(kPanel));
  const qreal margin = 28.5 * map.Sx;
  p.drawRoundedRect(
      QRectF(margin, map.Y(164) + 0.5, size.width() - 2 * margin, map.Bottom(285) - map.Y(164) - 1),
      8, 8);
}

// The rows design_top to design_bottom (exclusive) of a skin, where they lie.
QRectF Rows(const SkinMap& map, qreal left, int design_top, int design_bottom, qreal width) {
  return {left, static_cast<qreal>(map.Y(design_top)), width,
          static_cast<qreal>(map.Bottom(design_bottom) - map.Y(design_top))};
}

// A light panel behind texts drawn in dark ink or blue (the links).
void PaintLightPanel(QPainter& p, const QRectF& panel) {
  p.setPen(QPen(QColor::fromRgba(kLightPanelEdge), 1));
  p.setBrush(QColor::fromRgba(kLightPanel));
  p.drawRoundedRect(panel, 6, 6);
}

// The About window: the product's name large in the middle, a line under it.
void PaintAbout(QPainter& p, QSize size, const SkinMap& map, const ArtWords& words) {
  PaintSkin(p, size, kDialogTitleBand, words.Title, map);
  p.setFont(ArtFont(34, true));
  p.setPen(Qt::white);
  p.drawText(Rows(map, 0, 110, 160, size.width()), Qt::AlignCenter, QStringLiteral("Kelvara"));
  p.setFont(ArtFont(13, false));
  p.setPen(Qt::white);
  p.drawText(Rows(map, 0, 160, 184, size.width()), Qt::AlignCenter, words.Line);
  const qreal margin = 12.5 * map.Sx;
  PaintLightPanel(p,
                  Rows(map, margin, 232, 281, size.width() - 2 * margin).adjusted(0, 0.5, 0, -0.5));
}

// The whole-pixel shape of a window with rounded corners of radius r: the
// corners lie outside it. Whole pixels, so that the corners are the same
// pixels at every device pixel ratio.
QRegion RoundedShape(QSize size, int r) {
  const int w = size.width();
  const int h = size.height();
  // An upright and a lying rectangle form a cross that leaves out the four corner squares, and a
  // circle of diameter 2r then fills each corner. For 100 x 60 with r = 8, the last circle has its
  // box at (84, 44).
  QRegion shape = QRegion(r, 0, w - 2 * r, h) | QRegion(0, r, w, h - 2 * r);
  for (const QPoint corner :
       {QPoint(0, 0), QPoint(w - 2 * r, 0), QPoint(0, h - 2 * r), QPoint(w - 2 * r, h - 2 * r)}) {
    shape |= QRegion(QRect(corner, QSize(2 * r, 2 * r)), QRegion::Ellipse);
  }
  return shape;
}

// A promotion window: its title in the band and a light strip behind the
// download link. The second one is rounded: its corners are painted in the
// transparent colour, which the window's outline leaves out.
void PaintPromotion(QPainter& p, QSize size, const QString& title, bool rounded,
                    const SkinMap& map) {
  if (rounded) {
    const QRegion shape = RoundedShape(size, kLumivexCornerRadius);
    p.fillRect(QRect(QPoint(0, 0), size), QColor::fromRgba(kSkinTransparent));
    p.setClipRegion(shape);
  }
  PaintSkin(p, size, kDialogTitleBand, title, map);
  if (rounded) {
    p.setPen(QPen(QColor::fromRgba(kWindowEdge), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), kLumivexCornerRadius,
                      kLumivexCornerRadius);
  }
  const qreal margin = 10.5 * map.Sx;
  PaintLightPanel(p,
                  Rows(map, margin, 164, 189, size.width() - 2 * margin).adjusted(0, 0.5, 0, -0.5));
  p.setClipping(false);
}

// The ends are nearly half circles: a bar 24 high gets a corner radius of 10. Hovering darkens the
// gradient and weakens the highlight.
void PaintBar(QPainter& p, QSize size, bool hover) {
  const QRectF bar = QRectF(0, 0, size.width(), size.height()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, hover ? QColor(0x2F, 0x6A, 0xDC) : QColor(0x5B, 0x9B, 0xFA));
  fill.setColorAt(1, hover ? QColor(0x12, 0x39, 0x95) : QColor(0x26, 0x62, 0xD9));
  p.setPen(QPen(QColor(0x0E, 0x2A, 0x6E), 1));
  p.setBrush(fill);
  p.drawRoundedRect(bar, size.height() / 2.0 - 2, size.height() / 2.0 - 2);
  // A soft highlight across the upper half.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, hover ? 28 : 50));
  // For a height of 24 the highlight runs from y 2.5 to 11.5, inside the outline.
  p.drawRoundedRect(bar.adjusted(3, 2, -3, -size.height() / 2.0), 6, 6);
}

enum class Glyph { Help, About, Minimize, Close };

// Draws for a fixed 16 x 16 logical picture; the size given to PaintArt does not stretch it. The
// back plate is translucent white so that the title band shows through, except for a hovered
// Close, which turns solid red.
void PaintGlyph(QPainter& p, Glyph glyph, bool hover) {
  const QRectF box(0.5, 0.5, 15, 15);
  const bool close = glyph == Glyph::Close;
  QColor back = hover ? (close ? QColor(0xE0, 0x45, 0x3A) : QColor(255, 255, 255, 90))
                      : QColor(255, 255, 255, 38);
  p.setPen(QPen(QColor(255, 255, 255, hover ? 200 : 110), 1));
  p.setBrush(back);
  p.drawRoundedRect(box, 4, 4);

  QPen ink(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(ink);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::Help: {
      QPainterPath hook;
      hook.moveTo(5.6, 6.0);
      hook.cubicTo(5.6, 3.6, 10.4, 3.6, 10.4, 6.0);
      hook.cubicTo(10.4, 7.6, 8.0, 7.8, 8.0, 9.6);
      p.drawPath(hook);
      // The dot is filled without an outline, as the 1.6-wide pen would make it larger.
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(8.0, 12.0), 1.0, 1.0);
      break;
    }
    case Glyph::About:
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(8.0, 4.6), 1.1, 1.1);
      // The stem needs the pen that was switched off for the dot.
      p.setPen(ink);
      p.drawLine(QPointF(8.0, 7.2), QPointF(8.0, 12.0));
      break;
    case Glyph::Minimize:
      p.drawLine(QPointF(4.5, 11.0), QPointF(11.5, 11.0));
      break;
    case Glyph::Close:
      p.drawLine(QPointF(5.0, 5.0), QPointF(11.0, 11.0));
      p.drawLine(QPointF(11.0, 5.0), QPointF(5.0, 11.0));
      break;
  }
}

// Lit and unlit differ in colours alone, so switching a lamp does not shift its shape. Like the
// glyphs, it is drawn for 16 x 16 logical pixels.
void PaintStep(QPainter& p, bool lit) {
  const QRectF square(1.5, 1.5, 13, 13);
  QLinearGradient fill(0, 0, 0, 16);
  fill.setColorAt(0, lit ? QColor(0x7C, 0xF0, 0x8E) : QColor(0xC4, 0xCA, 0xD6));
  fill.setColorAt(1, lit ? QColor(0x1F, 0xA8, 0x45) : QColor(0x86, 0x8F, 0xA3));
  p.setPen(QPen(lit ? QColor(0x0F, 0x6B, 0x2A) : QColor(0x4A, 0x53, 0x68), 1));
  p.setBrush(fill);
  p.drawRoundedRect(square, 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, lit ? 90 : 60));
  p.drawRoundedRect(QRectF(3.5, 3, 9, 4.5), 2, 2);
}

void Paint(QPainter& p, Art art, QSize size, const SkinMap& map, const ArtWords& words) {
  switch (art) {
    case Art::MainSkin:
      PaintSkin(p, size, kMainTitleBand, QStringLiteral("Kelvara"), map);
      PaintStepPanel(p, size, map);
      break;
    case Art::DialogSkin:
      PaintSkin(p, size, kDialogTitleBand, QString(), map);
      break;
    case Art::ResultsSkin:
      PaintSkin(p, size, kResultsTitleBand, QString(), map);
      break;
    case Art::AboutSkin:
      PaintAbout(p, size, map, words);
      break;
    case Art::BrisquelSkin:
      PaintPromotion(p, size, QStringLiteral("Brisquel"), false, map);
      break;
    case Art::LumivexSkin:
      PaintPromotion(p, size, QStringLiteral("Lumivex"), true, map);
      break;
    case Art::BarNormal:
    case Art::BarHover:
      PaintBar(p, size, art == Art::BarHover);
      break;
    case Art::HelpNormal:
    case Art::HelpHover:
      PaintGlyph(p, Glyph::Help, art == Art::HelpHover);
      break;
    case Art::AboutNormal:
    case Art::AboutHover:
      PaintGlyph(p, Glyph::About, art == Art::AboutHover);
      break;
    case Art::MinimizeNormal:
    case Art::MinimizeHover:
      PaintGlyph(p, Glyph::Minimize, art == Art::MinimizeHover);
      break;
    case Art::CloseNormal:
    case Art::CloseHover:
      PaintGlyph(p, Glyph::Close, art == Art::CloseHover);
      break;
    case Art::StepUnlit:
    case Art::StepLit:
      PaintStep(p, art == Art::StepLit);
      break;
  }
}

}  // namespace

QFont DesktopFont(int design_pixels, bool bold) {
  QFont font = QGuiApplication::font();
  // The cast keeps the fraction that integer division would lose. A design size of twice
  // kDesignFontPixels turns a 10-point desktop font into 20 points.
  const qreal ratio = static_cast<qreal>(design_pixels) / kDesignFontPixels;
  // A QFont has its size in points or in pixels, and the unit not in use reads as -1. Scaling the
  // one that is set keeps the user's choice of unit.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * ratio);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(qRound(font.pixelSize() * ratio));
  }
  font.setBold(bold);
  return font;
}

QFont ArtFont(int design_pixels, bool bold) {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(kCommonDesktopPoints * design_pixels / kDesignFontPixels);
  font.setBold(bold);
  return font;
}

int SkinMap::Y(int y) const {
  int moved = y;
  for (const auto& [row, pixels] : Inserts) {
    if (row <= y) {
      moved += pixels;
    }
  }
  return moved;
}

QString SkinMap::Key() const {
  QString key = QString::number(Sx, 'g', 6);
  for (const auto& [row, pixels] : Inserts) {
    key += QStringLiteral(";%1+%2").arg(row).arg(pixels);
  }
  return key;
}

std::vector<QRect> SkinPartsOf(Art art) {
  switch (art) {
    case Art::MainSkin:
      return {QRect(28, 164, 444, 121)};
    case Art::AboutSkin:
      return {QRect(0, 110, 380, 74), QRect(12, 232, 356, 49)};
    case Art::BrisquelSkin:
    case Art::LumivexSkin:
      return {QRect(10, 164, 300, 25)};
    case Art::DialogSkin:
    case Art::ResultsSkin:
    case Art::BarNormal:
    case Art::BarHover:
    case Art::HelpNormal:
    case Art::HelpHover:
    case Art::AboutNormal:
    case Art::AboutHover:
    case Art::MinimizeNormal:
    case Art::MinimizeHover:
    case Art::CloseNormal:
    case Art::CloseHover:
    case Art::StepUnlit:
    case Art::StepLit:
      break;
  }
  return {};
}

int TitleBandOf(Art art) {
  if (art == Art::MainSkin) {
    return kMainTitleBand;
  }
  if (art == Art::ResultsSkin) {
    return kResultsTitleBand;
  }
  const bool dialog = art == Art::DialogSkin || art == Art::AboutSkin || art == Art::BrisquelSkin ||
                      art == Art::LumivexSkin;
  return dialog ? kDialogTitleBand : 0;
}

QPixmap PaintArt(Art art, QSize size, qreal dpr, const SkinMap& map, const ArtWords& words) {
  // The skins' titles are drawn in the desktop's font: a change of it, of
  // the layout or of the words is a new picture.
  const QString key = QStringLiteral("kelvara-art-%1-%2x%3@%4-%5-%6-%7-%8")
                          .arg(static_cast<int>(art))
                          .arg(size.width())
                          .arg(size.height())
                          .arg(dpr)
                          .arg(QGuiApplication::font().key(), map.Key(), words.Title, words.Line);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) {
    return pixmap;
  }
  pixmap = QPixmap(size * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Paint(painter, art, size, map, words);
  }
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace kelvara::gui
