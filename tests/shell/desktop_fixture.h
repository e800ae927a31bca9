#pragma once
// A desktop of the test's own: XDG_DATA_HOME and XDG_CONFIG_HOME point into a
// temporary folder that holds one application, "Kelvara Test Viewer", set as
// the default for a made-up MIME type and for the compiled help's type. The desktop's application
// lookup reads these variables once per process, so main() builds this before anything else runs;
// no test depends on what the machine has installed.

#include <memory>
#include <string>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::testing {

class TestDesktop {
 public:
  static constexpr const char* kMimeType = "application/x-kelvara-test";
  // The type of ".chm" files in the shared MIME database.
  static constexpr const char* kCompiledHelpType = "application/vnd.ms-htmlhelp";

  TestDesktop();

  // The viewer's program file (its folder name holds a blank, so its Exec
  // line needs quotes).
  [[nodiscard]] const std::string& ViewerProgram() const { return viewer_; }

 private:
  TempFolder folder_;
  std::string viewer_;
};

// The desktop made by main().
const TestDesktop& Desktop();
void InstallDesktop(std::unique_ptr<TestDesktop> desktop);

}  // namespace kelvara::testing
