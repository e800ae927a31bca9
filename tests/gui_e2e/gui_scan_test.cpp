// kelvara end to end under a real X server: the program is started on a
// quick-formatted NTFS volume, or on a disk whose old volume no partition
// lists, and driven with xdotool through scripts beside this file, with the
// real pointer or with the keyboard alone.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <QRect>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "gui/control_places.h"
#include "shell/texts.h"
#include "testkit/synthetic_volume.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/repartitioned_disk.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using shell::EntryOf;
using shell::TextId;
using testing::Ntfs3gVolume;
using testing::ScopedEnv;
using testing::TempFolder;

// Settings that keep the hint windows closed, in a private store.
constexpr char kQuietSettings[] =
    "[General]\nLanguage=1\nHint1=0\nHint2=0\nBrisquel=0\nLumivex=0\n";

// Stands in for the desktop's "open" (Qt hands files and folders to the
// first xdg-open in PATH): it notes what it was given, and no file manager
// starts.
constexpr char kOpenHandler[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$*\" >> \"$KELVARA_E2E_OPENED\"\n";

// A control's centre as the scripts take it: "x y" in client pixels.
std::string Centre(const QRect& place) {
  const QPoint centre = place.center();
  return std::to_string(centre.x()) + " " + std::to_string(centre.y());
}

std::string Title(TextId id) {
  return std::string(EntryOf(id).Default);
}

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Every file and folder below root, as paths relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

// The program's private world: its settings, runtime folder, home and the
// desktop's "open" live in a temporary folder; the places of the buttons the
// scripts click and the titles of the windows they wait for come from the
// windows' own tables.
class GuiScan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
      if (!testing::FindProgram(tool)) {
        GTEST_SKIP() << tool << " is missing (tools/install-deps installs it)";
      }
    }
    testing::WriteFile(dir_.Path() / "config" / "Orvenix" / "Kelvara.conf", kQuietSettings);
    for (const char* folder : {"runtime", "home", "desktop"}) {
      fs::create_directories(dir_.Path() / folder);
      fs::permissions(dir_.Path() / folder, fs::perms::owner_all);
    }
    const fs::path handler = dir_.Path() / "desktop" / "xdg-open";
    testing::WriteFile(handler, kOpenHandler);
    fs::permissions(handler, fs::perms::owner_all);
    const char* path = getenv("PATH");
    const std::string search_path =
        (dir_.Path() / "desktop").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");

    Set("XDG_CONFIG_HOME", dir_ / "config");
    Set("XDG_RUNTIME_DIR", dir_ / "runtime");
    Set("HOME", dir_ / "home");
    Set("PATH", search_path);
    Set("KELVARA_E2E_OPENED", Opened().string());
    Set("QT_QPA_PLATFORM", "xcb");
    // No desktop's own dialogs or file opening: Qt's folder dialog and xdg-open.
    Set("XDG_CURRENT_DESKTOP", "");
    Set("QT_QPA_PLATFORMTHEME", "");
    // Under the sanitizers the X client libraries' allocations held until
    // exit would count as leaks; the windows' own leaks are checked by the
    // offscreen window tests.
    Set("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    Set("KELVARA_E2E_START", Centre(gui::places::kMainStart));
    Set("KELVARA_E2E_MAIN_CLOSE", Centre(gui::places::kMainClose));
    Set("KELVARA_E2E_RESTORE", Centre(gui::places::kResultsRestore));
    Set("KELVARA_E2E_PREVIEW", Centre(gui::places::kResultsPreview));
    Set("KELVARA_E2E_RESULTS_CLOSE", Centre(gui::places::kResultsClose));
    Set("KELVARA_E2E_FOLDER_DIALOG", Title(TextId::RestoreMessage3));
    Set("KELVARA_E2E_INFORMATION", Title(TextId::ButtonsInformation));
    Set("KELVARA_E2E_CONFIRMATION", Title(TextId::ButtonsConfirmation));
  }

  void Set(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
  }

  // Runs a script with its arguments under a private X server whose screen
  // is "WIDTHxHEIGHTxDEPTH".
  int RunUnderX(const std::string& script, const std::vector<std::string>& args,
                std::string* output, const std::string& screen = "1024x768x24") const {
    std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 " + screen, script};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProgram(argv, output);
  }

  // What the desktop's "open" was given, one line per call.
  [[nodiscard]] fs::path Opened() const { return dir_.Path() / "opened.txt"; }

  // A plain-text viewer set as the desktop's default for text, and a
  // "wine" loader for Windows programs, each a recorder: what the viewer
  // was given goes to TextViewed(), what the loader was given to Ran().
  void InstallTextViewerAndLoader() {
    const fs::path bin = dir_.Path() / "desktop";
    for (const auto& [program, log] :
         {std::pair{"text-viewer", TextViewed()}, std::pair{"wine", Ran()}}) {
      testing::WriteFile(bin / program,
                         "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\n");
      fs::permissions(bin / program, fs::perms::owner_all);
    }
    const fs::path apps = dir_.Path() / "data" / "applications";
    testing::WriteFile(apps / "text-viewer.desktop",
                       "[Desktop Entry]\nType=Application\nName=Text viewer\nExec=\"" +
                           (bin / "text-viewer").string() + "\" %f\nMimeType=text/plain;\n");
    testing::WriteFile(apps / "wine.desktop",
                       "[Desktop Entry]\nType=Application\nName=Wine\nExec=wine start /unix "
                       "%f\nMimeType=application/x-ms-dos-executable;\n");
    testing::WriteFile(dir_.Path() / "config" / "mimeapps.list",
                       "[Default Applications]\ntext/plain=text-viewer.desktop\n"
                       "application/x-ms-dos-executable=wine.desktop\n");
    Set("XDG_DATA_HOME", (dir_.Path() / "data").string());
    Set("KELVARA_E2E_TEXT_VIEWED", TextViewed().string());
  }
  [[nodiscard]] fs::path TextViewed() const { return dir_.Path() / "text-viewed.txt"; }
  [[nodiscard]] fs::path Ran() const { return dir_.Path() / "ran.txt"; }

  TempFolder dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Writes the files, by their paths, onto the volume through ntfs-3g.
