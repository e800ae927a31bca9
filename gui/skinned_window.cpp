#include "gui/skinned_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSizeGrip>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QToolTip>
#include <QWindow>
#include <limits>
#include <utility>

namespace kelvara::gui {
namespace {

// The bar buttons and the top buttons have fixed sizes.
constexpr QSize kBarSize(112, 30);
constexpr QSize kTopButtonSize(16, 16);
// A bar button's caption: a 14-pixel line, 12 pixels in from the bar's left
// and right ends; bold, 12 design pixels high.
constexpr int kBarLabelLine = 14;
constexpr int kBarLabelIndent = 12;
constexpr int kBarLabelPixels = 12;
// The focus ring: the skin's cream, inside the bar's rounded outline.
constexpr qreal kFocusRingWidth = 1.5;
constexpr qreal kFocusRingInset = 2.5;
// A disabled button is drawn faded.
constexpr qreal kDisabledOpacity = 0.45;
// Space kept between a label sized to its text and what lies to its right.
constexpr int kLabelGap = 6;
// Text colours: dark on the skins' light panels, yellow for a headline, blue
// for an address.
constexpr QRgb kPanelText = 0xFF14285A;
constexpr QRgb kHeadlineText = 0xFFFFFF00;
constexpr QRgb kLinkText = 0xFF0000FF;
// The window font and the dialogs' title.
constexpr int kTitlePixels = 13;
// A bar's caption keeps this much room above and below its line when a
// taller font makes the bar taller (the design's 30 pixels hold an 18-pixel
// line).
constexpr int kBarLabelPad = 6;
// Room kept beyond a caption's measured width, for the rounding of the
// glyphs' fractional widths when it is drawn.
constexpr int kCaptionSlack = 2;
// The design's line of text, in pixels: the height a label sized to its
// text is taken to have in the design.
constexpr int kDesignLine = 14;
// Room the fitted layout keeps between two controls it moves apart (at most
// what the design kept between them).
constexpr int kFitGap = 4;
// How much lower than a line of text a combo box's field may be.
constexpr int kComboLineSlack = 2;
// Room kept under the title in the title band, at most.
constexpr int kBandPad = 6;
// Each try at a wider layout stretches the design by this factor more.
constexpr qreal kStretchStep = 1.01;
// Rows inserted into one layout, at most (each one resolves one clash; a
// window has a few dozen controls).
constexpr int kMaxInserts = 200;

// The link's role for a screen reader, with "press" following it.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {
    addControllingSignal(QStringLiteral("linkActivated(QString)"));
  }
  // A name or description set on the label itself wins; the visible text and the tooltip only fill
  // in for an empty one.
  [[nodiscard]] QString text(QAccessible::Text t) const override {
    const auto* link = static_cast<const LinkLabel*>(widget());
    if (t == QAccessible::Name && link->accessibleName().isEmpty()) {
      return link->text();
    }
    if (t == QAccessible::Description && link->accessibleDescription().isEmpty()) {
      return link->toolTip();
    }
    return QAccessibleWidget::text(t);
  }
  [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
  // Runs the same callback as a click or a key press on the link, and does nothing while none is
  // set.
  void doAction(const QString& action) override {
    auto* link = static_cast<LinkLabel*>(widget());
    if (action == pressAction() && link->Activated) {
      link->Activated();
    }
  }
};

// A null result tells Qt that this factory has nothing for the object, so other widgets keep their
// usual accessible interface.
QAccessibleInterface* KitAccessible(const QString& /*class_name*/, QObject* object) {
  if (auto* link = dynamic_cast<LinkLabel*>(object)) {
    return new LinkAccessible(link);
  }
  return nullptr;
}

// Every window's constructor calls this; the static's initialiser runs on the first call only, so
// the factory is installed once.
void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(&KitAccessible);
    return true;
  }();
  (void)installed;
}

// Each colour is set for all palette groups at once, so a disabled label keeps it as well.
// TextLabel's own painting reads WindowText from here.
void SetTextColour(QWidget& widget, QRgb rgb) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
  palette.setColor(QPalette::Text, QColor::fromRgb(rgb));
  widget.setPalette(palette);
}

// The lines of text laid out at width in font; when they need more than
// height, the last line that fits takes the rest of the text, elided.
struct WrappedLines {
  QStringList Lines;
  bool Elided = false;
};
WrappedLines WrapInto(const QString& text, const QFont& font, int width, int height) {
  const QFontMetrics metrics(font);
  // Each laid-out line and the text from its start to the end.
  QStringList lines;
  QStringList rests;
  // QTextLayout does not break a line at a newline character, so each paragraph gets a layout of
  // its own.
  const QStringList paragraphs = text.split('\n');
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    const QString& paragraph = paragraphs[p];
    // The later paragraphs are joined on, so that an elided last line shows that text follows even
    // when its own paragraph ends there.
    const QString after = paragraphs.mid(p + 1).join(' ');
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
      rests << (paragraph.mid(line.textStart()) + ' ' + after).simplified();
    }
    layout.endLayout();
  }
  WrappedLines result;
  // At least one line is kept even when the height is less than one line; this also keeps the
  // index room - 1 below valid.
  const qsizetype room = std::max<qsizetype>(1, height / std::max(1, metrics.height()));
  if (lines.size() <= room) {
    result.Lines = lines;
    return result;
  }
  result.Lines = lines.mid(0, room - 1);
  result.Lines << metrics.elidedText(rests[room - 1], Qt::ElideRight, width);
  result.Elided = true;
  return result;
}

// The pair is the normal picture, then the hover picture. Bar leaves the switch and takes the
// return at the end.
std::pair<Art, Art> ArtOf(ButtonLook look) {
  switch (look) {
    case ButtonLook::Help:
      return {Art::HelpNormal, Art::HelpHover};
    case ButtonLook::About:
      return {Art::AboutNormal, Art::AboutHover};
    case ButtonLook::Minimize:
      return {Art::MinimizeNormal, Art::MinimizeHover};
    case ButtonLook::Close:
      return {Art::CloseNormal, Art::CloseHover};
    case ButtonLook::Bar:
      break;
  }
  return {Art::BarNormal, Art::BarHover};
}

