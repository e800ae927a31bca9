// The main window: the step animation, Start's checks, and whole scans of a
// fixture image with Skip, Stop and a close request on the way.

#include "gui/main_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <chrono>

#include "demo/demo_image.h"
#include "gui/dialogs.h"
#include "gui/results_window.h"
#include "tests/carving/samples.h"
#include "tests/fixtures/disk_image_builder.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/stalling_source.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

// Drives MainWindow through its buttons and event handlers and reads back labels, lit slots, log
// text and the session. A scan runs inside ClickButton on Button1, which returns only after the
// scan and its modal windows have ended, so a ScriptedUser has to be filled beforehand. Its When
// entries act in mid-scan once their condition holds, its ThenAnswer entries press the named
// button of each modal window in turn, and Seen lists those windows with their text. TempFolder is
// declared before GuiProgram so that the images outlive the program reading them.
constexpr char kIdleStatus[] = "Please select a drive and click \"Start\" button";

// The slots of a row that show lit.
QList<int> LitSlots(const gui::MainWindow& window, int row) {
  QList<int> lit;
  // Slots count from 1 and are collected in ascending order, so the result compares directly with
  // Slots(1, n) and a gap in the row shows up as a difference.
  for (int slot = 1; slot <= gui::kStepSlots; ++slot) {
    if (window.SlotLit(row, slot)) {
      lit << slot;
    }
  }
  return lit;
}

// Both ends are included: Slots(1, 3) gives 1, 2, 3. A first above last gives an empty list.
QList<int> Slots(int first, int last) {
  QList<int> range;
  for (int slot = first; slot <= last; ++slot) {
    range << slot;
  }
  return range;
}

// A volume whose boot sector is fine but which holds no MFT record at all:
// step 1 samples its clusters and finds nothing.
std::vector<std::uint8_t> EmptyVolume() {
  // 8 MiB hold 16384 sectors of 512 bytes and the boot sector states 16383: NTFS leaves the last
  // sector out of its count, for the backup boot sector.
  return NtfsImageBuilder().TotalSectors(8 * 2048 - 1).MftCluster(4).ImageSize(8 << 20).Build();
}

// An old NTFS volume's boot sector and its backup, written into a disk file
// at the volume's first and last sector.
void PutOldVolume(const std::string& disk, std::uint64_t offset, std::uint64_t bytes) {
  // The stated count is again one short of the volume: 15 MiB are 30720 sectors, so 30719 are
  // stated.
  const std::vector<std::uint8_t> boot =
      NtfsImageBuilder().TotalSectors(bytes / 512 - 1).MftCluster(4).BootSector();
  // Opened without O_CREAT or O_TRUNC: the file has to exist already, and what lies between the
  // two written sectors, partition table included, stays as it was.
  const int fd = ::open(disk.c_str(), O_WRONLY);
  QVERIFY(fd >= 0);
  // For a volume of 15 MiB at byte 1048576 the two places are 1048576 and 16776704, the last 512
  // bytes before the 16 MiB mark.
  for (const std::uint64_t at : {offset, offset + bytes - 512}) {
    QCOMPARE(::pwrite(fd, boot.data(), boot.size(), static_cast<off_t>(at)),
             static_cast<ssize_t>(boot.size()));
  }
  ::close(fd);
}

