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
  const std::string path = "::relative:" + (temp / "plain") + ":" + (temp / "bin");

  EXPECT_EQ(CleanOpenCommand("viewer %f", path), program);
  EXPECT_EQ(CleanOpenCommand("notes %f", path), "") << "a file that cannot be run";
  EXPECT_EQ(CleanOpenCommand("no-such-viewer %f", path), "");
  EXPECT_EQ(CleanOpenCommand("viewer %f", ""), "") << "nothing to search";
}

}  // namespace
}  // namespace kelvara::platform
