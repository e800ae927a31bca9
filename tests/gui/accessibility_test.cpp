// What a screen reader is told of the main window: the volume selector by its
// volume, and during a scan the status line, the step percentages and the
// step rows at a pace a listener can follow, with the final values told.

#include <dlfcn.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>
#include <map>

#include "demo/demo_image.h"
#include "gui/main_window.h"
#include "testkit/synthetic_volume.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

// The events a screen reader would be sent, counted by kind and control.
struct HeardEvents {
  std::map<std::pair<QAccessible::Event, QString>, int> Counts;
  int Total(QAccessible::Event kind) const {
    int total = 0;
    for (const auto& [key, count] : Counts) {
      total += key.first == kind ? count : 0;
    }
    return total;
  }
};
HeardEvents* g_heard = nullptr;
const QWidget* g_window = nullptr;

void Hear(QAccessibleEvent* event) {
  const auto* widget = qobject_cast<const QWidget*>(event->object());
  if (g_heard == nullptr || widget == nullptr || widget->window() != g_window) {
    return;
  }
  ++g_heard->Counts[{event->type(), widget->objectName()}];
}

// Qt sends accessibility events only while the platform says a screen reader
// listens; the offscreen platform never does by itself, and only its private
// interface switches it on (QPlatformAccessibility::setActive, reached
// through the exported symbols, as Qt's own accessibility tests do with its
// private headers).
bool SwitchOnScreenReaderEvents(bool on) {
  void* integration_at = dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate20platform_integrationE");
  void* accessibility = dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv");
  void* set_active = dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb");
  if (integration_at == nullptr || accessibility == nullptr || set_active == nullptr) {
    return false;
  }
  void* integration = *static_cast<void**>(integration_at);
  void* platform = integration == nullptr
                       ? nullptr
                       : reinterpret_cast<void* (*)(const void*)>(accessibility)(integration);
  if (platform == nullptr) {
    return false;
  }
  reinterpret_cast<void (*)(void*, bool)>(set_active)(platform, on);
  return QAccessible::isActive() == on;
}