// The style picks font, colour, alignment and wrapping first; the row's own font size and
// alignment are applied afterwards and override it. Styles that do not touch the weight keep that
// of the window font.
void StyleLabel(QLabel& label, const ControlRow& row, bool bold_window_font) {
  const LabelStyle style = row.Style;
  QFont font = DesktopFont(kDesignFontPixels, bold_window_font);
  QRgb colour = 0xFFFFFFFF;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  bool wrap = false;
  switch (style) {
    case LabelStyle::Plain:
    case LabelStyle::Status:
      break;
    case LabelStyle::Description:
      colour = kCreamText;
      align = Qt::AlignCenter;
      wrap = true;
      break;
    case LabelStyle::StepName:
      font.setBold(true);
      colour = kCreamText;
      break;
    case LabelStyle::Percent:
      font.setBold(true);
      align = Qt::AlignCenter;
      break;
    case LabelStyle::Title:
      font = DesktopFont(kTitlePixels, true);
      break;
    case LabelStyle::Message:
      font.setBold(true);
      colour = kCreamText;
      align = Qt::AlignCenter;
      wrap = true;
      break;
    case LabelStyle::CheckText:
      font.setBold(true);
      colour = kCreamText;
      break;
    case LabelStyle::PanelText:
      colour = kPanelText;
      break;
    case LabelStyle::Headline:
      font.setBold(true);
      colour = kHeadlineText;
      align = Qt::AlignCenter;
      wrap = true;
      break;
    case LabelStyle::Link:
      font.setBold(false);
      font.setUnderline(true);
      colour = kLinkText;
      break;
    case LabelStyle::BoldLink:
      font.setBold(true);
      font.setUnderline(true);
      colour = kLinkText;
      align = Qt::AlignCenter;
      break;
    case LabelStyle::SkinLink:
      font.setBold(false);
      font.setUnderline(true);
      colour = kCreamText;
      break;
  }
  if (IsLinkStyle(style)) {
    label.setCursor(Qt::PointingHandCursor);
  }
  if (row.FontPixels > 0) {
    // This replaces the whole font, so the weight chosen by the style is handed on and the
    // underline is set again. A BoldLink row with FontPixels 14 thus stays bold and underlined at
    // 14 pixels.
    font = DesktopFont(row.FontPixels, font.bold());
    font.setUnderline(IsLinkStyle(style));
  }
  if (row.Align != Qt::Alignment{}) {
    align = row.Align;
  }
  // Texts name files and folders from the scanned volume: never markup.
  label.setTextFormat(Qt::PlainText);
  label.setFont(font);
  label.setAlignment(align);
  label.setWordWrap(wrap);
  SetTextColour(label, colour);
}

}  // namespace

Picture::Picture(Art art, QWidget* parent) : QWidget(parent), art_(art) {
  // The widget does not claim to paint all its pixels, so Qt prepares the background beneath and
  // transparent parts of the art show it.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Picture::SetWords(ArtWords words) {
  words_ = std::move(words);
  update();
}

void Picture::SetMap(SkinMap map) {
  map_ = std::move(map);
  update();
}

void Picture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawPixmap(QPoint(0, 0), PaintArt(art_, size(), devicePixelRatioF(), map_, words_));
}

// label_drop is the top of the caption's design line; a negative value means that no caption is
// drawn and that the focus ring follows the edge. Click is looked up when the button is clicked,
// so it can be set or replaced after construction.
ImageButton::ImageButton(Art normal, Art hover, int label_drop, QWidget* parent)
    : QAbstractButton(parent), normal_(normal), hover_art_(hover), label_drop_(label_drop) {
  // Tab reaches the button; a click with the pointer leaves the focus where
  // it was (in a list, say), as the picture buttons always did.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  setFont(DesktopFont(kBarLabelPixels, true));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (Click) {
      Click();
    }
  });
}

// Pointer moves arrive in streams, so a repaint is requested only when the state really changes.
void ImageButton::SetHover(bool hover) {
  if (hover_ != hover) {
    hover_ = hover;
    update();
  }
}

// Hover is cleared both ways; otherwise a button hidden while lit would come back lit with the
// pointer elsewhere.
void ImageButton::SetShown(bool shown) {
  SetHover(false);
  setVisible(shown);
}

QRect ImageButton::CaptionRect() const {
  // The caption's line is centred where the design put its 14 pixels; a
  // taller desktop font grows it evenly up and down.
  // A bar made taller for a larger font keeps the caption where the design
  // put it relative to the bar's middle.
  const int line = std::max(fontMetrics().height(), kBarLabelLine);
  const int centre = height() / 2 + label_drop_ + kBarLabelLine / 2 - kBarSize.height() / 2;
  return {kBarLabelIndent, centre - line / 2, width() - 2 * kBarLabelIndent, line};
}

QSize ImageButton::NeededSize() const {
  if (label_drop_ < 0) {
    return kTopButtonSize;
  }
  const int line = std::max(fontMetrics().height(), kBarLabelLine);
  return {std::max(kBarSize.width(),
                   fontMetrics().horizontalAdvance(text()) + 2 * kBarLabelIndent + kCaptionSlack),
          std::max(kBarSize.height(), line + 2 * kBarLabelPad)};
}

bool ImageButton::CaptionFits() const {
  // As the caption is drawn: whole, or elided.
  const int width = CaptionRect().width();
  return fontMetrics().horizontalAdvance(text()) <= width &&
         fontMetrics().elidedText(text(), Qt::ElideRight, width) == text();
}

void ImageButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!isEnabled()) {
    painter.setOpacity(kDisabledOpacity);
  }
  // isDown covers a press from the keyboard, where the pointer may be nowhere near the button.
  const bool lit = hover_ || isDown();
  painter.drawPixmap(QPoint(0, 0),
                     PaintArt(lit ? hover_art_ : normal_, size(), devicePixelRatioF()));
  if (label_drop_ >= 0 && !text().isEmpty()) {
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QRect caption = CaptionRect();
    painter.drawText(caption, Qt::AlignCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, caption.width()));
  }
  if (hasFocus()) {
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgb(kCreamText), kFocusRingWidth, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(kFocusRingInset, kFocusRingInset, -kFocusRingInset,
                                                -kFocusRingInset);
    const bool bar = label_drop_ >= 0;
    // Half the ring's height gives a bar fully round ends: on a 112 by 30 bar the ring is 107 by
    // 25 and the radius 12.5.
    const qreal radius = bar ? ring.height() / 2 : 3;
    if (bar) {
      painter.drawRoundedRect(ring, radius, radius);
    } else {
      // The 16-pixel glyphs have no room inside: the ring is their edge.
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
  }
}

// A held key clicks once: its repeats miss this branch, and the window's handling of Return
// ignores repeats too.
void ImageButton::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press the focused button, as Space does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

// The click already happened on the press, so the release is swallowed here and the base class
// does not see it.
void ImageButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QAbstractButton::keyReleaseEvent(event);
}

// A tooltip set on purpose takes precedence; the caption is shown only when there is none and the
// bar has cut it short.
bool ImageButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !CaptionFits()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    return true;
  }
  return QAbstractButton::event(event);
}

TextLabel::TextLabel(QWidget* parent) : QLabel(parent) {}

// adjustSize works from this hint, so a label sized to its text stops at the bound set by
// BoundSizedLabel. Zero means no bound. Text beyond the bound is elided when painted.
QSize TextLabel::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  if (max_width_ > 0 && hint.width() > max_width_) {
    hint.setWidth(max_width_);
  }
  return hint;
}

// The minimum needs the same cap, or it could exceed the preferred size.
QSize TextLabel::minimumSizeHint() const {
  QSize hint = QLabel::minimumSizeHint();
  if (max_width_ > 0 && hint.width() > max_width_) {
    hint.setWidth(max_width_);
  }
  return hint;
}

