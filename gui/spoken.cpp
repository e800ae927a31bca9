/*
 * Names a combo box by its current item's accessible text, and holds back name and value changes
 * that come too fast for a screen reader. SetName and SetValue write the change into the control's
 * record, and Kept passes it on at once or leaves it for the one timer shared by all controls.
 * When the timer fires, TellDue passes on what is due and starts it again while a record still
 * waits. Flush passes on everything regardless of the interval.
 */
#include "gui/spoken.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QProgressBar>

namespace kelvara::gui {
namespace {

// The selector: a combo box as a screen reader sees it (its list as its one
// child, "show menu" to open it), named by its current item's accessible
// text.
class SelectorAccessible : public QAccessibleWidget {
 public:
  explicit SelectorAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  [[nodiscard]] QString text(QAccessible::Text t) const override {
    const QComboBox& box = Box();
    switch (t) {
      case QAccessible::Name: {
        const QString item = box.currentData(Qt::AccessibleTextRole).toString();
        if (!item.isEmpty()) {
          return item;
        }
        // Reached with no current item, or with an item that carries no accessible text.
        return box.accessibleName().isEmpty() ? box.currentText() : box.accessibleName();
      }
      case QAccessible::Value:
        return box.currentText();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.hasPopup = true;
    s.expanded = Box().view()->isVisible();
    return s;
  }

  [[nodiscard]] int childCount() const override { return 1; }
  [[nodiscard]] QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Box().view()) : nullptr;
  }
  [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == Box().view() ? 0 : -1;
  }

  [[nodiscard]] QStringList actionNames() const override {
    return {showMenuAction(), pressAction()};
  }
  // Both actions toggle the list: the one that opens it closes it when it is already visible.
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      auto& box = static_cast<QComboBox&>(*widget());
      if (box.view()->isVisible()) {
        box.hidePopup();
      } else {
        box.showPopup();
      }
    }
  }

 private:
  [[nodiscard]] const QComboBox& Box() const { return static_cast<const QComboBox&>(*widget()); }
};

QAccessibleInterface* SelectorFactory(const QString& /*class_name*/, QObject* object) {
  // For an editable box the null result lets Qt go on to its other factories.
  if (auto* box = qobject_cast<QComboBox*>(object); box != nullptr && !box->isEditable()) {
    return new SelectorAccessible(box);
  }
  return nullptr;
}

}  // namespace

void InstallSelectorAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(&SelectorFactory);
    return true;
  }();
  (void)installed;
}

// The name is computed in SelectorAccessible::text when asked for, so the event carries no text.
void SelectorNameChanged(QComboBox& box) {
  QAccessibleEvent event(&box, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

SpokenPace::SpokenPace(QObject* parent, Clock clock) : QObject(parent), clock_(std::move(clock)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kInterval);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { TellDue(); });
}

// A new record may move the others in the vector, so the reference holds only until the next Find.
SpokenPace::Control& SpokenPace::Find(QWidget& control) {
  for (Control& known : controls_) {
    if (known.Widget == &control) {
      return known;
    }
  }
  controls_.push_back(Control{&control, std::nullopt, std::nullopt, std::nullopt});
  return controls_.back();
}

void SpokenPace::SetName(QWidget& control, const QString& name) {
  Control& known = Find(control);
  known.Name = name;
  Kept(known);
}

void SpokenPace::SetValue(QProgressBar& bar, int value) {
  Control& known = Find(bar);
  known.Value = value;
  Kept(known);
}

void SpokenPace::Kept(Control& control) {
  if (!control.Told || clock_() - *control.Told >= kInterval) {
    // A running timer is not restarted, or steady changes would put it off forever. Example: A,
    // told at 0 ms, changes at 100, so the timer fires at 350 and tells A. B, told at 200 and
    // changed at 300, is only 150 ms old then, so it waits for the next firing at 600.
    Tell(control);
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

void SpokenPace::Tell(Control& control) {
  QWidget* widget = control.Widget.data();
  // The control was destroyed: dropping its changes keeps TellDue from finding them again.
  if (widget == nullptr) {
    control.Name.reset();
    control.Value.reset();
    return;
  }
  bool told = false;
  // Only what differs from what the control already says is told.
  if (control.Name && widget->accessibleName() != *control.Name) {
    widget->setAccessibleName(*control.Name);
    told = true;
  }
  if (auto* bar = qobject_cast<QProgressBar*>(widget); bar != nullptr && control.Value) {
    // Compared before setValue, after which the two would be equal.
    told |= bar->value() != *control.Value;
    bar->setValue(*control.Value);
  }
  control.Name.reset();
  control.Value.reset();
  // A change that altered nothing does not start a new interval, so the next real one is not
  // delayed by it.
  if (told) {
    control.Told = clock_();
  }
}

void SpokenPace::TellDue() {
  const auto now = clock_();
  bool waiting = false;
  for (Control& control : controls_) {
    if (!control.Name && !control.Value) {
      continue;
    }
    if (!control.Told || now - *control.Told >= kInterval) {
      Tell(control);
    } else {
      waiting = true;
    }
  }
  if (waiting) {
    timer_.start();
  }
}

void SpokenPace::Flush() {
  timer_.stop();
  for (Control& control : controls_) {
    Tell(control);
  }
}

}  // namespace kelvara::gui
