// The shell tests need a desktop of their own before the first look-up of a
// default application, and a QApplication for the windows. Started with
// --enter-program-child the binary instead plays a second program instance
// for the single-instance tests (see startup_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "tests/shell/desktop_fixture.h"
#include "tests/shell/instance_child.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], kelvara::testing::kEnterProgramChildFlag) == 0) {
    return kelvara::testing::RunEnterProgramChild(argc, argv);
  }
  // Also when the test list is gathered, which runs without the test
  // environment: the tests never need a real display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kelvara::testing::InstallDesktop(std::make_unique<kelvara::testing::TestDesktop>());
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  kelvara::testing::InstallDesktop(nullptr);
  return result;
}