// Decides between QLabel's own painting and the elided one, and whether the tooltip is needed.
// Wrapped text is measured by laying it out, other text by its widest line and its number of
// lines.
bool TextLabel::TextFits() const {
  const QRect area = contentsRect();
  if (wordWrap()) {
    return WrapInto(text(), font(), area.width(), area.height()).Elided == false;
  }
  const QFontMetrics metrics(font());
  const QStringList lines = text().split('\n');
  int widest = 0;
  for (const QString& line : lines) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  // One pixel of excess height is tolerated, so a 17-pixel line in a label 16 high is still
  // painted by QLabel.
  return widest <= area.width() && metrics.height() * lines.size() <= area.height() + 1;
}

// QLabel paints text that fits. Otherwise the lines are placed here by hand, following the label's
// alignment and palette, so that a shortened text sits where the full one would.
void TextLabel::paintEvent(QPaintEvent* event) {
  if (TextFits()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  const QRect area = contentsRect();
  const QFontMetrics metrics(font());
  QStringList lines;
  if (wordWrap()) {
    lines = WrapInto(text(), font(), area.width(), area.height()).Lines;
  } else {
    // A label that does not wrap has one line to show, so line breaks become spaces and the
    // elision runs over the whole text.
    lines << metrics.elidedText(QString(text()).replace('\n', ' '), Qt::ElideRight, area.width());
  }
  const int height = static_cast<int>(lines.size()) * metrics.height();
  int top = area.top();
  if (alignment() & Qt::AlignVCenter) {
    // Three 16-pixel lines in an area 60 high take 48, so the block starts 6 pixels down. With
    // neither flag set it stays at the top.
    top += (area.height() - height) / 2;
  } else if (alignment() & Qt::AlignBottom) {
    top += area.height() - height;
  }
  for (const QString& line : lines) {
    painter.drawText(QRect(area.left(), top, area.width(), metrics.height()),
                     static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                     line);
    top += metrics.height();
  }
}

bool TextLabel::event(QEvent* event) {
  // A text shown only in part is shown whole as a tooltip.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !TextFits()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(event);
}

LinkLabel::LinkLabel(QWidget* parent) : TextLabel(parent) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

// Without a callback the key goes on to the base class, so the link does not swallow keys it
// cannot answer.
void LinkLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && Activated) {
    event->accept();
    Activated();
    return;
  }
  TextLabel::keyPressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the label, so dragging off the link before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      Activated) {
    Activated();
    return;
  }
  TextLabel::mouseReleaseEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  TextLabel::paintEvent(event);
  if (hasFocus()) {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    // A one-pixel outline is drawn one pixel past the rectangle's width and height; shrinking by
    // one keeps its right and bottom sides inside the label.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

// The bar's value and the lit squares are separate states: painting reads only lit_, so setting a
// value lights nothing.
StepIndicator::StepIndicator(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
}

// Slots count from 1 while the bits count from 0. The range test comes first, so a slot of 0 or
// above kSlots is simply unlit.
bool StepIndicator::Lit(int slot) const {
  return slot >= 1 && slot <= kSlots && lit_.test(static_cast<std::size_t>(slot - 1));
}

void StepIndicator::LightSlot(int slot) {
  if (slot >= 1 && slot <= kSlots) {
    lit_.set(static_cast<std::size_t>(slot - 1));
    update();
  }
}

void StepIndicator::LightAll() {
  lit_.set();
  update();
}

void StepIndicator::DarkenAll() {
  lit_.reset();
  update();
}

void StepIndicator::paintEvent(QPaintEvent* /*event*/) {
  // Ten 16-pixel squares, 24 pixels apart.
  constexpr int kSlotSize = 16;
  constexpr int kSlotPitch = 24;
  QPainter painter(this);
  const qreal dpr = devicePixelRatioF();
  // Slot 3 starts at x = 48 and slot 10 at 216, which makes the row 232 pixels wide in all.
  for (int slot = 1; slot <= kSlots; ++slot) {
    painter.drawPixmap(
        QPoint(kSlotPitch * (slot - 1), 0),
        PaintArt(Lit(slot) ? Art::StepLit : Art::StepUnlit, QSize(kSlotSize, kSlotSize), dpr));
  }
}

SkinnedWindow::SkinnedWindow(const WindowLook& look, const shell::LanguagePack& language,
                             QWidget* parent)
    : QDialog(parent),
      look_(look),
      language_(language),
      fitted_size_(look.Client),
      caption_height_(look.CaptionHeight),
      caption_right_(look.CaptionRight) {
  InstallAccessibleFactory();
  setWindowFlags((look.TaskbarWindow ? Qt::Window : Qt::Dialog) | Qt::FramelessWindowHint);
  setFont(DesktopFont(kDesignFontPixels, look.BoldFont));
  WndImage = new Picture(look.Skin, this);
  WndImage->setObjectName(QStringLiteral("WndImage"));
  WndImage->setGeometry(QRect(QPoint(0, 0), look.Client));
  WndImage->setMouseTracking(true);
  Watch(WndImage);
  if (look.Resizable) {
    setMinimumSize(look.Client);
    resize(look.Client);
    grip_ = new QSizeGrip(this);
    grip_->setObjectName(QStringLiteral("SizeGrip"));
    grip_->resize(grip_->sizeHint());
  } else {
    setFixedSize(look.Client);
  }
}

QString SkinnedWindow::Text(shell::TextId id) const {
  return QString::fromStdString(language_.Text(id));
}

SkinnedWindow::HitTest SkinnedWindow::WMNCHitTest(QPoint client) const {
  // The strip's right end keeps its distance to the window's right edge.
  const int right = caption_right_ == 0 ? 0 : caption_right_ + (width() - fitted_size_.width());
  const bool in_strip = client.y() < caption_height_ && (right == 0 || client.x() < right);
  return in_strip ? HitTest::Caption : HitTest::Client;
}

// The other buttons are reset before this one lights, so two are lit together only where
// HoverResetAllowed refuses a reset. A button already lit returns at once, which keeps repeated
// moves cheap.
void SkinnedWindow::ButtonMouseMove(ImageButton& button) {
  if (button.HoverShown() || !HoverEnterAllowed(button)) {
    return;
  }
  WndImageMouseMove();
  button.SetHover(true);
}

void SkinnedWindow::WndImageMouseMove() {
  for (ImageButton* button : buttons_) {
    if (button->HoverShown() && HoverResetAllowed(*button)) {
      button->SetHover(false);
    }
  }
}

bool SkinnedWindow::HoverEnterAllowed(const ImageButton& /*button*/) const {
  return true;
}
bool SkinnedWindow::HoverResetAllowed(const ImageButton& /*button*/) const {
  return true;
}
// False means the key was not dealt with; keyPressEvent then swallows it.
bool SkinnedWindow::FormKeyDown(int /*key*/) {
  return false;
}

// Hover, clicks registered with OnClick and dragging by the strip all work through this filter, so
// a control made outside BuildControls has to be passed here to take part.
void SkinnedWindow::Watch(QWidget* control) {
  control->installEventFilter(this);
}

// Only the row's position is used; the size follows from the look. The reference is the window's
// own pointer, filled here before any text is set. Joining buttons_ is what gives the button its
// hover.
void SkinnedWindow::BuildButton(const ControlRow& row, ImageButton*& button) {
  const bool bar = row.Look == ButtonLook::Bar;
  const auto [normal, hover] = ArtOf(row.Look);
  const QSize size = bar ? kBarSize : kTopButtonSize;
  button = new ImageButton(normal, hover, bar ? look_.LabelDrop : -1, this);
  button->setObjectName(
      QString::fromUtf8(row.Name.data(), static_cast<qsizetype>(row.Name.size())));
  button->setGeometry(QRect(row.Place.topLeft(), size));
  Watch(button);
  buttons_.push_back(button);
}

// Goes over the rows of every BuildControls call so far and reads the language again, so it can be
// repeated. The controls must exist by then, as the slots are dereferenced without a test. A row
// without a text is left untouched.
void SkinnedWindow::SetTableTexts() {
  for (const ControlRow& row : rows_) {
    if (!row.Text) {
      continue;
    }
    // get_if yields a pointer to the slot, and the slot is the address of the window's pointer,
    // hence three dereferences to reach the control.
    if (auto* button = std::get_if<ImageButton**>(&row.Target)) {
      ImageButton& made = ***button;
      if (row.Look == ButtonLook::Bar) {
        made.setText(Text(*row.Text));
      } else {
        // A top button's caption is its hint, shown as a tooltip; it is also
        // the name a screen reader gives the button.
        made.setToolTip(Text(*row.Text));
        made.setAccessibleName(made.toolTip());
      }
    } else if (auto* label = std::get_if<QLabel**>(&row.Target)) {
      (**label)->setText(Text(*row.Text));
      // A row with no size lets the label follow its text, up to the bound set beforehand; a row
      // with a size keeps its place and only grows if wrapped text needs it.
      if (row.Place.size().isEmpty()) {
        (**label)->adjustSize();
      } else {
        GrowWrappedLabel(***label);
      }
    }
  }
}

void SkinnedWindow::BoundSizedLabel(TextLabel& label) const {
  // Whatever lies to the label's right on its line, and the window's edge,
  // bound its width.
  const QRect line(label.x(), label.y(), width(), std::max(label.height(), 1));
  // In a window 500 wide, a label at x = 40 may reach 494, so 454 pixels; a button at x = 300 on
  // the same line cuts that to 294 - 40 = 254.
  int right = width() - kLabelGap;
  for (const ControlRow& row : rows_) {
    // A slot whose control has not been built yet holds null and bounds nothing.
    QWidget* other = std::visit([](auto* slot) -> QWidget* { return *slot; }, row.Target);
    if (other == nullptr || other == &label) {
      continue;
    }
    const QRect place = other->geometry();
    if (place.left() > label.x() && place.top() < line.bottom() && place.bottom() > line.top()) {
      right = std::min(right, place.left() - kLabelGap);
    }
  }
  // The bound is kept at 1 or more because sizeHint takes 0 as no bound at all.
  label.SetMaxWidth(std::max(right - label.x(), 1));
}

// Grows the label downwards first, then upwards, and stops kLabelGap short of its neighbours. The
// new geometry replaces the old, so a shorter text set later does not shrink it again. If the free
// band is too small, the text that remains is elided when painted.
void SkinnedWindow::GrowWrappedLabel(QLabel& label) const {
  if (!label.wordWrap()) {
    return;
  }
  const QRect place = label.geometry();
  const int needed = label.heightForWidth(place.width());
  if (needed <= place.height()) {
    return;
  }
  // The free band above and below the label, across its width.
  int top_bound = kLabelGap;
  int bottom_bound = height() - kLabelGap;
  // Only visible controls that share some of the label's columns can stand in its way; the nearest
  // one on each side sets the bound.
  for (QWidget* other : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect at = other->geometry();
    if (other == &label || other == WndImage || other->isHidden() || at.right() < place.left() ||
        at.left() > place.right()) {
      continue;
    }
    if (at.top() >= place.bottom()) {
      bottom_bound = std::min(bottom_bound, at.top() - kLabelGap);
    } else if (at.bottom() <= place.top()) {
      top_bound = std::max(top_bound, at.bottom() + kLabelGap);
    }
  }
  QRect grown = place;
  // QRect's bottom is inclusive, hence the - 1. Say the label spans 100 to 129 and needs 48, with
  // neighbours starting at 140 and ending at 80: the bottom goes to 134, giving 35, and then the
  // top goes to 87, giving 48. The inner max keeps a neighbour closer than the gap from shrinking
  // the label.
  grown.setBottom(std::min(std::max(place.bottom(), bottom_bound), place.top() + needed - 1));
  if (grown.height() < needed) {
    grown.setTop(std::max(std::min(place.top(), top_bound), grown.bottom() - needed + 1));
  }
  label.setGeometry(grown);
}

namespace {

// How the fitted layout treats a control of the table.
enum class FitKind {
  Label,      // a one-line text in a place of its own: widens to its text, grows about its middle
  Wrapped,    // a word-wrapped text: stretched with the layout, grows down to its lines
  Sized,      // a text sized to itself at its anchor
  Bar,        // a bar button: widens and heightens about its middle to its caption
  Top,        // a top button: keeps its size and its distance to the right edge
  Combo,      // the volume selector: widens to its widest item
  Fixed,      // keeps its size (check box, step indicators)
  Stretched,  // stretched with the layout (the log)
};

struct FitItem {
  QWidget* Control = nullptr;
  FitKind Kind = FitKind::Fixed;
  QRect Design;  // a text sized to itself: a one-pixel column at its anchor, one design line high
  Qt::Alignment Align;
  bool Inside = false;  // the design place lies inside the window
  int NeedWidth = 0;
  int NeedHeight = 0;
  // A text sized to itself: its height at the common desktop font, which the
  // design was laid out for; a taller one grows up and down about its middle.
  int DesignHeight = 0;
};

int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

QSize LabelChrome(const QLabel& label) {
  const QMargins margins = label.contentsMargins();
  const int frame = 2 * (label.frameWidth() + label.margin());
  return {margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame};
}

// The height a word-wrapped label needs at width for its whole text.
int WrappedHeight(const QLabel& label, int width) {
  const QSize chrome = LabelChrome(label);
  const QFontMetrics metrics(label.font());
  const int content = std::max(1, width - chrome.width());
  const qsizetype lines =
      WrapInto(label.text(), label.font(), content, std::numeric_limits<int>::max() / 2)
          .Lines.size();
  return std::max(chrome.height() + static_cast<int>(lines) * metrics.height(),
                  label.heightForWidth(width));
}

void MeasureNeeds(FitItem& item) {
  const QRect design = item.Design;
  switch (item.Kind) {
    case FitKind::Label:
    case FitKind::Sized: {
      auto* label = static_cast<QLabel*>(item.Control);
      const QFontMetrics metrics(label->font());
      const QSize chrome = LabelChrome(*label);
      const int lines = std::max<int>(1, static_cast<int>(label->text().split('\n').size()));
      const int width = WidestLine(metrics, label->text()) + chrome.width();
      const int height = lines * metrics.height() + chrome.height();
      if (item.Kind == FitKind::Sized) {
        const QSize hint = label->QLabel::sizeHint();
        item.NeedWidth = std::max(width, hint.width());
        item.NeedHeight = std::max(height, hint.height());
        QFont common = label->font();
        const qreal desktop = QGuiApplication::font().pointSizeF();
        if (desktop > 0 && common.pointSizeF() > 0) {
          common.setPointSizeF(common.pointSizeF() * kCommonDesktopPoints / desktop);
        }
        item.DesignHeight = lines * QFontMetrics(common).height() + chrome.height();
      } else {
        item.NeedWidth = std::max(width, design.width());
        item.NeedHeight = std::max(height, design.height());
      }
      break;
    }
    case FitKind::Bar: {
      const QSize need = static_cast<ImageButton*>(item.Control)->NeededSize();
      item.NeedWidth = std::max(need.width(), design.width());
      item.NeedHeight = std::max(need.height(), design.height());
      break;
    }
    case FitKind::Combo: {
      auto* combo = static_cast<QComboBox*>(item.Control);
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.rect = QRect(QPoint(0, 0), design.size());
      option.editable = false;
      const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, combo);
      const QFontMetrics metrics(combo->font());
      int widest = 0;
      for (int i = 0; i < combo->count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
      }
      item.NeedWidth = design.width() + std::max(0, widest - field.width());
      // A line's height includes room under the descenders: the field may be
      // a little lower (the design's 20 pixels hold the common font's line).
      item.NeedHeight =
          design.height() + std::max(0, metrics.height() - kComboLineSlack - field.height());
      break;
    }
    case FitKind::Wrapped:
    case FitKind::Top:
    case FitKind::Fixed:
    case FitKind::Stretched:
      item.NeedWidth = design.width();
      item.NeedHeight = design.height();
      break;
  }
}

// One layout of the design: stretched by Map.Sx, rows inserted by
// Map.Inserts.
struct FitResult {
  SkinMap Map;
  std::vector<QRect> Places;
  QSize Client;
  bool NeedsWider = false;  // two controls side by side still touch, or one leaves the window
  bool TooTall = false;     // the screen's height was reached
};

class LayoutFitter {
 public:
  LayoutFitter(std::vector<FitItem> items, QSize design, int band, int caption, int max_height)
      : items_(std::move(items)),
        design_(design),
        band_(band),
        caption_(caption),
        max_height_(max_height) {}

  [[nodiscard]] FitResult Solve(qreal sx, bool capped) const {
    FitResult result;
    result.Map.Sx = sx;
    result.Places.resize(items_.size());
    result.Client.setWidth(qRound(design_.width() * sx));
    PlaceAcross(sx, capped, result);
    std::vector<int> wrapped(items_.size(), 0);
    bool wrapped_too_tall = false;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      if (items_[k].Kind == FitKind::Wrapped) {
        const int room = std::max(items_[k].Design.height(),
                                  max_height_ - (design_.height() - items_[k].Design.height()));
        const int needed =
            WrappedHeight(*static_cast<QLabel*>(items_[k].Control), result.Places[k].width());
        // A text taller than the screen allows needs a wider layout (fewer,
        // longer lines).
        wrapped_too_tall = wrapped_too_tall || needed > room;
        wrapped[k] = std::min(needed, room);
      }
    }
    for (int round = 0; round <= kMaxInserts; ++round) {
      PlaceDown(wrapped, result);
      const std::optional<std::pair<int, int>> insert = NextInsert(result);
      if (!insert) {
        break;
      }
      if (result.Client.height() > max_height_ || round == kMaxInserts) {
        result.TooTall = true;
        break;
      }
      result.Map.Inserts.push_back(*insert);
    }
    result.NeedsWider = result.NeedsWider || wrapped_too_tall;
    return result;
  }

 private:
  void PlaceAcross(qreal sx, bool capped, FitResult& result) const {
    const auto x = [sx](qreal design_x) { return qRound(design_x * sx); };
    for (std::size_t k = 0; k < items_.size(); ++k) {
      const FitItem& item = items_[k];
      const QRect d = item.Design;
      QRect& place = result.Places[k];
      int left = x(d.left());
      int width = d.width();
      switch (item.Kind) {
        case FitKind::Top:
          left = result.Client.width() - (design_.width() - d.left());
          break;
        case FitKind::Wrapped:
        case FitKind::Stretched:
          width = x(d.left() + d.width()) - left;
          break;
        case FitKind::Fixed:
          break;
        case FitKind::Label:
        case FitKind::Sized:
        case FitKind::Bar:
        case FitKind::Combo: {
          width = item.NeedWidth;
          if (capped && item.Kind != FitKind::Sized) {
            width = std::min(width, std::max(d.width(), x(d.left() + d.width()) - left));
          }
          const bool centred =
              item.Kind == FitKind::Bar || (item.Align & Qt::AlignHCenter) != Qt::Alignment{};
          if (centred) {
            left = qRound((d.left() + d.width() / 2.0) * sx - width / 2.0);
          } else if ((item.Align & Qt::AlignRight) != Qt::Alignment{}) {
            left = x(d.left() + d.width()) - width;
          }
          break;
        }
      }
      place.setLeft(left);
      place.setWidth(width);
    }
  }

  void PlaceDown(const std::vector<int>& wrapped, FitResult& result) const {
    const SkinMap& map = result.Map;
    int client_height = map.Bottom(design_.height());
    for (std::size_t k = 0; k < items_.size(); ++k) {
      const FitItem& item = items_[k];
      const QRect d = item.Design;
      const int top = map.Y(d.top());
      const int span = map.Bottom(d.top() + d.height()) - top;
      QRect& place = result.Places[k];
      switch (item.Kind) {
        case FitKind::Wrapped:
        case FitKind::Stretched:
          place.setTop(top);
          place.setHeight(span);
          break;
        case FitKind::Sized:
          // A taller text keeps its middle on the design's line.
          place.setTop(top + std::min(0, (item.DesignHeight - item.NeedHeight) / 2));
          place.setHeight(item.NeedHeight);
          break;
        case FitKind::Label:
        case FitKind::Bar:
        case FitKind::Combo:
        case FitKind::Top:
        case FitKind::Fixed: {
          const int height = std::max(d.height(), item.NeedHeight);
          place.setTop(top + (span - height) / 2);
          place.setHeight(height);
          break;
        }
      }
    }
    // A word-wrapped text that needs more lines than its place holds grows
    // down, then up, into the free room around it; what it needs beyond that
    // makes the layout insert rows.
    for (std::size_t k = 0; k < items_.size(); ++k) {
      if (items_[k].Kind == FitKind::Wrapped && wrapped[k] > result.Places[k].height()) {
        GrowIntoFreeRoom(k, wrapped[k], result);
      }
    }
    for (std::size_t k = 0; k < items_.size(); ++k) {
      const QRect d = items_[k].Design;
      const QRect& place = result.Places[k];
      if (items_[k].Inside) {
        const int margin = std::clamp(design_.height() - (d.top() + d.height()), 0, kFitGap);
        client_height = std::max(client_height, place.top() + place.height() + margin);
      }
    }
    result.Client.setHeight(client_height);
  }

  void GrowIntoFreeRoom(std::size_t k, int needed, FitResult& result) const {
    const QRect place = result.Places[k];
    const QRect d = items_[k].Design;
    int top_bound = std::max(kLabelGap, result.Map.Bottom(band_));
    // A text below the caption strip does not grow into it (a press there
    // moves the window).
    if (d.top() >= caption_) {
      top_bound = std::max(top_bound, result.Map.Y(caption_));
    }
    int bottom_bound = result.Map.Bottom(design_.height()) - kLabelGap;
    for (std::size_t o = 0; o < items_.size(); ++o) {
      const QRect at = result.Places[o];
      const QRect od = items_[o].Design;
      if (o == k || !items_[o].Inside || at.right() < place.left() || at.left() > place.right()) {
        continue;
      }
      if (od.top() >= d.top() + d.height()) {
        bottom_bound = std::min(bottom_bound, at.top() - kLabelGap);
      } else if (od.top() + od.height() <= d.top()) {
        top_bound = std::max(top_bound, at.bottom() + kLabelGap);
      }
    }
    QRect grown = place;
    grown.setBottom(std::min(std::max(place.bottom(), bottom_bound), place.top() + needed - 1));
    if (grown.height() < needed) {
      grown.setTop(std::max(std::min(place.top(), top_bound), grown.bottom() - needed + 1));
    }
    if (grown.height() < needed) {
      grown.setHeight(needed);
    }
    result.Places[k] = grown;
  }

  // The first clash the layout can resolve by inserting rows, as (design row,
  // pixels); NeedsWider tells whether a clash remains that only a wider
  // layout resolves.
  [[nodiscard]] std::optional<std::pair<int, int>> NextInsert(FitResult& result) const {
    result.NeedsWider = false;
    const int band_bottom = result.Map.Bottom(band_);
    for (std::size_t a = 0; a < items_.size(); ++a) {
      const FitItem& first = items_[a];
      if (!first.Inside) {
        continue;
      }
      const QRect da = first.Design;
      const QRect ra = result.Places[a];
      // Inside the window, with some of the margin the design kept.
      const int left_margin = std::clamp(da.left(), 0, kFitGap);
      const int right_margin = std::clamp(design_.width() - (da.left() + da.width()), 0, kFitGap);
      if (first.Control != nullptr &&
          (ra.left() < left_margin ||
           ra.left() + ra.width() + right_margin > result.Client.width())) {
        result.NeedsWider = true;
      }
      // What a skin's panel holds stays inside it: across by a wider layout,
      // down by rows inserted under the control (which the panel spans).
      for (std::size_t b = 0; b < items_.size(); ++b) {
        if (items_[b].Control != nullptr || first.Control == nullptr ||
            !items_[b].Design.contains(da)) {
          continue;
        }
        const QRect panel = result.Places[b];
        if (ra.left() < panel.left() || ra.right() > panel.right()) {
          result.NeedsWider = true;
        }
        if (ra.bottom() > panel.bottom()) {
          return std::pair{da.top() + da.height(), ra.bottom() - panel.bottom()};
        }
      }
      if (ra.top() < 0) {
        return std::pair{da.top(), -ra.top()};
      }
      // What the title band holds stays inside it.
      if (da.top() + da.height() <= band_) {
        const int pad = std::min(band_ - (da.top() + da.height()), kBandPad);
        const int short_by = ra.top() + ra.height() + pad - band_bottom;
        if (short_by > 0) {
          return std::pair{da.top() + da.height(), short_by};
        }
      }
      for (std::size_t b = 0; b < items_.size(); ++b) {
        const FitItem& second = items_[b];
        const QRect db = second.Design;
        // A line of text may touch the edge of a skin's panel by a few
        // pixels; only a deeper overlap is a clash.
        const int slack = first.Control == nullptr || second.Control == nullptr ? kFitGap : 0;
        const QRect rb = result.Places[b].adjusted(0, slack, 0, -slack);
        if (a == b || !second.Inside || da.intersects(db) || !ra.intersects(rb)) {
          continue;
        }
        // Controls apart in the design must stay apart: one above the other
        // moves the lower one down, side by side needs a wider layout.
        // Rows are inserted right under the upper one's design, so that
        // everything below it (a whole row of controls) moves down together.
        if (da.top() + da.height() <= db.top()) {
          const int gap = std::min(db.top() - (da.top() + da.height()), kFitGap);
          return std::pair{da.top() + da.height(), ra.top() + ra.height() + gap - rb.top()};
        }
        if (db.top() + db.height() > da.top()) {
          result.NeedsWider = true;
        }
      }
      // Side by side, they keep some of the room the design kept between them.
      for (std::size_t b = 0; b < items_.size(); ++b) {
        const QRect db = items_[b].Design;
        if (a == b || !items_[b].Inside || items_[b].Control == nullptr ||
            first.Control == nullptr || db.left() < da.left() + da.width() ||
            db.top() >= da.top() + da.height() || da.top() >= db.top() + db.height()) {
          continue;
        }
        const int gap = std::min(db.left() - (da.left() + da.width()), kFitGap);
        if (ra.adjusted(0, 0, gap, 0).intersects(result.Places[b])) {
          result.NeedsWider = true;
        }
      }
    }
    return std::nullopt;
  }

  std::vector<FitItem> items_;
  QSize design_;
  int band_;
  int caption_;  // the caption strip's design height
  int max_height_;
};

}  // namespace

