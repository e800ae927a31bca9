#include "gui/skinned_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>

namespace kelvara::gui {
namespace {

// The bar buttons and the top buttons have fixed sizes.
constexpr QSize kBarSize(112, 30);
constexpr QSize kTopButtonSize(16, 16);
// A bar button's label: 90 x 14, 12 pixels right of the pictures' left edge.
constexpr QSize kBarLabelSize(90, 14);
constexpr int kBarLabelIndent = 12;
// "Verdana", bold, 12 pixels high: the bar buttons' captions.
constexpr int kBarLabelPixels = 12;
// Text colours: dark on the skins' light panels, yellow for a headline, blue
// for an address.
constexpr QRgb kPanelText = 0xFF14285A;
constexpr QRgb kHeadlineText = 0xFFFFFF00;
constexpr QRgb kLinkText = 0xFF0000FF;
// The window font and the dialogs' title.
constexpr int kWindowFontPixels = 11;
constexpr int kTitlePixels = 13;

QString ColourCss(QRgb rgb) {
  return QColor::fromRgb(rgb).name();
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
  QFont font = ArialFont(kWindowFontPixels, bold_window_font);
  QString colour = QStringLiteral("white");
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  bool wrap = false;
  switch (style) {
    case LabelStyle::Plain:
    case LabelStyle::Status:
      break;
    case LabelStyle::Description:
      colour = ColourCss(kCreamText);
      align = Qt::AlignCenter;
      wrap = true;
      break;
    case LabelStyle::StepName:
      font.setBold(true);
      colour = ColourCss(kCreamText);
      break;
    case LabelStyle::Percent:
      font.setBold(true);
      align = Qt::AlignCenter;
      break;
    case LabelStyle::Title:
      font = ArialFont(kTitlePixels, true);
      break;
    case LabelStyle::Message:
      font.setBold(true);
      colour = ColourCss(kCreamText);
      align = Qt::AlignCenter;
      wrap = true;
      // Messages name files and folders from the scanned volume: never markup.
      label.setTextFormat(Qt::PlainText);
      break;
    case LabelStyle::CheckText:
      font.setBold(true);
      colour = ColourCss(kCreamText);
      break;
    case LabelStyle::PanelText:
      colour = ColourCss(kPanelText);
      break;
    case LabelStyle::Headline:
      font.setBold(true);
      colour = ColourCss(kHeadlineText);
      align = Qt::AlignCenter;
      wrap = true;
      break;
    case LabelStyle::Link:
      font = QFont(QStringLiteral("MS Sans Serif"));
      font.setPixelSize(kWindowFontPixels);
      font.setUnderline(true);
      colour = ColourCss(kLinkText);
      break;
    case LabelStyle::BoldLink:
      font.setBold(true);
      font.setUnderline(true);
      colour = ColourCss(kLinkText);
      align = Qt::AlignCenter;
      break;
  }
  if (style == LabelStyle::Link || style == LabelStyle::BoldLink) {
    label.setCursor(Qt::PointingHandCursor);
  }
  if (row.FontPixels > 0) {
    font.setPixelSize(row.FontPixels);
  }
  if (row.Align != Qt::Alignment{}) {
    align = row.Align;
  }
  label.setFont(font);
  label.setAlignment(align);
  label.setWordWrap(wrap);
  label.setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
}

}  // namespace

QFont ArialFont(int pixels, bool bold) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

Picture::Picture(Art art, QWidget* parent) : QWidget(parent), art_(art) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Picture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawPixmap(QPoint(0, 0), PaintArt(art_, size(), devicePixelRatioF()));
}

void ImageButton::SetShown(bool shown) const {
  A->setVisible(shown);
  B->setVisible(false);
  if (Label != nullptr) {
    Label->setVisible(shown);
  }
}

void ImageButton::SetEnabled(bool enabled) const {
  A->setEnabled(enabled);
  B->setEnabled(enabled);
  if (Label != nullptr) {
    Label->setEnabled(enabled);
  }
}

bool ImageButton::Owns(const QObject* control) const {
  return control == A || control == B || (Label != nullptr && control == Label);
}

SkinnedWindow::SkinnedWindow(const WindowLook& look, const shell::LanguagePack& language,
                             QWidget* parent)
    : QDialog(parent), look_(look), language_(language) {
  setWindowFlags((look.TaskbarWindow ? Qt::Window : Qt::Dialog) | Qt::FramelessWindowHint);
  setFixedSize(look.Client);
  setFont(ArialFont(kWindowFontPixels, look.BoldFont));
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
  button.B->show();
  button.A->hide();
}

