// What the main window tells the user about a scan that had to leave
// something out or change something: a volume cut to its source, an MFT image
// cut to the memory at hand, failed reads, and the reason a boot sector's
// geometry was refused.

#include <QTest>
#include <memory>

#include "demo/demo_image.h"
#include "engine/scan/boot_sector.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

constexpr char kNotFound[] = "Form3a: Deleted files not found!";
constexpr char kResults[] = "Form1b: ";
// The demo volume: 8 MiB of 512-byte sectors.
constexpr std::uint64_t kDemoSectors = (8 << 20) / 512;

void WriteU64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The demo volume whose boot sector states more sectors than the image holds.
std::vector<std::uint8_t> DemoClaimingSectors(std::uint64_t sectors) {
  std::vector<std::uint8_t> bytes = demo::BuildDemoImage();
  WriteU64(bytes, engine::kTotalSectorsOffset, sectors);
  return bytes;
}

QString CutNote(std::uint64_t stated) {
  return QStringLiteral(
             "The boot sector states %1 sectors, but the source holds only %2: the scan reads "
             "those %2.")
      .arg(stated)
      .arg(kDemoSectors);
}

// Starts a scan in the window and answers each modal window in turn: Ok on
// the Information box for each message, then Close on the results window when
// results are expected; returns what was seen.
QStringList ScanAndAnswer(gui::MainWindow& window, int messages, bool results) {
  ScriptedUser user;
  for (int i = 0; i < messages; ++i) {
    user.ThenAnswer("Button1");
  }
  if (results) {
    user.ThenAnswer("Button3");
  }
  ClickButton(window.Button1);
  return user.Seen;
}

class ScanNoticesTest : public QObject {
  Q_OBJECT

 private slots:
  void VolumeCutToItsImageIsToldBeforeTheResults() {
    TempFolder images;
    GuiProgram program(
        {GuiProgram::WriteImage(images, "demo.img", DemoClaimingSectors(4 * kDemoSectors))});
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Button1");  // the notice
    user.ThenAnswer("Button3");  // the results window: Close
    ClickButton(window.Button1);
    QCOMPARE(user.Seen, QStringList({"Form3a: " + CutNote(4 * kDemoSectors), kResults}));
    // The hidden log keeps it as well.
    QVERIFY(window.InfoList->toPlainText().contains(CutNote(4 * kDemoSectors).chopped(1)));

    // A second scan tells it once again, once.
    ScriptedUser again;
    again.ThenAnswer("Button1");
    again.ThenAnswer("Button3");
    ClickButton(window.Button1);
    QCOMPARE(again.Seen, user.Seen);
  }

  void NoticesComeBeforeNotFoundAndOnceEvenWhenStepOneRunsTwice() {
    // Nothing is found: step 1 runs a second time probing every cluster, and
    // the image limit is met again, with other figures.
    TempFolder images;
    GuiProgram program(
        {GuiProgram::WriteImage(images, "demo.img", DemoClaimingSectors(kDemoSectors + 1000))});
    program.Get().State.Session.MFTImageLimit = 4096;  // one cluster: four records
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    user.ThenAnswer("Button1");
    ClickButton(window.Button1);
    QCOMPARE(user.Seen.size(), 2);
    QCOMPARE(user.Seen[1], QString(kNotFound));
    const QStringList notices = user.Seen[0].split(QStringLiteral("\n\n"));
    // The notices of the run whose result the user sees: the second run's
    // image limit replaces the first's.
    QVERIFY2(notices.size() == 2, qPrintable(user.Seen[0]));
    QCOMPARE(notices[0], "Form3a: " + CutNote(kDemoSectors + 1000));
    QVERIFY2(notices[1].startsWith("MFT image limited to 4096 bytes by the memory at hand: 16 "
                                   "clusters (65536 bytes)"),
             qPrintable(notices[1]));
    QVERIFY2(notices[1].endsWith(" of MFT records left out."), qPrintable(notices[1]));
    QCOMPARE(window.InfoList->toPlainText().count("MFT image limited to"), 2);
  }

  // The volume no longer states the old geometry: the Information box at the
  // end of the scan says which geometry the files were read with, and why.
  void TheGeometryUsedIsToldBeforeTheResults_data() {
    QTest::addColumn<bool>("exfat");
    QTest::addColumn<QString>("told");
    QTest::newRow("exFAT over it")
        << true
        << "Form3a: The volume now holds exFAT; read with the NTFS volume found in its backup "
           "boot sector: 4 KiB clusters.";
    QTest::newRow("new NTFS with 64 KiB clusters")
        << false
        << "Form3a: The new file system has 64 KiB clusters, the old records agree with 4 KiB (3 "
           "of 3 index blocks of the folders found and 2 of 2 attribute headers agree with 4 "
           "KiB): restored with 4 KiB.";
  }

  void TheGeometryUsedIsToldBeforeTheResults() {
    QFETCH(bool, exfat);
    QFETCH(QString, told);
    std::vector<std::uint8_t> bytes = demo::BuildDemoImage();
    if (exfat) {
      std::fill_n(bytes.begin(), 512, 0);
      const std::string_view name = "EXFAT   ";
      std::copy(name.begin(), name.end(), bytes.begin() + 3);
    } else {
      bytes[engine::kSectorsPerClusterOffset] = 128;  // 64 KiB: the old MFT at cluster 1
      WriteU64(bytes, engine::kMftClusterOffset, 1);
    }
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", bytes)});
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    QCOMPARE(ScanAndAnswer(window, 1, true), QStringList({told, kResults}));
  }