bool FillWith(const Ntfs3gVolume& volume,
              const std::map<std::string, std::vector<std::uint8_t>>& files, std::string& why) {
  return volume.Fill(
      [&files](const fs::path& root) {
        for (const auto& [name, bytes] : files) {
          testing::WriteFile(root / name, std::span<const std::uint8_t>(bytes));
        }
      },
      why);
}

// A volume filled through ntfs-3g with the given files and formatted again;
// the demo volume where ntfs-3g or FUSE is missing.
std::string MakeVolume(const TempFolder& dir,
                       const std::map<std::string, std::vector<std::uint8_t>>& files) {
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
  EXPECT_TRUE(FillWith(*volume, files, why)) << why;
  EXPECT_TRUE(volume->Reformat(why)) << why;
  return volume->Image();
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST_F(GuiScan, StartClickedInTheWindowOpensTheResults) {
  const std::string image = MakeVolume(dir_, {{"Docs/Old/letter.txt", Bytes("Dear reader")},
                                              {"Photos/2024/summer.jpg", testing::Random(20000, 1)},
                                              {"notes.txt", Bytes("root file")}});
  ASSERT_FALSE(image.empty());
  std::string output;
  const int status =
      RunUnderX(KELVARA_E2E_DIR "/click_start.sh", {KELVARA_GUI_PATH, image}, &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Start clicked"), std::string::npos) << output;
  EXPECT_NE(output.find("opened"), std::string::npos) << output;
}

// With the keyboard alone: scan, choose a folder, check two of its files and
// Restore them, then Restore folder on another folder, and close both
// windows: the files land in the chosen folder byte for byte, nothing else is
// written there, and the volume is unchanged.
TEST_F(GuiScan, WholeRecoveryThroughTheWindows) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  const std::map<std::string, std::vector<std::uint8_t>> files = {
      {"Docs/alpha.txt", Bytes("alpha: small enough to live in its record")},
      {"Docs/beta.bin", testing::Random(150'000, 2)},
      {"Docs/gamma.txt", testing::Random(9'000, 3)},
      {"Docs/Old/letter.txt", Bytes("Dear reader")},
      {"Photos/cover.png", testing::Random(3'000, 4)},
      {"Photos/2024/summer.jpg", testing::Random(300'000, 5)},
      {"Photos/2024/winter.jpg", testing::Random(70'000, 6)},
      {"notes.txt", Bytes("root file")},
  };
  const std::string image = MakeVolume(dir_, files);
  ASSERT_FALSE(image.empty());
  const std::vector<std::uint8_t> volume_before = testing::ReadAll(image);
  const fs::path destination = dir_.Path() / "restored";
  fs::create_directories(destination);

  std::string output;
  const int status = RunUnderX(KELVARA_E2E_DIR "/recover.sh",
                               {KELVARA_GUI_PATH, image, destination.string()}, &output);
  ASSERT_EQ(status, 0) << output;

  // The checked files side by side, the folder with its structure from the
  // volume's root; nothing else.
  const std::map<std::string, std::string> restored = {
      {"alpha.txt", "Docs/alpha.txt"},
      {"beta.bin", "Docs/beta.bin"},
      {"Photos/cover.png", "Photos/cover.png"},
      {"Photos/2024/summer.jpg", "Photos/2024/summer.jpg"},
      {"Photos/2024/winter.jpg", "Photos/2024/winter.jpg"},
  };
  std::set<std::string> expected = {"Photos", "Photos/2024"};
  for (const auto& [name, original] : restored) {
    expected.insert(name);
    EXPECT_TRUE(testing::ReadAll(destination / name) == files.at(original))
        << name << " differs from " << original;
  }
  EXPECT_EQ(Tree(destination), expected) << output;

  // Each command ended by opening the destination in the file manager.
  const std::vector<std::string> opened = Lines(Opened());
  ASSERT_EQ(opened.size(), 2u) << output;
  for (const std::string& line : opened) {
    EXPECT_EQ(line.rfind("file://" + destination.string(), 0), 0u) << line;
  }
  EXPECT_TRUE(testing::ReadAll(image) == volume_before) << "the volume was written";
}

// Preview of a Windows program and of a picture through the windows: the
// program, though the desktop has a loader for it, goes to the plain-text
// viewer only; the picture goes to the desktop's "open".
TEST_F(GuiScan, PreviewShowsAProgramAsTextAndAPictureInItsViewer) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  std::vector<std::uint8_t> program = Bytes("MZ");
  program.resize(4096, 0x90);
  std::vector<std::uint8_t> picture = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  picture.resize(3000, 0x55);
  const std::string image =
      MakeVolume(dir_, {{"Tools/setup.exe", program}, {"Tools/photo.jpg", picture}});
  ASSERT_FALSE(image.empty());
  InstallTextViewerAndLoader();

  std::string output;
  const int status = RunUnderX(KELVARA_E2E_DIR "/preview.sh", {KELVARA_GUI_PATH, image}, &output);
  ASSERT_EQ(status, 0) << output;

  const fs::path previews = dir_.Path() / "runtime" / "kelvara";
  EXPECT_EQ(Lines(TextViewed()), std::vector<std::string>{(previews / "ae02xdc.exe").string()})
      << output;
  EXPECT_EQ(Lines(Opened()),
            std::vector<std::string>{"file://" + (previews / "ae02xdc.jpg").string()})
      << output;
  EXPECT_FALSE(fs::exists(Ran())) << "the program was run";
  EXPECT_TRUE(testing::ReadAll(previews / "ae02xdc.exe") == program);
  EXPECT_EQ(fs::status(previews / "ae02xdc.exe").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The volume of 40 000 files: ten folders of 4 000 each, "Folder 0" holding
// the small files that live in their records and the others files of up to
// 8 MB (about 16 GB a folder), in a sparse image whose data clusters are
// holes: written in well under a second, and a whole Restore folder takes
// seconds.
bench::SyntheticVolumeSpec LargeVolumeSpec() {
  bench::SyntheticVolumeSpec spec;
  spec.VolumeBytes = std::int64_t{150} << 30;
  spec.Folders = 10;
  spec.Files = 40'000;
  spec.MaxFileClusters = 2048;
  spec.Dense = false;
  return spec;
}

std::string MakeLargeVolume(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path image = folder / "large.img";
  bench::SyntheticVolume volume;
  std::string why;
  EXPECT_TRUE(bench::WriteSyntheticVolume(image, LargeVolumeSpec(), volume, why)) << why;
  return image;
}

// The files of a folder of the large volume in the order the list shows them
// before it is sorted.
std::vector<bench::SyntheticFile> FilesOf(const std::vector<bench::SyntheticFile>& files,
                                          const std::string& folder) {
  std::vector<bench::SyntheticFile> here;
  std::copy_if(files.begin(), files.end(), std::back_inserter(here),
               [&folder](const bench::SyntheticFile& file) { return file.Folder == folder; });
  return here;
}

// A listing the script wrote: path below the destination and size.
using Listing = std::map<std::string, std::int64_t>;

Listing ReadListing(const fs::path& path) {
  Listing listing;
  for (const std::string& line : Lines(path)) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      listing[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
    }
  }
  return listing;
}

// What a step added to the destination; what was there stays as it was.
Listing Added(const Listing& before, const Listing& after) {
  Listing added;
  for (const auto& [path, size] : after) {
    if (const auto old = before.find(path); old == before.end()) {
      added.emplace(path, size);
    } else {
      EXPECT_EQ(old->second, size) << path << " changed";
    }
  }
  for (const auto& [path, size] : before) {
    EXPECT_TRUE(after.contains(path)) << path << " is gone";
  }
  return added;
}

// The name a restored file takes in a folder: its own, or "name (2).ext"
// when that is taken.
std::string NameIn(const Listing& there, const std::string& folder, const std::string& name) {
  const std::string prefix = folder.empty() ? "" : folder + "/";
  if (!there.contains(prefix + name)) {
    return prefix + name;
  }
  const std::size_t dot = name.rfind('.');
  return prefix + name.substr(0, dot) + " (2)" + name.substr(dot);
}

// The position of a file among a folder's, or -1.
std::int64_t RowOf(const std::vector<bench::SyntheticFile>& folder, const std::string& name) {
  const auto found = std::find_if(folder.begin(), folder.end(),
                                  [&name](const auto& file) { return file.Name == name; });
  return found == folder.end() ? -1 : found - folder.begin();
}

// The number the script printed after a label, or -1.
std::int64_t NumberAfter(const std::string& output, const std::string& label) {
  const std::size_t at = output.find(label);
  return at == std::string::npos ? -1 : std::stoll(output.substr(at + label.size()));
}

// The window's growth from 720 x 550 to 1200 x 800 gives the list 250
// pixels more; rows are no taller than 25 pixels at the default font, so a
// page holds at least ten more.
constexpr std::int64_t kMorePageRows = 10;
// From Yes to "Cancel operation?" to the box that says how many files were
// restored: the copy under way ends at once (some tens of milliseconds on a
// quiet machine). A person expects it within a second; the bound is twice
// that, for a loaded machine.
constexpr std::int64_t kStopAnswerMs = 2000;
// The screen for the large window.
constexpr char kLargeScreen[] = "1600x1000x24";

// The results window of 40 000 files with the keyboard alone (the window is
// moved and sized with xdotool): the list grows with the window, a search
// narrows it and Check on checks all it shows, the sort by size puts the
// largest first, and a Restore folder of thousands of files is stopped
// within a second, leaving only whole files.
TEST_F(GuiScan, LargeVolumeSearchSortGrowAndStop) {
  const fs::path image = MakeLargeVolume(dir_.Path() / "volume");
  ASSERT_TRUE(fs::exists(image));
  const auto image_written = fs::last_write_time(image);
  const std::vector<bench::SyntheticFile> files = bench::SyntheticFiles(LargeVolumeSpec());
  const fs::path destination = dir_.Path() / "restored";
  const fs::path log = dir_.Path() / "log";
  fs::create_directories(destination);
  fs::create_directories(log);

  std::string output;
  const int status =
      RunUnderX(KELVARA_E2E_DIR "/large_volume.sh",
                {KELVARA_GUI_PATH, image.string(), destination.string(), log.string()}, &output,
                kLargeScreen);
  ASSERT_EQ(status, 0) << output;
  std::vector<Listing> steps{Listing{}};
  for (int step = 1; step <= 5; ++step) {
    steps.push_back(ReadListing(log / ("step" + std::to_string(step) + ".txt")));
  }

  // 1 and 2: the row a page below the first, at the first size and at
  // 1200 x 800.
  EXPECT_NE(output.find("results window opened at 720x550"), std::string::npos) << output;
  EXPECT_NE(output.find("results window sized 1200x800"), std::string::npos) << output;
  const std::vector<bench::SyntheticFile> folder1 = FilesOf(files, "Folder 1");
  std::vector<std::int64_t> page_rows;
  for (int step : {1, 2}) {
    const Listing added = Added(steps[step - 1], steps[step]);
    ASSERT_EQ(added.size(), 1u) << "step " << step << "\n" << output;
    const auto& [name, size] = *added.begin();
    const std::int64_t row = RowOf(folder1, name);
    ASSERT_GE(row, 1) << name;
    EXPECT_EQ(size, folder1[static_cast<std::size_t>(row)].Size) << name;
    page_rows.push_back(row);
  }
  EXPECT_GE(page_rows[1], page_rows[0] + kMorePageRows)
      << "a page holds rows 0 to " << page_rows[0] << " at 720 x 550 and 0 to " << page_rows[1]
      << " at 1200 x 800";

  // 3: the search's files from every folder, and no other.
  Listing expected;
  for (const bench::SyntheticFile& file : files) {
    if (fnmatch("Document 123*", file.Name.c_str(), 0) == 0) {
      expected[NameIn(steps[2], "", file.Name)] = file.Size;
    }
  }
  ASSERT_EQ(expected.size(), 111u);  // 123, 1230 to 1239, 12300 to 12399
  EXPECT_EQ(Added(steps[2], steps[3]), expected);

  // 4: the first row sorted by size is the folder's largest file.
  const std::vector<bench::SyntheticFile> folder2 = FilesOf(files, "Folder 2");
  const std::int64_t largest =
      std::max_element(folder2.begin(), folder2.end(), [](const auto& a, const auto& b) {
        return a.Size < b.Size;
      })->Size;
  const Listing sorted = Added(steps[3], steps[4]);
  ASSERT_EQ(sorted.size(), 1u) << output;
  EXPECT_EQ(sorted.begin()->second, largest) << sorted.begin()->first;

  // 5: stopped before the end; every file it wrote whole, the one being
  // copied when Stop came removed.
  const std::vector<bench::SyntheticFile> folder3 = FilesOf(files, "Folder 3");
  const Listing stopped = Added(steps[4], steps[5]);
  EXPECT_GT(stopped.size(), 0u) << output;
  EXPECT_LT(stopped.size(), folder3.size()) << "the restore was not stopped\n" << output;
  for (const auto& [path, size] : stopped) {
    const std::string name = fs::path(path).filename().string();
    const std::int64_t row = RowOf(folder3, name);
    ASSERT_GE(row, 0) << path;
    EXPECT_EQ(fs::path(path).parent_path(), "Folder 3") << path;
    EXPECT_EQ(size, folder3[static_cast<std::size_t>(row)].Size)
        << path << ": a partial file was left behind";
  }
  const std::int64_t answer_ms = NumberAfter(output, "stopped: box after ");
  EXPECT_GE(answer_ms, 0) << output;
  EXPECT_LE(answer_ms, kStopAnswerMs) << output;

  EXPECT_EQ(Lines(Opened()).size(), 5u) << output;
  EXPECT_EQ(fs::last_write_time(image), image_written) << "the volume was written";
}

// A disk whose partition table was made again: the old volume with its files
// at 1 MiB lies in no partition now, today's partition at 16 MiB holds an
// empty volume. Named on the command line, the disk is searched as the window
// opens; the old volume found is selected, so Return (Start) scans it, not
// today's volume, and the results window lists its files: a Restore folder
// of its root brings every one back byte for byte.
TEST_F(GuiScan, LostVolumeFoundIsSelectedAndItsFilesListed) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  if (!testing::FindProgram("sfdisk")) {
    GTEST_SKIP() << "sfdisk is not installed (Debian package fdisk)";
  }
  std::map<std::string, std::vector<std::uint8_t>> files = {
      {"notes.txt", Bytes("small enough to live in its record")}};
  for (std::uint32_t i = 0; i < 24; ++i) {
    files["Folder " + std::to_string(i % 4) + "/file " + std::to_string(i) + ".bin"] =
        testing::Random(1000 + (i * 7919) % 60000, i + 1);
  }
  std::string why;
  const auto old_volume =
      Ntfs3gVolume::Format(dir_.Path() / "old.img", testing::kOldVolumeMiB, 4096, why);
  ASSERT_TRUE(old_volume) << why;
  ASSERT_TRUE(FillWith(*old_volume, files, why)) << why;
  const fs::path disk = dir_.Path() / "disk.img";
  ASSERT_TRUE(testing::RepartitionedDisk(disk, old_volume->Image(), dir_.Path() / "new.img", why))
      << why;
  const std::vector<std::uint8_t> disk_before = testing::ReadAll(disk);
  const fs::path destination = dir_.Path() / "restored";
  fs::create_directories(destination);

  std::string output;
  const int status = RunUnderX(KELVARA_E2E_DIR "/lost_volume.sh",
                               {KELVARA_GUI_PATH, disk.string(), destination.string()}, &output);
  ASSERT_EQ(status, 0) << output;

  std::set<std::string> expected;
  for (const auto& [name, bytes] : files) {
    for (fs::path part = name; !part.empty(); part = part.parent_path()) {
      expected.insert(part.string());
    }
    EXPECT_TRUE(testing::ReadAll(destination / name) == bytes) << name << " differs\n" << output;
  }
  EXPECT_EQ(Tree(destination), expected) << output;
  EXPECT_EQ(Lines(Opened()), std::vector<std::string>{"file://" + destination.string() + "/"})
      << output;
  EXPECT_TRUE(testing::ReadAll(disk) == disk_before) << "the disk was written";
}

// A destination that holds the image is refused, the folder dialog asks
// again, and the second folder receives the file, in one run of the program.
TEST_F(GuiScan, RefusedDestinationAsksAgain) {
  const fs::path volume = dir_.Path() / "volume";
  const fs::path image = MakeLargeVolume(volume);
  ASSERT_TRUE(fs::exists(image));
  const fs::path destination = dir_.Path() / "restored";
  fs::create_directories(destination);

  std::string output;
  const int status =
      RunUnderX(KELVARA_E2E_DIR "/refused_destination.sh",
                {KELVARA_GUI_PATH, image.string(), volume.string(), destination.string()}, &output);
  EXPECT_EQ(status, 0) << output;

  const bench::SyntheticFile first =
      FilesOf(bench::SyntheticFiles(LargeVolumeSpec()), "Folder 1")[0];
  EXPECT_EQ(Tree(volume), std::set<std::string>{"large.img"}) << "written beside the image";
  ASSERT_EQ(Tree(destination), std::set<std::string>{first.Name}) << output;
  EXPECT_EQ(fs::file_size(destination / first.Name), static_cast<std::uintmax_t>(first.Size));
}

}  // namespace
}  // namespace kelvara
