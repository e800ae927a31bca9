// The window kit: hover rules, the caption strip's bounds, the shaped outline.

#include <QImage>
#include <QTest>

#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/results_window.h"
#include "gui/skin_region.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_tests.h"

namespace kelvara::testing {
namespace {

using gui::SkinnedWindow;

// Moves the mouse or presses a button on a window taken from GuiProgram, then reads HoverShown,
// WMNCHitTest or a click flag back. A slot that needs a window builds its own GuiProgram, so a
// light or scan flag set in one slot does not reach the next. The SkinRegion slots need no
// program: they paint a QImage and compare the region returned for it.
class KitTest : public QObject {
  Q_OBJECT

 private slots:
  void HoverMovesFromYesToNo() {
    GuiProgram program;
    gui::ConfirmationBox& box = program.Get().Form3b();
    MoveOver(box.Button1);
    QVERIFY(box.Button1->HoverShown());
    MoveOver(box.Button2);
    QVERIFY(box.Button2->HoverShown());
    QVERIFY(!box.Button1->HoverShown());
  }

  // The light goes out on entering WndImage, not on leaving the button: the stop over InfoLabel in
  // between changes nothing.
  void LabelKeepsTheLightUntilTheBackground() {
    GuiProgram program;
    gui::InformationBox& box = program.Get().Form3a();
    MoveOver(box.Button1);
    MoveOver(box.InfoLabel);
    QVERIFY(box.Button1->HoverShown());
    MoveOver(box.WndImage);
    QVERIFY(!box.Button1->HoverShown());
  }

  void CloseDoesNotLightDuringAScan() {
    GuiProgram program;
    gui::MainWindow& window = program.Get().Form1a();
    program.Get().State.Session.ScanRunning = true;
    MoveOver(window.TopButton4);
    QVERIFY(!window.TopButton4->HoverShown());
    // Help still lights, and the background does not reset Start during a scan.
    MoveOver(window.TopButton1);
    QVERIFY(window.TopButton1->HoverShown());
    program.Get().State.Session.ScanRunning = false;
    // The same move that did nothing during the scan now lights Close and takes the light from
    // Help.
    MoveOver(window.TopButton4);
    QVERIFY(window.TopButton4->HoverShown());
    QVERIFY(!window.TopButton1->HoverShown());
  }

  void CaptionStrip_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("caption");
    // The rows straddle each bound by one pixel: for Form1a column 417 is in and 418 out, row 63
    // in and 64 out.
    QTest::newRow("main, last pixel of the strip") << "Form1a" << QPoint(417, 63) << true;
    QTest::newRow("main, Help button column") << "Form1a" << QPoint(418, 10) << false;
    QTest::newRow("main, top of the description") << "Form1a" << QPoint(10, 64) << false;
    QTest::newRow("box, row 59") << "Form3a" << QPoint(150, 59) << true;
    QTest::newRow("box, row 60") << "Form3a" << QPoint(150, 60) << false;
    QTest::newRow("results, row 47") << "Form1b" << QPoint(700, 47) << true;
    QTest::newRow("results, row 48") << "Form1b" << QPoint(10, 48) << false;
  }
  void CaptionStrip() {
    QFETCH(QString, window);
    QFETCH(QPoint, point);
    QFETCH(bool, caption);
    GuiProgram program;
    gui::Program& p = program.Get();
    // The casts give the conditional operator one common pointer type; a name other than the first
    // two picks Form1b.
    const SkinnedWindow* target = window == "Form1a"   ? static_cast<SkinnedWindow*>(&p.Form1a())
                                  : window == "Form3a" ? static_cast<SkinnedWindow*>(&p.Form3a())
                                                       : static_cast<SkinnedWindow*>(&p.Form1b());
    QCOMPARE(target->WMNCHitTest(point) == SkinnedWindow::HitTest::Caption, caption);
  }

  void AButtonInTheStripCannotBeClicked() {
    // The dialog's title lies in the strip: a press there moves the window
    // and is not passed on to the label.
    GuiProgram program;
    gui::InformationBox& box = program.Get().Form3a();
    bool clicked = false;
    box.Button1->Click = [&clicked] { clicked = true; };
    box.Button1->move(94, 20);  // into the strip
    QTest::mouseClick(box.Button1, Qt::LeftButton);
    QVERIFY(!clicked);
    // Row 158 lies below the strip, which ends at row 59. The same handler now runs, so its
    // silence before came from the position.
    box.Button1->move(94, 158);
    QTest::mouseClick(box.Button1, Qt::LeftButton);
    QVERIFY(clicked);
  }

  void SkinRegionOfAFrameAllTransparent() {
    QImage skin(120, 90, QImage::Format_RGB32);
    skin.fill(QColor(255, 0, 255));
    const QRegion region = gui::BuildSkinRegion(skin);
    // Even a skin with no visible pixel keeps its middle: 20 pixels go on each side, leaving 120 -
    // 40 = 80 by 90 - 40 = 50.
    QCOMPARE(region, QRegion(20, 20, 80, 50));
  }

  void SkinRegionOfASingleTransparentPixel() {
    QImage skin(120, 90, QImage::Format_RGB32);
    skin.fill(QColor(20, 60, 200));
    const QRgb transparent = qRgb(255, 0, 255);
    skin.setPixel(1, 1, transparent);
    skin.setPixel(60, 45, transparent);  // inside: still part of the window
    const QRegion region = gui::BuildSkinRegion(skin);
    QCOMPARE(region, QRegion(0, 0, 120, 90) - QRegion(1, 1, 1, 1));
  }

  void SkinRegionCutsRunsOfTheBand() {
    // Runs are cut only inside the band; the transparent colour elsewhere stays.
    QImage skin(60, 50, QImage::Format_RGB32);
    skin.fill(QColor(0, 0, 0));
    const QRgb transparent = qRgb(0, 255, 0);
    for (int x = 5; x < 15; ++x) {
      skin.setPixel(x, 3, transparent);
    }
    const QRegion cut = gui::CutTransparentRuns(skin, transparent, 0, 0, 10, 5);
    // The run covers columns 5 to 14 and the band ends before column 10: columns 5 to 9 are cut,
    // 10 to 14 stay.
    QCOMPARE(cut, QRegion(0, 0, 60, 50) - QRegion(5, 3, 5, 1));
  }
};

}  // namespace

// Needs the QApplication that main creates first; returns qExec's count of failures, which main
// adds up.
int RunKitTests(int argc, char** argv) {
  KitTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "kit_test.moc"