  void ReadFailuresAreCountedForTheUser() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())});
    // The volume C: is the demo image in memory, with ten unreadable clusters
    // (4096 bytes each) in the middle: a sample of step 1 meets them.
    auto source = std::make_shared<MemorySource>(demo::BuildDemoImage());
    for (std::uint64_t sector = 1500 * 8; sector < 1510 * 8; ++sector) {
      source->RefuseSector(sector);
    }
    platform::DriveTable& drives = program.Get().State.Drives;
    drives = platform::DriveTable();
    QVERIFY(drives.Add(source));
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    const QStringList seen = ScanAndAnswer(window, 1, true);
    const engine::ScanSession& session = program.Get().State.Session;
    QVERIFY(session.ReadFailures > 0);
    QCOMPARE(
        seen,
        QStringList(
            {"Form3a: " + QString::fromStdString(engine::ReadFailuresNotice(session.ReadFailures)) +
                 '.',
             kResults}));
    QVERIFY(seen[0].contains(QStringLiteral("%1 read").arg(session.ReadFailures)));
  }

  void WithoutNoticesOnlyTheResultsOpen() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())});
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    QCOMPARE(ScanAndAnswer(window, 0, true), QStringList({kResults}));
  }

  void RefusedGeometryTellsWhy_data() {
    QTest::addColumn<std::size_t>("offset");
    QTest::addColumn<std::uint64_t>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no bytes per sector")
        << engine::kBytesPerSectorOffset << std::uint64_t{0} << "0 bytes per sector";
    QTest::newRow("MFT past the volume")
        << engine::kMftClusterOffset << std::uint64_t{0x80000000} << "MFT cluster 2147483648";
  }

  void RefusedGeometryTellsWhy() {
    QFETCH(std::size_t, offset);
    QFETCH(std::uint64_t, value);
    QFETCH(QString, reason);
    std::vector<std::uint8_t> bytes = demo::BuildDemoImage();
    // The same damage in the boot sector and in its backup in the last
    // sector (a whole backup would stand in for it).
    for (const std::size_t sector : {std::size_t{0}, bytes.size() - 512}) {
      if (offset == engine::kBytesPerSectorOffset) {
        bytes[sector + offset] = static_cast<std::uint8_t>(value);
        bytes[sector + offset + 1] = static_cast<std::uint8_t>(value >> 8);
      } else {
        WriteU64(bytes, sector + offset, value);
      }
    }
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "bad.img", bytes)});
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    ClickButton(window.Button1);
    const engine::ScanSession& session = program.Get().State.Session;
    QVERIFY(!session.GeometryRefusal.empty());
    QCOMPARE(user.Seen, QStringList({"Form3a: Access to boot sector denied!\nNot an NTFS boot "
                                     "sector: " +
                                     QString::fromStdString(session.GeometryRefusal)}));
    QVERIFY2(user.Seen[0].contains(reason), qPrintable(user.Seen[0]));
    QVERIFY(!session.ScanRunning);
    QVERIFY(!window.Button1->isHidden());
  }

  // A volume whose every sector fails with EIO is unreadable, not denied.
  void UnreadableBootSectorIsSaidToBeUnreadable() {
    TempFolder images;
    GuiProgram program({GuiProgram::WriteImage(images, "demo.img", demo::BuildDemoImage())});
    auto source = std::make_shared<MemorySource>(demo::BuildDemoImage());
    for (std::uint64_t sector = 0; sector < source->Bytes().size() / 512; ++sector) {
      source->RefuseSector(sector);
    }
    platform::DriveTable& drives = program.Get().State.Drives;
    drives = platform::DriveTable();
    QVERIFY(drives.Add(source));
    gui::MainWindow& window = program.Get().Form1a();
    window.show();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    ClickButton(window.Button1);
    QCOMPARE(user.Seen.size(), 1);
    QVERIFY2(user.Seen[0].startsWith("Form3a: Boot sector C: unreadable! (Input/output error)\n"),
             qPrintable(user.Seen[0]));
    QVERIFY2(!user.Seen[0].contains("denied"), qPrintable(user.Seen[0]));
  }

  void LongMessagesMakeTheBoxTallerAndShortOnesNot() {
    GuiProgram program;
    gui::InformationBox& box = program.Get().Form3a();
    const QSize designed = box.size();
    const QPoint ok = box.Button1->pos();
    QStringList lines;
    for (int i = 0; i < 12; ++i) {
      lines << QStringLiteral("/Documents/Folder %1/a file name.txt").arg(i);
    }
    ScriptedUser user;
    user.ThenAnswer("Button1");
    box.ShowMessage(lines.join('\n'));
    QVERIFY(box.height() > designed.height());
    QCOMPARE(box.width(), designed.width());
    QVERIFY(box.InfoLabel->heightForWidth(box.InfoLabel->width()) <= box.InfoLabel->height());
    QVERIFY(box.Button1->y() > box.InfoLabel->geometry().bottom());
    QCOMPARE(box.WndImage->size(), box.size());

    user.ThenAnswer("Button1");
    box.ShowMessage("Deleted files not found!");
    QCOMPARE(box.size(), designed);
    QCOMPARE(box.Button1->pos(), ok);
  }

  void MessagesAreShownAsTheyAreNotAsMarkup() {
    GuiProgram program;
    gui::InformationBox& box = program.Get().Form3a();
    ScriptedUser user;
    user.ThenAnswer("Button1");
    box.ShowMessage("<b>bold</b>.txt");
    QCOMPARE(box.InfoLabel->textFormat(), Qt::PlainText);
    QCOMPARE(user.Seen, QStringList({"Form3a: <b>bold</b>.txt"}));
  }
};

}  // namespace

int RunScanNoticesTests(int argc, char** argv) {
  ScanNoticesTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "scan_notices_test.moc"
