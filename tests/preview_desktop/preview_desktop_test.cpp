// Preview on a desktop of the test's own: the opener Qt hands files to
// (xdg-open) is a recorder first in PATH, program types open with a recording
// application, the help type with a "wine" loader, and plain text with a
// recording text viewer. Each preview file of the table reaches exactly one of
// them. The desktop's look-ups read their variables once per process, so
// main() builds the desktop first; the case without a plain-text viewer runs
// in a second process of this binary.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/results_window.h"
#include "platform/qt/program_files.h"
#include "recovery/preview.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using recovery::PreviewViewer;
using testing::TempFolder;

// Set in the second process: the desktop has no application for plain text.
constexpr char kNoTextViewerVariable[] = "KELVARA_TEST_NO_TEXT_VIEWER";

// Program types of the shared MIME database that the recording application
// claims, as a desktop with Wine and a Java runtime does.
constexpr char kProgramTypes[] =
    "application/x-ms-dos-executable;application/x-executable;application/x-sharedlib;"
    "application/x-desktop;application/x-java-archive;";
constexpr char kHelpType[] = "application/vnd.ms-htmlhelp";

// Who was handed a file: each recorder appends what it was given to its log.
enum class Receiver { Opener, ProgramApplication, TextViewer, Nobody };

class FakeDesktop {
 public:
  explicit FakeDesktop(bool with_text_viewer) {
    Recorder("xdg-open", "opener");
    Recorder("program-runner", "programs");
    Recorder("wine", "programs");
    Recorder("text-viewer", "viewer");
    App("program-runner", "\"" + (folder_ / "bin/program-runner") + "\" %f", kProgramTypes);
    App("wine-help", "wine hh.exe %f", std::string(kHelpType) + ";");
    std::string defaults = "[Default Applications]\n";
    for (std::string_view types = kProgramTypes; !types.empty();) {
      const auto end = types.find(';');
      defaults += std::string(types.substr(0, end)) + "=program-runner.desktop\n";
      types.remove_prefix(end + 1);
    }
    defaults += std::string(kHelpType) + "=wine-help.desktop\n";
    if (with_text_viewer) {
      App("text-viewer", "\"" + (folder_ / "bin/text-viewer") + "\" %f", "text/plain;");
      defaults += "text/plain=text-viewer.desktop\n";
    }
    folder_.WriteFile("config/mimeapps.list", defaults);
    // The system's MIME database, but none of its applications.
    fs::create_directories(folder_ / "system");
    fs::create_directory_symlink("/usr/share/mime", folder_ / "system/mime");
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder_ / "system").c_str(), 1);
    const char* path = getenv("PATH");
    setenv("PATH", ((folder_ / "bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(),
           1);
    // Qt's own opener, not a desktop portal's or a desktop session's.
    setenv("XDG_CURRENT_DESKTOP", "", 1);
    unsetenv("DESKTOP_SESSION");
  }

  [[nodiscard]] std::string Log(Receiver receiver) const {
    switch (receiver) {
      case Receiver::Opener:
        return folder_ / "opener.log";
      case Receiver::ProgramApplication:
        return folder_ / "programs.log";
      case Receiver::TextViewer:
        return folder_ / "viewer.log";
      case Receiver::Nobody:
        break;
    }
    return {};
  }

  // A preview file of the given name and bytes, written as the program writes
  // it (owner read and write only), in a folder of its own.
  [[nodiscard]] std::string PreviewFile(int index, std::string_view name,
                                        std::string_view bytes) const {
    const std::string path =
        folder_.WriteFile("previews/" + std::to_string(index) + "/" + std::string(name), bytes);
    chmod(path.c_str(), 0600);
    return path;
  }

 private:
  void Recorder(const std::string& program, const std::string& log) {
    const std::string path =
        folder_.WriteFile("bin/" + program, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                                (folder_ / (log + ".log")) + "'\n");
    chmod(path.c_str(), 0700);
  }
  void App(const std::string& id, const std::string& exec, const std::string& types) {
    folder_.WriteFile("data/applications/" + id + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec +
                          "\nMimeType=" + types + "\n");
  }

  TempFolder folder_;
};