void SkinnedWindow::FitLayout() {
  std::vector<FitItem> items;
  std::vector<std::size_t> rows_of_items;
  const QRect client(QPoint(0, 0), look_.Client);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const ControlRow& row = rows_[r];
    QWidget* control = std::visit([](auto* slot) -> QWidget* { return *slot; }, row.Target);
    if (control == nullptr) {
      continue;
    }
    FitItem item;
    item.Control = control;
    item.Design = row.Place;
    if (auto* label = qobject_cast<QLabel*>(control)) {
      if (auto* text = dynamic_cast<TextLabel*>(label)) {
        text->SetMaxWidth(0);
      }
      item.Align = label->alignment();
      if (label->wordWrap()) {
        item.Kind = FitKind::Wrapped;
      } else if (row.Place.size().isEmpty()) {
        item.Kind = FitKind::Sized;
        const bool right = (item.Align & Qt::AlignRight) != Qt::Alignment{};
        item.Design = QRect(row.Place.left() - (right ? 1 : 0), row.Place.top(), 1, kDesignLine);
      } else {
        item.Kind = FitKind::Label;
      }
    } else if (dynamic_cast<ImageButton*>(control) != nullptr) {
      const bool bar = row.Look == ButtonLook::Bar;
      item.Kind = bar ? FitKind::Bar : FitKind::Top;
      item.Design = QRect(row.Place.topLeft(), bar ? kBarSize : kTopButtonSize);
    } else if (qobject_cast<QComboBox*>(control) != nullptr) {
      item.Kind = FitKind::Combo;
    } else if (qobject_cast<QPlainTextEdit*>(control) != nullptr) {
      item.Kind = FitKind::Stretched;
    }
    item.Inside = client.contains(item.Design);
    MeasureNeeds(item);
    for (const auto& [label, text] : reserved_) {
      if (label == control && (item.Kind == FitKind::Label || item.Kind == FitKind::Sized)) {
        const int chrome = LabelChrome(*label).width();
        item.NeedWidth =
            std::max(item.NeedWidth, WidestLine(QFontMetrics(label->font()), text) + chrome);
      }
    }
    items.push_back(item);
    rows_of_items.push_back(r);
  }

  // The size grip keeps its corner: a control that would run under it
  // clashes with it.
  if (grip_ != nullptr) {
    FitItem item;
    item.Control = grip_;
    item.Kind = FitKind::Top;
    item.Design = QRect(
        QPoint(look_.Client.width() - grip_->width(), look_.Client.height() - grip_->height()),
        grip_->size());
    item.Inside = true;
    MeasureNeeds(item);
    items.push_back(item);
  }
  // The skin's own parts (a panel behind a group of controls) take part in
  // the layout as controls that are not moved: what lies above them stays
  // above, what they hold stays inside.
  for (const QRect& part : SkinPartsOf(look_.Skin)) {
    FitItem item;
    item.Kind = FitKind::Stretched;
    item.Design = part;
    item.Inside = client.contains(part);
    MeasureNeeds(item);
    items.push_back(item);
  }

  QRect available(QPoint(0, 0), look_.Client);
  if (QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
    available = shown_on->availableGeometry();
  }
  const qreal widest = std::max<qreal>(
      1.0, static_cast<qreal>(available.width()) / std::max(1, look_.Client.width()));
  const int tallest = std::max(available.height(), look_.Client.height());
  const LayoutFitter fitter(std::move(items), look_.Client, TitleBandOf(look_.Skin),
                            look_.CaptionHeight, tallest);

  // The least stretch that gives every text its room; at the widest the
  // screen allows, the texts that are still too wide are elided.
  qreal sx = 1.0;
  FitResult fit = fitter.Solve(sx, false);
  while (fit.NeedsWider && sx < widest) {
    sx = std::min(sx * kStretchStep, widest);
    fit = fitter.Solve(sx, false);
  }
  texts_fitted_ = !fit.NeedsWider && !fit.TooTall;
  if (fit.NeedsWider) {
    fit = fitter.Solve(sx, true);
  }

  fitted_size_ = fit.Client.boundedTo(available.size()).expandedTo(look_.Client);
  map_ = fit.Map;
  caption_height_ = map_.Y(look_.CaptionHeight);
  caption_right_ = look_.CaptionRight == 0
                       ? 0
                       : fitted_size_.width() - (look_.Client.width() - look_.CaptionRight);
  fitted_places_.assign(rows_.size(), QRect());
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    QWidget* control = std::visit([](auto* slot) -> QWidget* { return *slot; }, rows_[r].Target);
    fitted_places_[r] = control != nullptr ? control->geometry() : QRect();
  }
  for (std::size_t k = 0; k < rows_of_items.size(); ++k) {
    fitted_places_[rows_of_items[k]] = fit.Places[k];
  }
  WndImage->SetMap(map_);
  ApplyFittedSize();
  if (!texts_fitted_) {
    // The last resort: a text sized to itself stops before its neighbour.
    for (std::size_t k = 0; k < rows_of_items.size(); ++k) {
      const ControlRow& row = rows_[rows_of_items[k]];
      if (auto* label = std::get_if<QLabel**>(&row.Target)) {
        auto* text = dynamic_cast<TextLabel*>(**label);
        if (text != nullptr && !text->wordWrap() && row.Place.size().isEmpty()) {
          BoundSizedLabel(*text);
          text->adjustSize();
          if ((text->alignment() & Qt::AlignRight) != Qt::Alignment{}) {
            // Anchored at its right end, it shrank towards it.
            const QRect was = fitted_places_[rows_of_items[k]];
            text->move(was.left() + was.width() - text->width(), was.top());
          }
          fitted_places_[rows_of_items[k]] = text->geometry();
        }
      }
    }
  }
}

