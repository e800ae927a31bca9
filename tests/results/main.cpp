// The results window's models: Qt Test objects run one after another under a
// GUI application without a display.
#include <QGuiApplication>
#include <cstdlib>

#include "tests/results/results_tests.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  int failed = 0;
  failed += kelvara::testing::RunResultsModelsTests(argc, argv);
  failed += kelvara::testing::RunFolderTreeSpokenTests(argc, argv);
  return failed == 0 ? 0 : 1;
}
