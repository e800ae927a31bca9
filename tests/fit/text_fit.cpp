/*
 * Measures the controls of a window as they are laid out and returns one line of text for each
 * problem found, so an empty list means that none was found. FitProblems walks down the visible
 * child widgets, asks CutText whether a control's own text has room, and compares rectangles for
 * controls that leave their parent or overlap a sibling. Menus and whole windows are measured
 * separately against a screen area the caller gives. Hidden children are skipped, so a window must
 * be shown and laid out before it is checked. UseSmallOffscreenScreen must run before the
 * application object is created, because Qt reads the platform setting at that point.
 */
#include "tests/fit/text_fit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <cstdlib>

#include "gui/skinned_window.h"

namespace kelvara::testing {
namespace {

// Falls back to the class name, so a report line still says what kind of control it means when no
// object name was set.
QString NameOf(const QWidget& widget) {
  QString name = widget.objectName();
  if (name.isEmpty()) {
    name = QString::fromUtf8(widget.metaObject()->className());
  }
  return name;
}

// Works on a copy and writes line breaks as a visible \n, which keeps one problem on one line.
QString Quoted(const QString& text) {
  return '"' + QString(text).replace('\n', QStringLiteral("\\n")) + '"';
}

// Measures line by line, since the width of a text with breaks is that of its longest line, not
// the sum. An empty text gives 0.
int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

// How much lower than a line of text a combo box's field may be (a line's
// height includes room under the descenders).
constexpr int kComboLineSlack = 2;

// Qt's compound controls draw their parts themselves: the checker measures
// them as one control and does not walk into them.
bool IsCompound(const QWidget& widget) {
  // Walk stops below these types, but it still checks their own text, their place in the parent
  // and their overlaps.
  return qobject_cast<const QAbstractScrollArea*>(&widget) != nullptr ||
         qobject_cast<const QComboBox*>(&widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
         qobject_cast<const QLineEdit*>(&widget) != nullptr ||
         qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
         qobject_cast<const QLabel*>(&widget) != nullptr ||
         qobject_cast<const QProgressBar*>(&widget) != nullptr ||
         qobject_cast<const QTabBar*>(&widget) != nullptr;
}

// What is cut of the control's own text, if anything.
QString CutText(const QWidget& widget) {
  // The first matching type decides, so the order of the branches matters: QCheckBox and
  // QRadioButton are also QAbstractButtons and must be met before the general button branch, which
  // measures without their indicator. An empty result means nothing is cut.
  if (const auto* text = dynamic_cast<const gui::TextLabel*>(&widget)) {
    return text->TextFits() || text->text().isEmpty() ? QString()
                                                      : Quoted(text->text()) + " is cut";
  }
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    // A label set to rich text holds markup, and measuring its tags as letters would give a wrong
    // width.
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) {
      return {};
    }
    const QRect area = label->contentsRect();
    const QFontMetrics metrics(label->font());
    // A wrapped text adapts to the width it has, so only the height can run out.
    if (label->wordWrap()) {
      return label->heightForWidth(label->width()) <= label->height()
                 ? QString()
                 : Quoted(label->text()) + QStringLiteral(" needs %1 px of height, has %2")
                                               .arg(label->heightForWidth(label->width()))
                                               .arg(label->height());
    }
    // Without wrapping, only the text's own breaks make lines, and a text with none counts as one.
    // The height may fall short by one pixel: three lines of 16 px need 48 and pass in 47, but not
    // in 46.
    const int lines = static_cast<int>(label->text().split('\n').size());
    const int widest = WidestLine(metrics, label->text());
    if (widest > area.width() || lines * metrics.height() > area.height() + 1) {
      return Quoted(label->text()) + QStringLiteral(" needs %1 x %2 px, has %3 x %4")
                                         .arg(widest)
                                         .arg(lines * metrics.height())
                                         .arg(area.width())
                                         .arg(area.height());
    }
    return {};
  }
  if (const auto* button = dynamic_cast<const gui::ImageButton*>(&widget)) {
    if (button->text().isEmpty()) {
      return {};
    }
    const QRect caption = button->CaptionRect();
    const int advance = button->fontMetrics().horizontalAdvance(button->text());
    // Three things must hold: the button's own test passes, the caption rectangle lies inside the
    // button, and one line of text is no higher than that rectangle. The advance is measured only
    // for the message.
    if (!button->CaptionFits() || !button->rect().contains(caption) ||
        button->fontMetrics().height() > caption.height()) {
      return Quoted(button->text()) +
             QStringLiteral(" needs %1 x %2 px, has %3 x %4 in a %5 x %6 bar")
                 .arg(advance)
                 .arg(button->fontMetrics().height())
                 .arg(caption.width())
                 .arg(caption.height())
                 .arg(button->width())
                 .arg(button->height());
    }
    return {};
  }
  // check serves only as the first half of the type test. For a radio button it is null, so the
  // code goes on through the common base class instead.
  if (const auto* check = qobject_cast<const QCheckBox*>(&widget);
      check != nullptr || qobject_cast<const QRadioButton*>(&widget) != nullptr) {
    const auto* button = static_cast<const QAbstractButton*>(&widget);
    if (button->text().isEmpty()) {
      return {};
    }
    // The size hint covers the indicator and its gap as well as the text, which a plain text width
    // would miss.
    const QSize hint = button->sizeHint();
    return hint.width() <= button->width() && hint.height() <= button->height()
               ? QString()
               : Quoted(button->text()) + QStringLiteral(" needs %1 x %2 px, has %3 x %4")
                                              .arg(hint.width())
                                              .arg(hint.height())
                                              .arg(button->width())
                                              .arg(button->height());
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    if (button->text().isEmpty()) {
      return {};
    }
    QStyleOptionButton option;
    option.initFrom(button);
    const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    // The ampersand marks the shortcut letter and is not drawn, so "&Open" is measured as "Open".
    // The message keeps the text as it was set.
    const QString text = QString(button->text()).remove('&');
    const int needed = button->fontMetrics().horizontalAdvance(text) + margin;
    // An icon takes its own width plus 4 px of gap: a 16 px icon adds 20 px to the width needed.
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    return needed + icon <= button->width() && button->fontMetrics().height() <= button->height()
               ? QString()
               : Quoted(button->text()) +
                     QStringLiteral(" needs %1 px, has %2").arg(needed + icon).arg(button->width());
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    // The style places the edit field differently for editable boxes, and initFrom fills in only
    // the general widget state, so this must be set before asking for the rectangle.
    option.editable = combo->isEditable();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics metrics(combo->font());
    QStringList cut;
    // All items are measured, not just the current one, because the user may pick another. With
    // the slack of 2, a 17 px line passes in a 15 px field but not in a 14 px one. A box without
    // items has no problem.
    for (int i = 0; i < combo->count(); ++i) {
      if (metrics.horizontalAdvance(combo->itemText(i)) > field.width() ||
          metrics.height() > field.height() + kComboLineSlack) {
        cut << Quoted(combo->itemText(i));
      }
    }
    return cut.isEmpty() ? QString()
                         : QStringLiteral("items %1 are cut (field %2 x %3 px)")
                               .arg(cut.join(", "))
                               .arg(field.width())
                               .arg(field.height());
  }
  if (const auto* header = qobject_cast<const QHeaderView*>(&widget)) {
    const QAbstractItemModel* model = header->model();
    if (model == nullptr) {
      return {};
    }
    QStringList cut;
    const int count = header->count();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < count; ++section) {
      if (header->isSectionHidden(section)) {
        continue;
      }
      const QString text =
          model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
      const int needed = header->fontMetrics().horizontalAdvance(text) + margin;
      // Only horizontal headers are compared by width. For a vertical header the section size is a
      // row height, which says nothing about the room for text.
      if (header->orientation() == Qt::Horizontal && needed > header->sectionSize(section)) {
        cut << QStringLiteral("%1 (needs %2 px, has %3)")
                   .arg(Quoted(text))
                   .arg(needed)
                   .arg(header->sectionSize(section));
      }
    }
    return cut.isEmpty() ? QString() : QStringLiteral("sections %1 are cut").arg(cut.join(", "));
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
    // The placeholder is what the user sees while the field is empty, so it stands in for the text
    // then.
    const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (shown.isEmpty()) {
      return {};
    }
    // Only the height counts, because a line edit scrolls a long text sideways.
    return edit->fontMetrics().height() <= edit->height()
               ? QString()
               : Quoted(shown) + QStringLiteral(" is taller than the field");
  }
  // Other widget types have no text this checker knows of. Walk still checks their place and goes
  // into their children.
  return {};
}

