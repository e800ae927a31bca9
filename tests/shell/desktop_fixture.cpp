/*
 * Builds a small desktop in a temporary folder, with a viewer script, its application entry and
 * the default settings that name it, and points the XDG variables there. One instance is kept in a
 * function-local static: InstallDesktop fills it, and Desktop() reads it for the tests.
 */
#include "tests/shell/desktop_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace kelvara::testing {

namespace {
std::unique_ptr<TestDesktop>& Installed() {
  static std::unique_ptr<TestDesktop> desktop;
  return desktop;
}
}  // namespace

TestDesktop::TestDesktop() {
  viewer_ = folder_.WriteFile("viewer bin/kelvara-test-viewer", "#!/bin/sh\nexit 0\n");
  // The script needs its execute bit to count as a program that can be started.
  chmod(viewer_.c_str(), 0755);
  folder_.WriteFile("data/applications/kelvara-test-viewer.desktop",
                    "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name=Kelvara Test Viewer\n"
                    "Exec=\"" +
                        viewer_ +
                        "\" %f\n"
                        "MimeType=" +
                        kMimeType + ";" + kCompiledHelpType + ";\n");
  folder_.WriteFile("config/mimeapps.list", std::string{"[Default Applications]\n"} + kMimeType +
                                                "=kelvara-test-viewer.desktop\n" +
                                                kCompiledHelpType +
                                                "=kelvara-test-viewer.desktop\n");
  setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
}

// Dereferences the stored pointer, so InstallDesktop must have run first.
const TestDesktop& Desktop() {
  return *Installed();
}

void InstallDesktop(std::unique_ptr<TestDesktop> desktop) {
  Installed() = std::move(desktop);
}

}  // namespace kelvara::testing
