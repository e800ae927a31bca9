// kelvara end to end under a real X server: the program is started on a
// quick-formatted NTFS volume, Start is clicked with the pointer, the three
// steps run and the results window opens.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demo/demo_image.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::Ntfs3gVolume;
using testing::TempFolder;

// Settings that keep the hint windows closed, in a private store.
constexpr char kQuietSettings[] =
    "[General]\nLanguage=1\nHint1=0\nHint2=0\nBrisquel=0\nLumivex=0\n";

// A volume filled through ntfs-3g and formatted again; the demo volume where
// ntfs-3g or FUSE is missing.
std::string MakeVolume(const TempFolder& dir) {
  if (const std::string why = Ntfs3gVolume::WhyUnavailable(true); !why.empty()) {
    std::cout << "ntfs-3g volumes unavailable (" << why << "): the demo volume is scanned\n";
    const std::vector<std::uint8_t> image = demo::BuildDemoImage();
    testing::WriteFile(dir / "demo.img", std::span<const std::uint8_t>(image));
    return dir / "demo.img";
  }
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir / "ntfs.img", 16, 4096, why);
  EXPECT_TRUE(volume) << why;
  if (!volume) {
    return {};
  }
  EXPECT_TRUE(volume->Fill(
      [](const fs::path& root) {
        testing::WriteFile(root / "Docs" / "Old" / "letter.txt", "Dear reader");
        testing::WriteFile(root / "Photos" / "2024" / "summer.jpg", std::string(20000, 'j'));
        testing::WriteFile(root / "notes.txt", "root file");
      },
      why))
      << why;
  EXPECT_TRUE(volume->Reformat(why)) << why;
  return volume->Image();
}

TEST(GuiScan, StartClickedInTheWindowOpensTheResults) {
  for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
    if (!testing::FindProgram(tool)) {
      GTEST_SKIP() << tool << " is missing (tools/install-deps installs it)";
    }
  }
  TempFolder dir;
  const std::string image = MakeVolume(dir);
  ASSERT_FALSE(image.empty());
  testing::WriteFile(dir.Path() / "config" / "Orvenix" / "Kelvara.conf", kQuietSettings);
  fs::create_directories(dir.Path() / "runtime");
  fs::permissions(dir.Path() / "runtime", fs::perms::owner_all);
  testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "runtime").c_str());
  testing::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  // Under the sanitizers the X client libraries' allocations held until exit
  // would count as leaks; the windows' own leaks are checked by the offscreen
  // window tests.
  testing::ScopedEnv sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");

  std::string output;
  const int status = testing::RunProgram({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                          KELVARA_E2E_SCRIPT, KELVARA_GUI_PATH, image},
                                         &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Start clicked"), std::string::npos) << output;
  EXPECT_NE(output.find("opened"), std::string::npos) << output;
}

}  // namespace
}  // namespace kelvara