// The window at rest, as the end of every scan leaves it.
void VerifyIdle(const gui::MainWindow& window) {
  // isHidden tells whether the widget itself was hidden, whatever the state of its parent window,
  // so it answers for the button alone.
  QVERIFY(!window.Button1->isHidden());
  QVERIFY(window.Button1->isEnabled());
  QVERIFY(!window.Button1->HoverShown());
  for (const gui::ImageButton* hidden : {window.Button2, window.Button3}) {
    QVERIFY(hidden->isHidden());
  }
  QVERIFY(window.DriveBox->isEnabled());
  QVERIFY(window.TopButton4->isEnabled());
  QVERIFY(!window.AviTimer.isActive());
  QCOMPARE(window.InfoLabel->text(), QString(kIdleStatus));
  // Row 3 is expected full even when the scan was stopped in step 1, as
  // StopInStepOneWithNothingFound checks through this helper.
  QCOMPARE(LitSlots(window, 3), Slots(1, 10));
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void TicksLightOneSlotMoreUntilTheRowWraps() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.StepRowStarted(2);
    window.AviTimer.stop();  // the test ticks the indicator itself
    for (int tick = 1; tick <= 10; ++tick) {
      window.AviTimerEvent();
      QCOMPARE(LitSlots(window, 2), Slots(1, tick));
    }
    window.AviTimerEvent();
    QCOMPARE(LitSlots(window, 2), QList<int>({1}));
    QCOMPARE(LitSlots(window, 1), QList<int>());
  }

  // The session is left as the program built it, with no step chosen; a tick then has to leave the
  // three rows dark instead of lighting one.
  void NoTickBeforeTheFirstScan() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.AviTimerEvent();
    for (int row = 1; row <= gui::kStepRows; ++row) {
      QCOMPARE(LitSlots(window, row), QList<int>());
    }
  }

  // The row of the running step and its percentage carry the step's share
  // and, once the step has run a second, the time it has left at its rate so
  // far; a closed step keeps its 100 % without a time.
  void StepTooltipFollowsTheProgressWithTheTimeLeft() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    // The clock stands still unless the test moves it, so the times left come out exact. It starts
    // at one hour, not at zero.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    window.UseProgressClock([&now] { return now; });
    window.StepRowStarted(1);
    // No time has passed since the row started, so there is no rate to reckon with and the tooltip
    // shows the share alone.
    window.StepPercent(1, 10);
    QCOMPARE(window.StepRow1->toolTip(), QString("1. Scan drive: 10 %"));
    now += std::chrono::seconds(20);
    // 25 % took 20 s, so the other 75 % need three times that: 60 s, written as 1 min 00 s.
    window.StepPercent(1, 25);
    QCOMPARE(window.StepRow1->toolTip(), QString("1. Scan drive: 25 %, about 1 min 00 s left"));
    QCOMPARE(window.Label1b->toolTip(), window.StepRow1->toolTip());
    now += std::chrono::seconds(20);
    // 50 % took 40 s in all, so the other half needs 40 s as well. The rate is the average since
    // the step began; the last 25 % alone ran no faster than this.
    window.StepPercent(1, 50);
    QCOMPARE(window.StepRow1->toolTip(), QString("1. Scan drive: 50 %, about 40 s left"));
    window.StepRowClosed(1);
    QCOMPARE(window.StepRow1->toolTip(), QString("1. Scan drive: 100 %"));
    // The next step is timed from its own start.
    window.StepRowStarted(2);
    now += std::chrono::seconds(2);
    // Half of step 2 took 2 s, so 2 s are left. Counted from the start of step 1 it would be 42 s.
    window.StepPercent(2, 50);
    QCOMPARE(window.StepRow2->toolTip(), QString("2. Find folders: 50 %, about 2 s left"));
    QCOMPARE(window.StepRow1->toolTip(), QString("1. Scan drive: 100 %"));
    // No scan runs here whose end would stop the animation, so the test stops the timer itself.
    window.AviTimer.stop();
  }

  // With no volume listed, Start has to end at the message: no scan is left marked as running, and
  // the status line reads as before the click.
  void StartWithoutVolumesSaysDriveNotFound() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    QCOMPARE(window.DriveBox->count(), 0);
    QVERIFY(window.InfoList->toPlainText().isEmpty());
    ScriptedUser user;
    user.ThenAnswer("Button1");
    ClickButton(window.Button1);
    QCOMPARE(user.Seen, QStringList({"Form3a: Drive not found!"}));
    QVERIFY(!program.Get().State.Session.ScanRunning);
    QCOMPARE(window.InfoLabel->text(), QString(kIdleStatus));
  }

  void ShowingPicksTheLastVolumeWithItsSource() {
    TempFolder images;
    const std::string first = GuiProgram::WriteImage(images, "a.img", demo::BuildDemoImage());
    const std::string second = GuiProgram::WriteImage(images, "b.img", demo::BuildDemoImage());
    GuiProgram program({first, second});
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    QCOMPARE(window.DriveBox->count(), 2);
    // Letters are given in list order from C:, so the second of two images is D:, and it is the
    // one picked on showing.
    QCOMPARE(window.DriveBox->currentText(), QString("D:"));
    QCOMPARE(window.DriveBox->itemData(0, Qt::ToolTipRole).toString(),
             QString::fromStdString(first));
    QCOMPARE(window.DriveBox->toolTip(), QString::fromStdString(second));
    const QStringList log = window.InfoList->toPlainText().split('\n');
    // value() returns an empty string for a missing line, so a log that is too short fails the
    // comparison instead of stopping the run on an index error.
    QCOMPARE(log.value(0), "Source=" + QString::fromStdString(second));
    QCOMPARE(log.value(1), QString("DriveSize=8 Mb"));
  }

  void ScanRunsThroughTheThreeSteps() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())},
                       /*hint1=*/true);
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();

    // What the window shows at each step, seen from inside the scan.
    QStringList states;
    const auto note = [&window, &session, &states] {
      states << QStringLiteral("step %1: start %2, skip %3, stop %4, drive box %5, close %6, %7")
                    .arg(window.CurrentStep())
                    .arg(window.Button1->isHidden() ? "hidden" : "shown")
                    .arg(window.Button2->isHidden() ? "hidden" : "shown")
                    .arg(window.Button3->isHidden() ? "hidden" : "shown")
                    .arg(window.DriveBox->isEnabled() ? "on" : "off")
                    .arg(window.TopButton4->isEnabled() ? "on" : "off")
                    .arg(window.AviTimer.isActive() ? "animating" : "still");
    };
    ScriptedUser user;
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 1; },
              note);
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 2; },
              [&] {
                note();
                QCOMPARE(window.Label1b->text(), QString("100 %"));
                QCOMPARE(LitSlots(window, 1), Slots(1, 10));
              });
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 3; },
              [&] {
                note();
                QCOMPARE(window.Label2b->text(), QString("100 %"));
                QCOMPARE(LitSlots(window, 2), Slots(1, 10));
              });
    user.ThenAnswer("Button1");  // the first hint window, before step 1
    user.ThenAnswer("Button3");  // the results window: Close
    ClickButton(window.Button1);

    QCOMPARE(user.Seen, QStringList({"Form3c: If scanning will be more 20%, you can skip to the "
                                     "next step.",
                                     "Form1b: "}));
    const QString scanning =
        "start hidden, skip shown, stop shown, drive box off, close off, "
        "animating";
    QCOMPARE(states,
             QStringList({"step 1: " + scanning, "step 2: " + scanning, "step 3: " + scanning}));
    VerifyIdle(window);
    QCOMPARE(window.Label1b->text(), QString("100 %"));
    QCOMPARE(window.Label2b->text(), QString("100 %"));
    // A step 3 that ran to its end shows 100 %, in its row's value too.
    QCOMPARE(window.Label3b->text(), QString("100 %"));
    QCOMPARE(window.StepRow3->value(), 100);
    const QString log = window.InfoList->toPlainText();
    QVERIFY(log.contains("MFT clusters:"));
    QVERIFY(log.contains("\n\nFind folders...\n"));
    QVERIFY(log.contains("\n\nFind deleted files..."));
    QVERIFY(session.Tree.NodeCount() >= 2);
  }

  // Carving is off until a scan finds no record at all; then it is on, a
  // line says why, and the next scan brings the files back by their
  // contents into "Carved files".
  void SearchOfFileContentsAfterAScanThatFoundNoRecord() {
    TempFolder images;
    const std::vector<std::uint8_t> jpeg = carving_tests::Jpeg(20000, 1);
    const std::vector<std::uint8_t> png = carving_tests::Png(9000, 2);
    const std::vector<std::uint8_t> image = NtfsImageBuilder()
                                                .TotalSectors(8 * 2048 - 1)
                                                .MftCluster(4)
                                                .ImageSize(8 << 20)
                                                .PutBytes(100 * 4096, jpeg)
                                                .PutBytes(300 * 4096, png)
                                                .Build();
    GuiProgram program({GuiProgram::WriteImage(images, "formatted.img", image)});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    QVERIFY(!window.CarveCheck->isChecked());
    QVERIFY(window.CarveWhy->isHidden());
    QCOMPARE(window.CarveLabel->text(), QString("Also search file contents"));

    ScriptedUser user;
    user.ThenAnswer("Button1");  // Deleted files not found!
    ClickButton(window.Button1);
    QCOMPARE(user.Seen, QStringList({"Form3a: Deleted files not found!"}));
    QVERIFY(window.CarveCheck->isChecked());
    QVERIFY(!window.CarveWhy->isHidden());
    QVERIFY(window.CarveWhy->text().startsWith("No MFT record was found"));

    // The check box is out of reach while the scan runs.
    ScriptedUser second;
    bool check_enabled = true;
    second.When([&session] { return session.ScanRunning; },
                [&] { check_enabled = window.CarveCheck->isEnabled(); });
    second.ThenAnswer("Button1");  // what the search found
    second.ThenAnswer("Button3");  // the results window: Close
    ClickButton(window.Button1);
    QCOMPARE(second.Seen.size(), 2);
    QVERIFY2(second.Seen[0].startsWith("Form3a: Searched ") &&
                 second.Seen[0].endsWith(": 2 files found by their contents."),
             qPrintable(second.Seen[0]));
    QCOMPARE(second.Seen[1], QString("Form1b: "));
    QVERIFY(!check_enabled);
    VerifyIdle(window);
    // Both files carved, each a run from its first cluster, in the tree's
    // folder of pictures.
    const engine::CarvedRun* first = session.States.CarvedAt(-1);
    const engine::CarvedRun* second_run = session.States.CarvedAt(-2);
    QVERIFY(first != nullptr && second_run != nullptr);
    QCOMPARE(first->Offset, std::int64_t{100 * 4096});
    QCOMPARE(first->Length, static_cast<std::int64_t>(jpeg.size()));
    QCOMPARE(second_run->Offset, std::int64_t{300 * 4096});
    QCOMPARE(second_run->Length, static_cast<std::int64_t>(png.size()));
    QCOMPARE(session.States.Of(-2).State, engine::FileState::Carved);
    QVERIFY(session.Tree.NodeCount() >= 2);
  }

  void StopInStepOneWithNothingFound() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "empty.img", EmptyVolume())});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    ScriptedUser user;
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 1; },
              [&window] { ClickButton(window.Button3); });
    user.ThenAnswer("Button1");  // Cancel scanning? Yes
    user.ThenAnswer("Button1");  // Deleted files not found!
    ClickButton(window.Button1);
    QCOMPARE(user.Seen,
             QStringList({"Form3b: Cancel scanning?", "Form3a: Deleted files not found!"}));
    VerifyIdle(window);
    QVERIFY(!session.ScanRunning);
  }

  // A read that hangs (a disk that stopped answering) holds the scan in a
  // wait; the window's Stop and Skip still reach it. Stop ends the scan;
  // Skip moves on from step 1, which found nothing, so the scan ends too:
  // either way the window is at rest long before the read would return.
  void StopAndSkipReachAReadThatHangs_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("question");
    QTest::newRow("Stop") << "Button3"
                          << "Form3b: Cancel scanning?";
    QTest::newRow("Skip") << "Button2"
                          << "Form3b: Skip current step?";
  }
  void StopAndSkipReachAReadThatHangs() {
    QFETCH(QString, button);
    QFETCH(QString, question);
    using std::chrono::steady_clock;
    // Bound for "not stuck": the hang itself lasts StallingSource::kLongestHang.
    constexpr auto kNotStuck = std::chrono::seconds(5);
    TempFolder images;
    const std::vector<std::uint8_t> volume = EmptyVolume();
    GuiProgram program({GuiProgram::WriteImage(images, "empty.img", volume)});
    gui::ProgramState& state = program.Get().State;
    // The same volume, read through a source whose reads past the boot
    // sector's cluster hang (the last cluster, with the backup, answers).
    auto stalling = std::make_shared<StallingSource>(std::make_shared<MemorySource>(volume));
    stalling->HangRange(4096, volume.size() - 2 * 4096);
    state.Drives = platform::DriveTable();
    QVERIFY(state.Drives.Add(stalling));
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = state.Session;
    window.show();

    ScriptedUser user;
    steady_clock::time_point pressed{};
    user.When([&] { return session.ScanRunning && stalling->Waiting() > 0; },
              [&] {
                pressed = steady_clock::now();
                ClickButton(button == "Button3" ? window.Button3 : window.Button2);
              });
    user.ThenAnswer("Button1");  // the question: Yes
    user.ThenAnswer("Button1");  // Deleted files not found!
    ClickButton(window.Button1);
    const auto ended = steady_clock::now();

    QVERIFY2(pressed != steady_clock::time_point{}, "the button was never pressed");
    QVERIFY2(ended - pressed < kNotStuck, "the scan waited for the read that hangs");
    QVERIFY(!session.ScanRunning);
    QVERIFY2(!user.Seen.isEmpty() && user.Seen.first() == question,
             qPrintable(user.Seen.join('|')));
    QCOMPARE(user.Seen.last(), QString("Form3a: Deleted files not found!"));
    VerifyIdle(window);
    // Responsive: the window answers its messages at once.
    QApplication::processEvents();
    QVERIFY(window.Button1->isEnabled());
    stalling->Release();
  }

  void OldVolumesOfADiskAreListedAfterTodays() {
    TempFolder images;
    constexpr std::uint64_t kMiB = 1 << 20;
    DiskImageBuilder disk(32 * 2048);
    disk.Gpt({{0, 16 * 2048, 32 * 2048 - 34}});
    const std::string path = GuiProgram::WriteImage(images, "disk.img", disk.Image());
    PutOldVolume(path, 16 * kMiB, 15 * kMiB);  // today's partition 1
    PutOldVolume(path, kMiB, 15 * kMiB);       // in no partition now
    GuiProgram program({path});
    gui::MainWindow& window = program.Get().Form1a();
    QCOMPARE(window.DriveBox->count(), 1);
    window.show();
    QTRY_COMPARE(window.DriveBox->count(), 2);
    QCOMPARE(window.DriveBox->itemText(1), QString("D:"));
    QCOMPARE(window.DriveBox->itemData(1, Qt::ToolTipRole).toString(),
             QString::fromStdString(path + "@1048576\nold NTFS volume at byte 1048576 (1 MiB), 15 "
                                           "MiB, no longer in the partition table"));
    // The one old volume found is selected, and the log says so.
    QCOMPARE(window.DriveBox->currentText(), QString("D:"));
    QVERIFY(window.InfoList->toPlainText().contains(QString::fromStdString(
        "Old volume D: found on " + path + "@1048576 and selected: Start scans it.")));
    QTRY_VERIFY(!program.Get().State.Session.ScanRunning);
    QVERIFY(!window.Button1->isHidden());
    QVERIFY(window.Button3->isHidden());
    QVERIFY(window.DriveBox->isEnabled());
    QCOMPARE(window.InfoLabel->text(), QString(kIdleStatus));

    // Picked, the old volume shows its place and its geometry.
    window.DriveBox->setCurrentIndex(1);
    window.DriveBoxChange();
    const QString log = window.InfoList->toPlainText();
    QVERIFY2(log.contains("no longer in the partition table\nDriveSize=15 Mb"), qPrintable(log));
  }

  // A re-partitioned disk: the old volume with its files at 1 MiB, in no
  // partition now; today's partition at 16 MiB holds an empty volume. The
  // search selects the old volume and Start lists its files; a scan of
  // today's volume that finds nothing selects the old one again.
  void TheOldVolumeFoundIsSelectedAndScanned() {
    TempFolder images;
    DiskImageBuilder disk(32 * 2048);
    disk.Gpt({{0, 16 * 2048, 32 * 2048 - 34}});
    disk.PutVolume(16 * 2048, EmptyVolume());
    disk.PutVolume(2048, demo::BuildDemoImage());
    const std::string path = GuiProgram::WriteImage(images, "disk.img", disk.Image());
    GuiProgram program({path});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    QTRY_COMPARE(window.DriveBox->count(), 2);
    QTRY_VERIFY(!session.ScanRunning);
    QCOMPARE(window.DriveBox->currentText(), QString("D:"));
    const QString selected = QString::fromStdString("Old volume D: found on " + path +
                                                    "@1048576 and selected: Start scans it.");
    QVERIFY2(window.InfoList->toPlainText().contains(selected),
             qPrintable(window.InfoList->toPlainText()));

    // The results window holds the old volume's folders and files.
    gui::ResultsWindow& results = program.Get().Form1b();
    QString root;
    int files = 0;
    std::vector<std::string> sections;
    ScriptedUser user;
    user.When([&results] { return results.isVisible(); },
              [&] {
                sections = session.Catalog.ReadSections();
                root = results.DList->model()->index(0, 0).data().toString();
                for (const std::string& name : sections) {
                  files += static_cast<int>(session.Catalog.ReadSection(name).size());
                }
                ClickButton(results.Button3);
              });
    ClickButton(window.Button1);
    QVERIFY2(root.startsWith("D:"), qPrintable(root));
    QVERIFY(files > 0);
    QVERIFY(!sections.empty());
    QVERIFY(std::all_of(sections.begin(), sections.end(),
                        [](const std::string& name) { return name.starts_with("D:\\"); }));
    QVERIFY(session.Tree.NodeCount() >= 2);

    // Today's volume scanned: nothing there, and the old one is offered again.
    window.DriveBox->setCurrentIndex(0);
    window.DriveBoxChange();
    ScriptedUser again;
    again.ThenAnswer("Button1");  // Deleted files not found!
    ClickButton(window.Button1);
    QCOMPARE(again.Seen.value(0), QString("Form3a: Deleted files not found!"));
    QCOMPARE(window.DriveBox->currentText(), QString("D:"));
    const QString log = window.InfoList->toPlainText();
    QVERIFY2(log.contains(QString::fromStdString(
                 "Nothing was found on C:. Old volume D: of the same disk (" + path +
                 "@1048576) is selected: Start scans it.")),
             qPrintable(log));
  }

  // "Search for lost volumes..." looks at the machine's whole disks (here a
  // disk image as the device node of a made-up sysfs), not their partitions.
  void SearchLinkListsTheOldVolumeOfAMachineDisk() {
    constexpr std::uint64_t kMiB = 1 << 20;
    GuiProgram program;
    const TempFolder& machine = program.Folder();
    std::filesystem::create_directories(machine / "sys/class/block/sdz");
    std::filesystem::create_directories(machine / "sys/class/block/sdz1");
    machine.WriteFile("sys/class/block/sdz1/partition", "1\n");
    DiskImageBuilder disk(32 * 2048);
    disk.Gpt({{0, 16 * 2048, 32 * 2048 - 34}});
    std::filesystem::create_directories(machine / "dev");
    const std::string path = machine / "dev/sdz";
    WriteFile(path, disk.Image());
    PutOldVolume(path, kMiB, 15 * kMiB);  // in no partition now
    // The partition's node holds an old volume at its 1 MiB too: it is not
    // searched, only its whole disk is.
    const std::string partition = machine / "dev/sdz1";
    WriteFile(partition, disk.Image());
    PutOldVolume(partition, 2 * kMiB, 14 * kMiB);

    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    QCOMPARE(window.DriveBox->count(), 0);
    QVERIFY(!window.SearchLink->isHidden());
    QCOMPARE(window.SearchLink->text(), QString("Search for lost volumes..."));
    // From the keyboard: the search ends with the keyboard on the selector.
    window.SearchLink->setFocus();
    QTest::keyClick(window.SearchLink, Qt::Key_Return);
    QTRY_COMPARE(window.DriveBox->count(), 1);
    QCOMPARE(window.focusWidget(), window.DriveBox);
    QCOMPARE(window.DriveBox->itemText(0), QString("C:"));
    QCOMPARE(window.DriveBox->itemData(0, Qt::ToolTipRole).toString(),
             QString::fromStdString(path + "@1048576\nold NTFS volume at byte 1048576 (1 MiB), 15 "
                                           "MiB, no longer in the partition table"));
    QCOMPARE(window.DriveBox->itemData(0, Qt::AccessibleTextRole).toString(),
             QString("Volume C:, 15 MiB, NTFS"));
    QVERIFY(!program.Get().State.Session.ScanRunning);
    QVERIFY(window.SearchLink->isEnabled());
    QVERIFY(window.DriveBox->isEnabled());
    QCOMPARE(window.InfoLabel->text(), QString(kIdleStatus));
    QVERIFY(window.InfoList->toPlainText().contains("Old volumes found: 1"));

    // A second search finds the same volume and lists it no second time.
    window.SearchLinkClick();
    QCOMPARE(window.DriveBox->count(), 1);
  }

  void StopEndsTheDiskSearch() {
    TempFolder images;
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string path = GuiProgram::WriteImage(images, "disk.img", {});
    // Growing the file to 1 GiB makes the search long enough to be stopped on its way, and the
    // added part reads as zeros.
    std::filesystem::resize_file(path, 1024 * kMiB);
    PutOldVolume(path, kMiB, 15 * kMiB);
    PutOldVolume(path, 900 * kMiB, 15 * kMiB);
    GuiProgram program({path});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    // The answers are set up before show, because showing the window is what starts the search.
    ScriptedUser user;
    // Stop can be pressed only once it is shown, so the running flag alone is not enough as a
    // condition.
    user.When([&] { return session.ScanRunning && !window.Button3->isHidden(); },
              [&window] { ClickButton(window.Button3); });
    user.ThenAnswer("Button1");  // Cancel scanning? Yes
    window.show();
    QTRY_COMPARE(user.Seen, QStringList({"Form3b: Cancel scanning?"}));
    QTRY_VERIFY(!session.ScanRunning);
    // The volume near the disk's end was never reached, and the log says the
    // disk was searched only in part.
    QVERIFY(window.DriveBox->count() <= 1);
    QVERIFY(!window.Button1->isHidden());
    QVERIFY(window.DriveBox->isEnabled());
    const QString log = window.InfoList->toPlainText();
    QVERIFY2(log.contains(QString::fromStdString(
                 path + ": searched only in part: the search was stopped before its end")),
             qPrintable(log));
  }

  // The search of the start (a disk image among the sources) whose turn
  // comes while a scan already runs is not lost: it is made when the scan
  // ends.
  void SearchOfTheStartWaitsForARunningScan() {
    TempFolder images;
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string demo = GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage());
    const std::string disk = GuiProgram::WriteImage(images, "disk.img", {});
    std::filesystem::resize_file(disk, 32 * kMiB);
    PutOldVolume(disk, kMiB, 15 * kMiB);
    GuiProgram program({demo, disk});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    QCOMPARE(window.DriveBox->count(), 1);
    ScriptedUser user;
    user.ThenAnswer("Button3");  // the results window opens
    // The scan starts before the search's turn came; the search's timer
    // fires in the scan's message pump.
    ClickButton(window.Button1);
    QCOMPARE(user.Seen, QStringList({"Form1b: "}));
    QTRY_COMPARE(window.DriveBox->count(), 2);
    QTRY_VERIFY(!session.ScanRunning);
    QVERIFY(window.InfoList->toPlainText().contains("Old volumes found: 1"));
  }

  void SkipAnsweredNoChangesNothing() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    ScriptedUser user;
    bool skip_after_no = true;
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 1; },
              [&] {
                ClickButton(window.Button2);
                skip_after_no = session.SkipRequested;
              });
    user.ThenAnswer("Button2");  // Skip current step? No
    user.ThenAnswer("Button3");  // the results window opens as without the question
    ClickButton(window.Button1);
    QCOMPARE(user.Seen, QStringList({"Form3b: Skip current step?", "Form1b: "}));
    QVERIFY(!skip_after_no);
    QCOMPARE(window.Label1b->text(), QString("100 %"));
    QCOMPARE(window.Label2b->text(), QString("100 %"));
  }

  void CloseDuringAScanIsRefused() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())});
    gui::MainWindow& window = program.Get().Form1a();
    const engine::ScanSession& session = program.Get().State.Session;
    window.show();
    ScriptedUser user;
    bool open_after_close = false;
    user.When([&session, &window] { return session.ScanRunning && window.CurrentStep() == 1; },
              [&] {
                window.close();
                ClickButton(window.TopButton4);
                open_after_close = window.isVisible() && session.ScanRunning;
              });
    user.ThenAnswer("Button3");  // the results window
    ClickButton(window.Button1);
    QVERIFY(open_after_close);
    QCOMPARE(user.Seen, QStringList({"Form1b: "}));
    QVERIFY(window.isVisible());
    VerifyIdle(window);
  }

  void HelpWithoutAHelpFile() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    ClickButton(window.TopButton1);
    user.ThenAnswer("Button1");
    // The key goes to the drive box, not to the window, so the test also shows that F1 works while
    // a child control has the focus.
    window.DriveBox->setFocus();
    QTest::keyClick(window.DriveBox, Qt::Key_F1);
    QCOMPARE(user.Seen,
             QStringList({"Form3a: Help file not found!", "Form3a: Help file not found!"}));
  }

  void HelpOpensThePagesBesideTheProgram() {
    GuiProgram program;
    // The page is written after the program is built, so it has to be looked up later than that.
    const std::string index = program.Folder().WriteFile("program/help/index.html", "<html/>");
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Button1");  // would close a message that must not open
    ClickButton(window.TopButton1);
    window.DriveBox->setFocus();
    QTest::keyClick(window.DriveBox, Qt::Key_F1);
    QVERIFY(user.Seen.isEmpty());
    // Opened() lists the same path twice: once for the Help button and once for F1.
    QCOMPARE(program.Opened(), std::vector<std::string>({index, index}));
  }
};

}  // namespace

// Runs the slots and returns how many failed; main turns a sum above zero into exit code 1.
int RunMainWindowTests(int argc, char** argv) {
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "main_window_test.moc"