void SkinnedWindow::RefitIfOutgrown(QLabel& label) {
  const QRect place = label.geometry();
  bool outgrown = !rect().contains(place);
  for (std::size_t r = 0; r < rows_.size() && !outgrown; ++r) {
    QWidget* other = std::visit([](auto* slot) -> QWidget* { return *slot; }, rows_[r].Target);
    if (other == nullptr || other == &label || other->isHidden() || r >= fitted_places_.size()) {
      continue;
    }
    outgrown = other->geometry().intersects(place) &&
               !fitted_places_[r].intersects(QRect(place.topLeft(), QSize(1, 1)));
  }
  if (outgrown) {
    FitLayout();
  }
}

void SkinnedWindow::ApplyFittedSize() {
  if (look_.Resizable) {
    setMinimumSize(fitted_size_);
    resize(size().expandedTo(fitted_size_));
  } else {
    setFixedSize(fitted_size_);
  }
  WndImage->setGeometry(rect());
  PlaceAnchored();
}

void SkinnedWindow::PlaceAnchored() {
  if (fitted_places_.size() != rows_.size()) {
    return;
  }
  const int dx = width() - fitted_size_.width();
  const int dy = height() - fitted_size_.height();
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    QWidget* control = std::visit([](auto* slot) -> QWidget* { return *slot; }, rows_[r].Target);
    if (control == nullptr) {
      continue;
    }
    const Qt::Edges anchors = rows_[r].Anchors;
    QRect place = fitted_places_[r];
    if (anchors & Qt::RightEdge) {
      if (anchors & Qt::LeftEdge) {
        place.setWidth(place.width() + dx);
      } else {
        place.moveLeft(place.left() + dx);
      }
    }
    if (anchors & Qt::BottomEdge) {
      if (anchors & Qt::TopEdge) {
        place.setHeight(place.height() + dy);
      } else {
        place.moveTop(place.top() + dy);
      }
    }
    control->setGeometry(place);
  }
  if (grip_ != nullptr) {
    grip_->move(width() - grip_->width(), height() - grip_->height());
    grip_->raise();
  }
}

void SkinnedWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  WndImage->setGeometry(rect());
  // A window of fixed size keeps its controls where its layout put them (a
  // window may still move one, as the main window does its status line).
  if (look_.Resizable) {
    PlaceAnchored();
  }
}

// Works in three passes: make and place the controls, bound the labels sized to their text, then
// set the texts. Texts come last because sizing a label relies on its bound, and the bounds rely
// on the neighbours' places.
void SkinnedWindow::BuildControls(std::vector<ControlRow> rows, Texts texts) {
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  std::vector<TextLabel*> sized;
  for (const ControlRow& row : rows) {
    const QString name =
        QString::fromUtf8(row.Name.data(), static_cast<qsizetype>(row.Name.size()));
    if (auto* button = std::get_if<ImageButton**>(&row.Target)) {
      // BuildButton names, places and watches the button itself, so the common steps at the end of
      // the loop are skipped.
      BuildButton(row, **button);
      continue;
    }
    QWidget* control = nullptr;
    if (auto* label = std::get_if<QLabel**>(&row.Target)) {
      const bool link = IsLinkStyle(row.Style);
      TextLabel* made = link ? new LinkLabel(this) : new TextLabel(this);
      StyleLabel(*made, row, look_.BoldFont);
      **label = made;
      control = made;
      if (row.Place.size().isEmpty()) {
        sized.push_back(made);
      }
    } else if (auto* combo = std::get_if<QComboBox**>(&row.Target)) {
      auto* made = new QComboBox(this);
      made->setEditable(false);
      **combo = made;
      control = made;
    } else if (auto* memo = std::get_if<QPlainTextEdit**>(&row.Target)) {
      auto* made = new QPlainTextEdit(this);
      made->setReadOnly(true);
      made->setLineWrapMode(QPlainTextEdit::NoWrap);
      made->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      **memo = made;
      control = made;
    } else if (auto* check = std::get_if<QCheckBox**>(&row.Target)) {
      auto* made = new QCheckBox(this);
      QPalette palette = made->palette();
      palette.setColor(QPalette::Window, QColor::fromRgb(look_.CheckBackground));
      made->setPalette(palette);
      // The Window colour set above is painted only when the widget fills its own background.
      made->setAutoFillBackground(true);
      **check = made;
      control = made;
    } else if (auto* steps = std::get_if<StepIndicator**>(&row.Target)) {
      auto* made = new StepIndicator(this);
      **steps = made;
      control = made;
    }
    control->setObjectName(name);
    if (row.Place.size().isEmpty()) {
      control->move(row.Place.topLeft());
      control->adjustSize();
    } else {
      QRect place = row.Place;
      // A one-line text drawn for a smaller font keeps its middle and grows
      // to the desktop font's line.
      if (auto* label = qobject_cast<QLabel*>(control);
          label != nullptr && !label->wordWrap() &&
          label->fontMetrics().height() > place.height()) {
        // A place 13 high with an 18-pixel line grows by 5: the top moves up 2 and the bottom down
        // 3, so an odd pixel goes below.
        const int grow = label->fontMetrics().height() - place.height();
        place.adjust(0, -grow / 2, 0, grow - grow / 2);
      }
      control->setGeometry(place);
    }
    Watch(control);
  }
  // This waits for the end of the loop, since a neighbour on the right may stand later in the
  // table than the label it bounds.
  for (TextLabel* label : sized) {
    BoundSizedLabel(*label);
  }
  // With any other value the labels and buttons stay without their table texts until SetTableTexts
  // is called.
  if (texts == Texts::Now) {
    SetTableTexts();
  }
}

