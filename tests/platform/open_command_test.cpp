/*
 * Checks how the command line of a desktop entry is read: CleanOpenCommand reduces it to the path
 * of its program, or to an empty string if there is none, and IsProgramLoaderCommand tells whether
 * that program would run the file it is given. Both have to find the real program among quotes,
 * field codes and arguments.
 */
#include "platform/open_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

using testing::TempFolder;

TEST(CleanOpenCommand, ExecLinesGiveTheirProgram) {
  struct Case {
    const char* command;
    const char* program;
  };
  // The search path is empty, so these programs must come from the command alone. Field codes
  // before the program are dropped, which makes "%k %c /usr/bin/viewer %F" give /usr/bin/viewer,
  // while %% stands for one percent sign.
  for (const Case& c : {
           Case{"/usr/bin/gedit %U", "/usr/bin/gedit"},
           Case{"  /usr/bin/gedit --new-window %f\n", "/usr/bin/gedit"},
           Case{"\"/opt/My Viewer/view\" --file=%f", "/opt/My Viewer/view"},
           Case{"\"/opt/say \\\"hi\\\"/run\" %u", "/opt/say \"hi\"/run"},
           Case{"%k %c /usr/bin/viewer %F", "/usr/bin/viewer"},
           Case{"/opt/100%%/viewer %f", "/opt/100%/viewer"},
           Case{"", ""},
           Case{" \t ", ""},
           Case{"%f %U", ""},
       }) {
    EXPECT_EQ(CleanOpenCommand(c.command, ""), c.program) << c.command;
  }
}

TEST(CleanOpenCommand, BareNamesAreFoundThroughThePath) {
  TempFolder temp;
  const std::string program = temp.WriteFile("bin/viewer", "#!/bin/sh\n");
  chmod(program.c_str(), 0755);
  temp.WriteFile("plain/notes", "not a program");
  // Two empty entries and a relative one come first, which a shell would look up from the current
  // folder; viewer must still be found in bin, the last entry.
  const std::string path = "::relative:" + (temp / "plain") + ":" + (temp / "bin");

  EXPECT_EQ(CleanOpenCommand("viewer %f", path), program);
  EXPECT_EQ(CleanOpenCommand("notes %f", path), "") << "a file that cannot be run";
  EXPECT_EQ(CleanOpenCommand("no-such-viewer %f", path), "");
  EXPECT_EQ(CleanOpenCommand("viewer %f", ""), "") << "nothing to search";
}

// Applications that run the file they are given count as program loaders;
// viewers, editors and players do not.
TEST(IsProgramLoaderCommand, LoadersAreKnownByTheirProgram) {
  struct Case {
    const char* command;
    bool loader;
  };
  // The first word does not always decide. After env, options with their values and assignments
  // are passed over, so "env -u LANG /usr/bin/java-17" counts as java, with its version suffix
  // ignored. For flatpak run the application id decides: Wine is a loader, Evince is not.
  for (const Case& c : {
           Case{"wine start /unix %f", true},
           Case{"/usr/bin/wine64 %f", true},
           Case{"/opt/wine-staging/bin/wine-staging start %f", true},
           Case{"env WINEPREFIX=\"/home/me/.wine\" wine start /unix %f", true},
           Case{"env -u LANG /usr/bin/java-17 -jar %f", true},
           Case{"java -jar %f", true},
           Case{"mono %f", true},
           Case{"/bin/sh -c \"%f\"", true},
           Case{"python3.11 %f", true},
           Case{"gtk-launch %f", true},
           Case{"flatpak run --branch=stable org.winehq.Wine %f", true},
           Case{"/usr/bin/evince %U", false},
           Case{"gimp-2.10 %U", false},
           Case{"\"/opt/My Viewer/view\" %f", false},
           Case{"flatpak run org.gnome.Evince %f", false},
           Case{"env", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsProgramLoaderCommand(c.command), c.loader) << c.command;
  }
}

}  // namespace
}  // namespace kelvara::platform
