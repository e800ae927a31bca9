#pragma once
// The results tests are one program of several Qt Test classes: each file
// registers its class with KELVARA_RESULTS_TEST, and results_tests_main.cpp
// runs them all in order of registration.

#include <QObject>
#include <functional>
#include <memory>

namespace kelvara::gui {

using ResultsTestFactory = std::function<std::unique_ptr<QObject>()>;

// Adds a test class to the run; gives true, for the registering constant.
bool RegisterResultsTest(ResultsTestFactory make);

}  // namespace kelvara::gui

#define KELVARA_RESULTS_TEST_JOIN2(a, b) a##b
#define KELVARA_RESULTS_TEST_JOIN(a, b) KELVARA_RESULTS_TEST_JOIN2(a, b)
// Registers the Qt Test class TestClass (written with its namespace).
#define KELVARA_RESULTS_TEST(TestClass)                                                 \
  [[maybe_unused]] static const bool KELVARA_RESULTS_TEST_JOIN(kRegistered, __LINE__) = \
      ::kelvara::gui::RegisterResultsTest([] { return std::make_unique<TestClass>(); })