void SkinnedWindow::WndImageMouseMove() {
  for (ImageButton* button : buttons_) {
    if (button->A->isHidden() && HoverResetAllowed(*button)) {
      button->A->show();
      button->B->hide();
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

void SkinnedWindow::BuildButton(const ControlRow& row, ImageButton& button) {
  const bool bar = row.Look == ButtonLook::Bar;
  const auto [normal, hover] = ArtOf(row.Look);
  const QSize size = bar ? kBarSize : kTopButtonSize;
  const QString name = QString::fromUtf8(row.Name.data(), static_cast<qsizetype>(row.Name.size()));
  button.A = new Picture(normal, this);
  button.B = new Picture(hover, this);
  button.A->setObjectName(name + 'A');
  button.B->setObjectName(name + 'B');
  for (Picture* picture : {button.A, button.B}) {
    picture->setGeometry(QRect(row.Place.topLeft(), size));
    picture->setCursor(Qt::PointingHandCursor);
    picture->setMouseTracking(true);
    Watch(picture);
  }
  button.B->hide();
  if (bar) {
    button.Label = new QLabel(this);
    button.Label->setObjectName(name + QStringLiteral("Label"));
    button.Label->setGeometry(
        QRect(row.Place.topLeft() + QPoint(kBarLabelIndent, look_.LabelDrop), kBarLabelSize));
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(kBarLabelPixels);
    font.setBold(true);
    button.Label->setFont(font);
    button.Label->setAlignment(Qt::AlignCenter);
    button.Label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    button.Label->setCursor(Qt::PointingHandCursor);
    button.Label->setMouseTracking(true);
    Watch(button.Label);
  }
  buttons_.push_back(&button);
}

void SkinnedWindow::SetTableTexts() {
  for (const ControlRow& row : rows_) {
    if (!row.Text) {
      continue;
    }
    if (auto* button = std::get_if<ImageButton*>(&row.Target)) {
      if ((*button)->Label != nullptr) {
        (*button)->Label->setText(Text(*row.Text));
      } else {
        // A top button's caption is its tooltip, looked up once per picture.
        (*button)->A->setToolTip(Text(*row.Text));
        (*button)->B->setToolTip(Text(*row.Text));
      }
    } else if (auto* label = std::get_if<QLabel**>(&row.Target)) {
      (**label)->setText(Text(*row.Text));
      if (row.Place.size().isEmpty()) {
        (**label)->adjustSize();
      }
    }
  }
}

void SkinnedWindow::BuildControls(std::vector<ControlRow> rows, Texts texts) {
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  for (const ControlRow& row : rows) {
    const QString name =
        QString::fromUtf8(row.Name.data(), static_cast<qsizetype>(row.Name.size()));
    if (auto* button = std::get_if<ImageButton*>(&row.Target)) {
      BuildButton(row, **button);
      continue;
    }
    QWidget* control = nullptr;
    if (auto* label = std::get_if<QLabel**>(&row.Target)) {
      auto* made = new QLabel(this);
      StyleLabel(*made, row, look_.BoldFont);
      **label = made;
      control = made;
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
      made->setStyleSheet(QStringLiteral("QCheckBox { background: %1; }")
                              .arg(QColor::fromRgb(look_.CheckBackground).name()));
      **check = made;
      control = made;
    }
    control->setObjectName(name);
    if (row.Place.size().isEmpty()) {
      control->move(row.Place.topLeft());
      control->adjustSize();
    } else {
      control->setGeometry(row.Place);
    }
    Watch(control);
  }
  if (texts == Texts::Now) {
    SetTableTexts();
  }
}

void SkinnedWindow::OnClick(QWidget* control, std::function<void()> click) {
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
        if (button->Owns(watched)) {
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
      pressed_ = nullptr;
      for (ImageButton* button : buttons_) {
        if (button->Owns(watched)) {
          pressed_ = button;
          return true;
        }
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto* widget = qobject_cast<QWidget*>(watched);
      ImageButton* pressed = pressed_;
      if (pressed == nullptr || mouse->button() != Qt::LeftButton || widget == nullptr ||
          !pressed->Owns(watched)) {
        return false;
      }
      pressed_ = nullptr;
      if (widget->rect().contains(mouse->position().toPoint()) && pressed->Click) {
        pressed->Click();
      }
      return true;
    }
    default:
      return false;
  }
}

void SkinnedWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && look_.EscCloses) {
    close();
    return;
  }
  if (FormKeyDown(event->key())) {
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
  }
  QDialog::showEvent(event);
}

}  // namespace kelvara::gui
