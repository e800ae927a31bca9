// The window tests: Qt Test objects run one after another on the offscreen
// platform, each window answered by the test itself.
#include <QApplication>
#include <cstdlib>

#include "tests/fit/text_fit.h"
#include "tests/gui/gui_tests.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The windows are bound by a small laptop's screen.
  kelvara::testing::UseSmallOffscreenScreen();
  QApplication application(argc, argv);
  int failed = 0;
  failed += kelvara::testing::RunKitTests(argc, argv);
  failed += kelvara::testing::RunDialogTests(argc, argv);
  failed += kelvara::testing::RunMainWindowTests(argc, argv);
  failed += kelvara::testing::RunAboutPromotionTests(argc, argv);
  failed += kelvara::testing::RunScanNoticesTests(argc, argv);
  failed += kelvara::testing::RunKeyboardTests(argc, argv);
  failed += kelvara::testing::RunLanguageChoiceTests(argc, argv);
  failed += kelvara::testing::RunAccessibilityTests(argc, argv);
  failed += kelvara::testing::RunFitTests(argc, argv);
  return failed == 0 ? 0 : 1;
}