// The list is kept beyond linking the pairs, because showEvent picks the first focus from it.
void SkinnedWindow::SetTabOrder(std::vector<QWidget*> order) {
  tab_order_ = std::move(order);
  for (std::size_t i = 1; i < tab_order_.size(); ++i) {
    QWidget::setTabOrder(tab_order_[i - 1], tab_order_[i]);
  }
}

// A link takes the callback itself, so that keys and screen readers reach it as well as the mouse;
// setting another replaces it. For other controls eventFilter runs the first entry that matches,
// so a second one for the same control is not reached.
void SkinnedWindow::OnClick(QWidget* control, std::function<void()> click) {
  if (auto* link = dynamic_cast<LinkLabel*>(control)) {
    link->Activated = std::move(click);
    return;
  }
  clicks_.emplace_back(control, std::move(click));
}

// Returning true ends the event here, before the control sees it; false lets it go on. Left
// releases on controls registered with OnClick are answered first, then moves drive the hover and
// presses may start a drag.
bool SkinnedWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (const auto& [control, click] : clicks_) {
      if (control == watched) {
        click();
        return true;
      }
    }
  }
  switch (event->type()) {
    case QEvent::MouseMove: {
      if (watched == WndImage) {
        WndImageMouseMove();
        return false;
      }
      for (ImageButton* button : buttons_) {
        if (button == watched) {
          ButtonMouseMove(*button);
          return false;
        }
      }
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto* widget = qobject_cast<QWidget*>(watched);
      if (mouse->button() != Qt::LeftButton || widget == nullptr) {
        return false;
      }
      // The strip is measured from the window's corner, so the position inside the control is
      // converted first.
      const QPoint client = widget->mapTo(this, mouse->position().toPoint());
      if (WMNCHitTest(client) == HitTest::Caption) {
        // Controls lying in the strip belong to it: the press moves the
        // window and clicks nothing.
        if (windowHandle() != nullptr) {
          // The handle is null until the native window exists. The window system then carries out
          // the whole drag, so no moves are tracked here.
          windowHandle()->startSystemMove();
        }
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void SkinnedWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The window's own keys come first (a search field empties on Esc before
  // Esc closes its window).
  if (FormKeyDown(key)) {
    return;
  }
  if (key == Qt::Key_Escape && look_.EscCloses) {
    close();
    return;
  }
  // Return presses the window's default button wherever the focus is (a
  // focused button presses itself and never gets here).
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && default_ != nullptr &&
      default_->isVisible() && default_->isEnabled() && !event->isAutoRepeat()) {
    default_->click();
    return;
  }
  // Every other key, Esc included where it does not close, does nothing.
  event->accept();
}

void SkinnedWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    QRect area;
    if (centre_on_ != nullptr && centre_on_->isVisible()) {
      area = centre_on_->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      area = screen->availableGeometry();
    }
    if (look_.Resizable) {
      if (QScreen* on = screen()) {
        resize(size().boundedTo(on->availableGeometry().size()).expandedTo(minimumSize()));
      }
    }
    if (area.isValid()) {
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // A window that opens takes the keyboard (a window manager may still
    // keep it where the user is typing), with the first control of its tab
    // order focused.
    activateWindow();
    for (QWidget* control : tab_order_) {
      if (!control->isHidden() && control->isEnabled()) {
        control->setFocus(Qt::ActiveWindowFocusReason);
        break;
      }
    }
  }
  QDialog::showEvent(event);
}

}  // namespace kelvara::gui