// A background: covers its whole parent, under everything else.
bool IsBackground(const QWidget& widget) {
  // The match must be exact: a widget one pixel smaller than its parent counts as an ordinary
  // sibling. A background is exempt from the overlap test only, not from the text and place tests.
  const QWidget* parent = widget.parentWidget();
  return parent != nullptr && widget.geometry() == parent->rect();
}

void Walk(const QWidget& parent, const QString& window, QStringList& problems) {
  QList<const QWidget*> shown;
  for (const QObject* child : parent.children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    // Child windows are left out because their position is relative to the screen, not to this
    // parent. Children that are no widgets, such as layouts, fail the cast and are skipped too.
    if (widget == nullptr || widget->isWindow() || !widget->isVisible()) {
      continue;
    }
    shown << widget;
  }
  for (const QWidget* widget : shown) {
    const QString name = window + ": " + NameOf(*widget);
    const QString cut = CutText(*widget);
    if (!cut.isEmpty()) {
      problems << name + ": " + cut;
    }
    // A child's geometry is in its parent's coordinates, so it is compared with the parent's rect,
    // which starts at 0,0. Touching the edge is allowed.
    if (!parent.rect().contains(widget->geometry())) {
      problems << name + QStringLiteral(": leaves %1 (%2,%3 %4 x %5 in %6 x %7)")
                             .arg(NameOf(parent))
                             .arg(widget->x())
                             .arg(widget->y())
                             .arg(widget->width())
                             .arg(widget->height())
                             .arg(parent.width())
                             .arg(parent.height());
    }
    if (!IsCompound(*widget)) {
      Walk(*widget, window, problems);
    }
  }
  // Starting b at a + 1 compares each pair once: three widgets give 0-1, 0-2 and 1-2. Only
  // siblings are compared, as their rectangles share one coordinate system.
  for (qsizetype a = 0; a < shown.size(); ++a) {
    for (qsizetype b = a + 1; b < shown.size(); ++b) {
      const QWidget& first = *shown[a];
      const QWidget& second = *shown[b];
      // Neighbours that share an edge do not intersect: a widget 10 px wide at x 0 and another at
      // x 10 pass.
      if (IsBackground(first) || IsBackground(second) ||
          !first.geometry().intersects(second.geometry())) {
        continue;
      }
      // Adds the caption to the name, since two unnamed buttons would otherwise appear under the
      // same class name.
      const auto text_of = [](const QWidget& widget) {
        if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
          return ' ' + Quoted(label->text());
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
          return ' ' + Quoted(button->text());
        }
        return QString();
      };
      problems << window + ": " + NameOf(first) + text_of(first) + " overlaps " + NameOf(second) +
                      text_of(second);
    }
  }
}

}  // namespace

