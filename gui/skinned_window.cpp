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
#include <QTextLayout>
#include <QToolTip>
#include <QWindow>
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

// The link's role for a screen reader, with "press" following it.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {
    addControllingSignal(QStringLiteral("linkActivated(QString)"));
  }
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
  void doAction(const QString& action) override {
    auto* link = static_cast<LinkLabel*>(widget());
    if (action == pressAction() && link->Activated) {
      link->Activated();
    }
  }
};

QAccessibleInterface* KitAccessible(const QString& /*class_name*/, QObject* object) {
  if (auto* link = dynamic_cast<LinkLabel*>(object)) {
    return new LinkAccessible(link);
  }
  return nullptr;
}

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(&KitAccessible);
    return true;
  }();
  (void)installed;
}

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
  const QStringList paragraphs = text.split('\n');
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    const QString& paragraph = paragraphs[p];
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
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Picture::SetWords(ArtWords words) {
  words_ = std::move(words);
  update();
}

void Picture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawPixmap(QPoint(0, 0), PaintArt(art_, size(), devicePixelRatioF(), words_));
}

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

void ImageButton::SetHover(bool hover) {
  if (hover_ != hover) {
    hover_ = hover;
    update();
  }
}

void ImageButton::SetShown(bool shown) {
  SetHover(false);
  setVisible(shown);
}

QRect ImageButton::CaptionRect() const {
  // The caption's line is centred where the design put its 14 pixels; a
  // taller desktop font grows it evenly up and down.
  const int line = std::max(fontMetrics().height(), kBarLabelLine);
  const int centre = label_drop_ + kBarLabelLine / 2;
  return {kBarLabelIndent, centre - line / 2, width() - 2 * kBarLabelIndent, line};
}

bool ImageButton::CaptionFits() const {
  return fontMetrics().horizontalAdvance(text()) <= CaptionRect().width();
}

void ImageButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!isEnabled()) {
    painter.setOpacity(kDisabledOpacity);
  }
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
    const qreal radius = bar ? ring.height() / 2 : 3;
    if (bar) {
      painter.drawRoundedRect(ring, radius, radius);
    } else {
      // The 16-pixel glyphs have no room inside: the ring is their edge.
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
  }
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press the focused button, as Space does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ImageButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QAbstractButton::keyReleaseEvent(event);
}

bool ImageButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !CaptionFits()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    return true;
  }
  return QAbstractButton::event(event);
}

TextLabel::TextLabel(QWidget* parent) : QLabel(parent) {}

QSize TextLabel::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  if (max_width_ > 0 && hint.width() > max_width_) {
    hint.setWidth(max_width_);
  }
  return hint;
}

QSize TextLabel::minimumSizeHint() const {
  QSize hint = QLabel::minimumSizeHint();
  if (max_width_ > 0 && hint.width() > max_width_) {
    hint.setWidth(max_width_);
  }
  return hint;
}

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
  return widest <= area.width() && metrics.height() * lines.size() <= area.height() + 1;
}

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
    lines << metrics.elidedText(QString(text()).replace('\n', ' '), Qt::ElideRight, area.width());
  }
  const int height = static_cast<int>(lines.size()) * metrics.height();
  int top = area.top();
  if (alignment() & Qt::AlignVCenter) {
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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

StepIndicator::StepIndicator(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
}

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
  for (int slot = 1; slot <= kSlots; ++slot) {
    painter.drawPixmap(
        QPoint(kSlotPitch * (slot - 1), 0),
        PaintArt(Lit(slot) ? Art::StepLit : Art::StepUnlit, QSize(kSlotSize, kSlotSize), dpr));
  }
}

SkinnedWindow::SkinnedWindow(const WindowLook& look, const shell::LanguagePack& language,
                             QWidget* parent)
    : QDialog(parent), look_(look), language_(language) {
  InstallAccessibleFactory();
  setWindowFlags((look.TaskbarWindow ? Qt::Window : Qt::Dialog) | Qt::FramelessWindowHint);
  setFixedSize(look.Client);
  setFont(DesktopFont(kDesignFontPixels, look.BoldFont));
  WndImage = new Picture(look.Skin, this);
  WndImage->setObjectName(QStringLiteral("WndImage"));
  WndImage->setGeometry(QRect(QPoint(0, 0), look.Client));
  WndImage->setMouseTracking(true);
  Watch(WndImage);
}

QString SkinnedWindow::Text(shell::TextId id) const {
  return QString::fromStdString(language_.Text(id));
}

SkinnedWindow::HitTest SkinnedWindow::WMNCHitTest(QPoint client) const {
  const bool in_strip = client.y() < look_.CaptionHeight &&
                        (look_.CaptionRight == 0 || client.x() < look_.CaptionRight);
  return in_strip ? HitTest::Caption : HitTest::Client;
}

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
bool SkinnedWindow::FormKeyDown(int /*key*/) {
  return false;
}

void SkinnedWindow::Watch(QWidget* control) {
  control->installEventFilter(this);
}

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

void SkinnedWindow::SetTableTexts() {
  for (const ControlRow& row : rows_) {
    if (!row.Text) {
      continue;
    }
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
  int right = width() - kLabelGap;
  for (const ControlRow& row : rows_) {
    QWidget* other = std::visit([](auto* slot) -> QWidget* { return *slot; }, row.Target);
    if (other == nullptr || other == &label) {
      continue;
    }
    const QRect place = other->geometry();
    if (place.left() > label.x() && place.top() < line.bottom() && place.bottom() > line.top()) {
      right = std::min(right, place.left() - kLabelGap);
    }
  }
  label.SetMaxWidth(std::max(right - label.x(), 1));
}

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
  grown.setBottom(std::min(std::max(place.bottom(), bottom_bound), place.top() + needed - 1));
  if (grown.height() < needed) {
    grown.setTop(std::max(std::min(place.top(), top_bound), grown.bottom() - needed + 1));
  }
  label.setGeometry(grown);
}

void SkinnedWindow::BuildControls(std::vector<ControlRow> rows, Texts texts) {
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  std::vector<TextLabel*> sized;
  for (const ControlRow& row : rows) {
    const QString name =
        QString::fromUtf8(row.Name.data(), static_cast<qsizetype>(row.Name.size()));
    if (auto* button = std::get_if<ImageButton**>(&row.Target)) {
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
        const int grow = label->fontMetrics().height() - place.height();
        place.adjust(0, -grow / 2, 0, grow - grow / 2);
      }
      control->setGeometry(place);
    }
    Watch(control);
  }
  for (TextLabel* label : sized) {
    BoundSizedLabel(*label);
  }
  if (texts == Texts::Now) {
    SetTableTexts();
  }
}

void SkinnedWindow::SetTabOrder(std::vector<QWidget*> order) {
  tab_order_ = std::move(order);
  for (std::size_t i = 1; i < tab_order_.size(); ++i) {
    QWidget::setTabOrder(tab_order_[i - 1], tab_order_[i]);
  }
}

void SkinnedWindow::OnClick(QWidget* control, std::function<void()> click) {
  if (auto* link = dynamic_cast<LinkLabel*>(control)) {
    link->Activated = std::move(click);
    return;
  }
  clicks_.emplace_back(control, std::move(click));
}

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
      const QPoint client = widget->mapTo(this, mouse->position().toPoint());
      if (WMNCHitTest(client) == HitTest::Caption) {
        // Controls lying in the strip belong to it: the press moves the
        // window and clicks nothing.
        if (windowHandle() != nullptr) {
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
