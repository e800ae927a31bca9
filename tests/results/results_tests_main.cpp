// Runs every Qt Test class of the results tests (see results_tests.h) in one
// application; the program fails when any of them fails.

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "tests/results/results_tests.h"

namespace kelvara::gui {

namespace {

std::vector<ResultsTestFactory>& Registered() {
  static std::vector<ResultsTestFactory> tests;
  return tests;
}

}  // namespace

bool RegisterResultsTest(ResultsTestFactory make) {
  Registered().push_back(std::move(make));
  return true;
}

}  // namespace kelvara::gui

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  int failed = 0;
  for (const kelvara::gui::ResultsTestFactory& make : kelvara::gui::Registered()) {
    const std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed == 0 ? 0 : 1;
}