FakeDesktop* g_desktop = nullptr;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Who received path: waits for the first recorder to note it, then a little
// longer so that a second receiver would show too.
std::vector<Receiver> ReceiversOf(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<Receiver> found;
  for (;;) {
    found.clear();
    for (const Receiver receiver :
         {Receiver::Opener, Receiver::ProgramApplication, Receiver::TextViewer}) {
      if (ReadText(g_desktop->Log(receiver)).find(path) != std::string::npos) {
        found.push_back(receiver);
      }
    }
    if (!found.empty() || std::chrono::steady_clock::now() > deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!found.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    found.clear();
    for (const Receiver receiver :
         {Receiver::Opener, Receiver::ProgramApplication, Receiver::TextViewer}) {
      if (ReadText(g_desktop->Log(receiver)).find(path) != std::string::npos) {
        found.push_back(receiver);
      }
    }
  }
  return found;
}

// Qt hands files to the desktop's opener only on a display platform; the
// offscreen one hands them to no one.
bool OpenerReachable() {
  return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

// Who should have received a file that goes to receiver.
std::vector<Receiver> Expected(Receiver receiver) {
  if (receiver == Receiver::Opener && !OpenerReachable()) {
    return {};
  }
  return {receiver};
}

// The viewer the results window picks for a preview file, and the desktop's
// open of it as the program does it.
bool Preview(const std::string& path, std::string_view name) {
  const PreviewViewer viewer = recovery::ChoosePreviewViewer(
      name, [](std::string_view) { return true; }, platform::OpenerWouldRun(path));
  return gui::SystemDesktop().OpenPreview(path, viewer);
}

std::string Elf() {
  std::string bytes(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  bytes.resize(64, '\0');
  bytes[16] = 2;  // an executable
  bytes[18] = 0x3e;
  return bytes;
}

std::string Jpeg() {
  std::string bytes("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  bytes.resize(200, '\0');
  return bytes + "\xff\xd9";
}

std::string Pe() {
  std::string bytes("MZ\x90\x00\x03\x00\x00\x00", 8);
  bytes.resize(0x3c, '\0');
  bytes += std::string("\x80\x00\x00\x00", 4);
  bytes.resize(0x80, '\0');
  return bytes + std::string("PE\x00\x00", 4);
}

TEST(PreviewOnADesktop, ProgramsGoToTheTextViewerAndDocumentsToTheOpener) {
  if (getenv(kNoTextViewerVariable) != nullptr) {
    GTEST_SKIP() << "the desktop of this process has no plain-text viewer";
  }
  struct Case {
    std::string name;
    std::string bytes;
    Receiver receiver;
  };
  const std::vector<Case> cases = {
      {"setup.exe", Pe(), Receiver::TextViewer},
      {"photo.jpg", Elf(), Receiver::TextViewer},
      {"run.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c 'touch ~/owned'\n",
       Receiver::TextViewer},
      {"tool.jar", std::string("PK\x03\x04", 4) + "META-INF/MANIFEST.MF", Receiver::TextViewer},
      {"install.sh", "#!/bin/sh\nrm -rf ~\n", Receiver::TextViewer},
      {"SETUP", Pe(), Receiver::TextViewer},
      {"manual.chm", "ITSF\x03\x00\x00\x00", Receiver::TextViewer},
      {"notes.txt", "Dear reader,\nthe notes.\n", Receiver::Opener},
      {"photo.jpg", Jpeg(), Receiver::Opener},
      {"report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", Receiver::Opener},
      {"song.mp3", "ID3\x03", Receiver::Opener},
      {"page.html", "<!DOCTYPE html><html><body>hello</body></html>\n", Receiver::Opener},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string path = g_desktop->PreviewFile(static_cast<int>(i), c.name, c.bytes);
    EXPECT_TRUE(Preview(path, c.name)) << c.name;
    EXPECT_EQ(ReceiversOf(path, std::chrono::seconds(
                                    c.receiver == Receiver::Opener && !OpenerReachable() ? 1 : 10)),
              Expected(c.receiver))
        << c.name;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << c.name << ": a preview file is never executable";
  }
}

// Where the desktop has no plain-text viewer, a program is handed to no one
// and the preview says so (the open reports false).
TEST(PreviewOnADesktop, WithoutATextViewerAProgramIsNotOpened) {
  if (getenv(kNoTextViewerVariable) == nullptr) {
    // The desktop is read once per process: this case runs in a second one.
    setenv(kNoTextViewerVariable, "1", 1);
    std::string output;
    const int status = testing::RunProgram(
        {"/proc/self/exe",
         "--gtest_filter=PreviewOnADesktop.WithoutATextViewerAProgramIsNotOpened"},
        &output);
    unsetenv(kNoTextViewerVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  const std::string program = g_desktop->PreviewFile(0, "setup.exe", Pe());
  EXPECT_FALSE(Preview(program, "setup.exe"));
  EXPECT_TRUE(ReceiversOf(program, std::chrono::seconds(1)).empty());
  // A document still goes to the desktop's opener.
  const std::string document = g_desktop->PreviewFile(1, "photo.jpg", Jpeg());
  EXPECT_TRUE(Preview(document, "photo.jpg"));
  EXPECT_EQ(ReceiversOf(document, std::chrono::seconds(OpenerReachable() ? 10 : 1)),
            Expected(Receiver::Opener));
}

}  // namespace
}  // namespace kelvara

int main(int argc, char** argv) {
  // Offscreen unless the test runs under a display server (see CMakeLists).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kelvara::FakeDesktop desktop(getenv(kelvara::kNoTextViewerVariable) == nullptr);
  kelvara::g_desktop = &desktop;
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