// Listens to what the main window tells a screen reader while it lives.
class Listener {
 public:
  explicit Listener(const QWidget& window) {
    g_window = &window;
    g_heard = &heard_;
    previous_ = QAccessible::installUpdateHandler(&Hear);
    active_ = SwitchOnScreenReaderEvents(true);
  }
  ~Listener() {
    SwitchOnScreenReaderEvents(false);
    QAccessible::installUpdateHandler(previous_);
    g_heard = nullptr;
    g_window = nullptr;
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  [[nodiscard]] bool Active() const { return active_; }
  [[nodiscard]] HeardEvents& Heard() { return heard_; }

 private:
  HeardEvents heard_;
  QAccessible::UpdateHandler previous_ = nullptr;
  bool active_ = false;
};

QString Spoken(QObject* object, QAccessible::Text text = QAccessible::Name) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  return face == nullptr ? QString() : face->text(text);
}

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void TheSelectorIsNamedByItsVolume() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "a.img", demo::BuildDemoImage()),
                        GuiProgram::WriteImage(images, "b.img", demo::BuildDemoImage())});
    gui::MainWindow& window = program.Get().Form1a();
    Listener listener(window);
    QVERIFY(listener.Active());
    window.show();
    QCOMPARE(window.DriveBox->currentText(), QString("D:"));
    QCOMPARE(Spoken(window.DriveBox), QString("Volume D:, 8 MiB, NTFS"));
    QCOMPARE(Spoken(window.DriveBox, QAccessible::Value), QString("D:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(window.DriveBox)->role(), QAccessible::ComboBox);
    // Each item of its list says the same of its own volume.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.DriveBox)->child(0);
    QVERIFY(list != nullptr);
    QCOMPARE(list->childCount(), 2);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QString("Volume C:, 8 MiB, NTFS"));
    // Picking another volume changes the name, and says so.
    const int heard = listener.Heard().Counts[{QAccessible::NameChanged, "DriveBox"}];
    window.DriveBox->setCurrentIndex(0);
    QCOMPARE(Spoken(window.DriveBox), QString("Volume C:, 8 MiB, NTFS"));
    QCOMPARE((listener.Heard().Counts[{QAccessible::NameChanged, "DriveBox"}]), heard + 1);
  }

  void TheSelectorWithoutVolumesSaysWhatToDo() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    QCOMPARE(Spoken(window.DriveBox), QString("Please select a drive and click \"Start\" button"));
  }

  // A scan of 20 000 files tells each control's changes a few times a second
  // at most, and the last values as the window shows them: step 3 at 100 %.
  void AScanIsToldAtAPaceWithItsFinalValues() {
    TempFolder images;
    bench::SyntheticVolumeSpec wanted;
    wanted.VolumeBytes = std::int64_t{512} << 20;
    wanted.Folders = 200;
    wanted.Files = 20000;
    wanted.Dense = false;
    wanted.MaxFileClusters = 2;
    bench::SyntheticVolume volume;
    std::string why;
    const std::string image = images / "big.img";
    QVERIFY2(bench::WriteSyntheticVolume(image, wanted, volume, why), why.c_str());
    GuiProgram program({image});
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    Listener listener(window);
    QVERIFY(listener.Active());
    ScriptedUser user;
    user.ThenAnswer("Button3");  // the results window: Close
    QElapsedTimer clock;
    clock.start();
    ClickButton(window.Button1);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    QCOMPARE(user.Seen, QStringList({"Form1b: "}));
    QCOMPARE(program.Get().State.Session.FilesFound, wanted.Files);

    // Each control that changes during the scan: at most four changes a
    // second, and a few more for the values told at once (the scan's start,
    // each step's end, the idle look).
    constexpr double kPerSecond = 4;
    constexpr int kAtOnce = 4;
    const int allowed = kAtOnce + static_cast<int>(kPerSecond * seconds);
    int total = 0;
    for (const auto& [key, count] : listener.Heard().Counts) {
      if (key.first == QAccessible::NameChanged || key.first == QAccessible::ValueChanged) {
        QVERIFY2(count <= allowed, qPrintable(QStringLiteral("%1 changes of %2 in %3 s")
                                                  .arg(count)
                                                  .arg(key.second)
                                                  .arg(seconds)));
        total += count;
      }
    }
    qInfo("%d name and value changes told in %.2f s", total, seconds);

    // What is told last is what the window shows.
    QCOMPARE(window.Label3b->text(), QString("100 %"));
    for (QLabel* label : {window.Label1b, window.Label2b, window.Label3b, window.InfoLabel}) {
      QCOMPARE(Spoken(label), label->text());
    }
    // Each step row is a progress bar named by its step, worth its percentage.
    const std::pair<gui::StepIndicator*, QString> rows[] = {{window.StepRow1, "1. Scan drive"},
                                                            {window.StepRow2, "2. Find folders"},
                                                            {window.StepRow3, "3. Find files"}};
    for (const auto& [row, name] : rows) {
      QCOMPARE(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::ProgressBar);
      QCOMPARE(Spoken(row), name);
      QCOMPARE(row->value(), 100);
      QCOMPARE(Spoken(row, QAccessible::Value), QString("100"));
    }
  }

  // Changes that come faster than the pace are kept, and the last one is
  // told once the pace allows, or at once when the step ends.
  void ChangesInQuickSuccessionAreToldOnceWithTheLast() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    Listener listener(window);
    QVERIFY(listener.Active());
    HeardEvents& heard = listener.Heard();
    QElapsedTimer clock;
    clock.start();
    window.StepRowStarted(2);
    for (int percent = 1; percent <= 60; ++percent) {
      window.StepPercent(2, percent);
      window.FilesFound(percent * 10);
    }
    const auto quick = clock.elapsed();
    // Within one interval, one change each (the first); more only if the
    // loop itself took longer.
    constexpr qint64 kQuarterSecond = 250;
    const int allowed = 1 + static_cast<int>(quick / kQuarterSecond);
    QVERIFY((heard.Counts[{QAccessible::NameChanged, "Label2b"}] <= allowed));
    QVERIFY((heard.Counts[{QAccessible::NameChanged, "InfoLabel"}] <= allowed));
    QVERIFY((heard.Counts[{QAccessible::ValueChanged, "StepRow2"}] <= allowed));
    QCOMPARE(window.Label2b->text(), QString("60 %"));  // the window shows every one
    // The last one is told when the pace allows.
    QTRY_COMPARE(Spoken(window.Label2b), QString("60 %"));
    QTRY_COMPARE(Spoken(window.InfoLabel), QString("Deleted files found: 600"));
    QCOMPARE(window.StepRow2->value(), 60);

    window.StepPercent(2, 61);
    window.StepRowClosed(2);
    QCOMPARE(Spoken(window.Label2b), QString("100 %"));
    QCOMPARE(window.StepRow2->value(), 100);
  }
};

}  // namespace

int RunAccessibilityTests(int argc, char** argv) {
  AccessibilityTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "accessibility_test.moc"