// The window itself is not measured, only what lies inside it. Its name starts the report lines,
// so results from several windows can be told apart.
QStringList FitProblems(const QWidget& window) {
  QStringList problems;
  Walk(window, NameOf(window), problems);
  return problems;
}

QStringList MenuProblems(const QMenu& menu, QSize area) {
  QStringList problems;
  const QString name = NameOf(menu);
  // The size hint is what the menu asks for, so the menu need not be open to be checked against
  // the area.
  const QSize size = menu.sizeHint();
  if (size.width() > area.width() || size.height() > area.height()) {
    problems << name + QStringLiteral(": %1 x %2 does not fit a screen area of %3 x %4")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(area.width())
                           .arg(area.height());
  }
  const QFontMetrics metrics(menu.font());
  for (QAction* action : menu.actions()) {
    if (action->isSeparator() || !action->isVisible()) {
      continue;
    }
    const QString text = QString(action->text()).remove('&');
    const QString keys = action->shortcut().toString(QKeySequence::NativeText);
    // The shortcut stands on the same row as the text, so both widths add up. It is measured in
    // the platform's own spelling, as the user sees it.
    const int needed =
        metrics.horizontalAdvance(text) + (keys.isEmpty() ? 0 : metrics.horizontalAdvance(keys));
    const QRect place = menu.actionGeometry(action);
    // The larger of the action's rectangle and the menu's hint counts as the room, so a text is
    // reported only when it is wider than both.
    if (needed > std::max(place.width(), size.width())) {
      problems << name + ": " + Quoted(text) +
                      QStringLiteral(" needs %1 px, has %2").arg(needed).arg(place.width());
    }
  }
  return problems;
}

QStringList SizeProblems(const QWidget& window, QSize area) {
  // Takes the larger width and the larger height of the frame and the window, so title bar and
  // borders count where the platform reports them. A size equal to the area still fits.
  const QSize frame = window.frameGeometry().size().expandedTo(window.size());
  if (frame.width() <= area.width() && frame.height() <= area.height()) {
    return {};
  }
  return {NameOf(window) + QStringLiteral(": %1 x %2 does not fit a screen area of %3 x %4")
                               .arg(frame.width())
                               .arg(frame.height())
                               .arg(area.width())
                               .arg(area.height())};
}

// Goes on when the platform variable is unset, empty or exactly "offscreen". Another value,
// including "offscreen" with options of its own, is the caller's choice and stays untouched.
void UseSmallOffscreenScreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0' && QString::fromUtf8(platform) != "offscreen") {
    return;
  }
  // The process number in the name keeps test programs that run at the same time from overwriting
  // each other's screen file. It is available before an application object exists.
  const QString path =
      QDir::temp().filePath(QStringLiteral("kelvara-screen-%1.json")
                                .arg(QString::number(QCoreApplication::applicationPid())));
  QFile file(path);
  // If the file cannot be written, the environment stays as it was, so Qt is not pointed at a
  // missing file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return;
  }
  // The offscreen screen has no panel: it is made as large as the small
  // screen's available area.
  file.write(QStringLiteral(R"({"screens":[{"name":"small","x":0,"y":0,"width":%1,"height":%2,)"
                            R"("logicalDpi":96,"dpr":1}]})")
                 .arg(kSmallScreenArea.width())
                 .arg(kSmallScreenArea.height())
                 .toUtf8());
  // Closing writes out the buffered text, so the file is complete before its path is put into the
  // environment.
  file.close();
  const QByteArray value = ("offscreen:configfile=" + path).toUtf8();
  // The last argument replaces a value already set, which is needed when the variable was
  // "offscreen". setenv copies the text, so value may go out of scope.
  setenv("QT_QPA_PLATFORM", value.constData(), 1);
}

}  // namespace kelvara::testing
