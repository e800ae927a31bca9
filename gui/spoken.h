#pragma once
// What a screen reader is told of the main window beyond what the Qt widgets
// tell by themselves: the volume selector named by its volume, not by its
// letter alone, and a pace for the controls a scan changes many times a
// second (the status line, the step percentages and the step rows).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QProgressBar;

namespace kelvara::gui {

// A combo box whose items carry an accessible text (Qt::AccessibleTextRole)
// is named by its current item's: "Volume D:, 8 MiB, NTFS", where Qt's own
// combo box on Linux would say its current text ("D:") alone. Without items
// it is named by its accessible name. Installed once; applies to every combo
// box created after it.
void InstallSelectorAccessible();

// Tells the screen reader that the combo box's name changed (its current
// item or that item's text).
void SelectorNameChanged(QComboBox& box);

// Paces what a screen reader is told of controls that change faster than
// anyone can listen: each control's accessible name or value changes at most
// once per kInterval. A change that comes sooner is kept and told when the
// interval is over (or at Flush), so the last one is always told. The
// visible texts are the caller's and change as often as it likes: a label
// with an accessible name of its own tells no change of its text.
class SpokenPace : public QObject {
 public:
  // Four changes a second: as fast as speech can follow a count.
  static constexpr std::chrono::milliseconds kInterval{250};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit SpokenPace(QObject* parent, Clock clock = std::chrono::steady_clock::now);

  // The control's accessible name becomes name.
  void SetName(QWidget& control, const QString& name);
  // The bar's value becomes value.
  void SetValue(QProgressBar& bar, int value);
  // Every change kept is told now (a step or the scan ended).
  void Flush();

 private:
  struct Control {
    QPointer<QWidget> Widget;
    std::optional<QString> Name;
    std::optional<int> Value;
    std::optional<std::chrono::steady_clock::time_point> Told;
  };
  Control& Find(QWidget& control);
  void Kept(Control& control);
  void Tell(Control& control);
  void TellDue();

  Clock clock_;
  std::vector<Control> controls_;
  QTimer timer_;
};

}  // namespace kelvara::gui
