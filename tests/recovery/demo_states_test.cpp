// The demo volume's file states, scanned and restored in memory: the default
// volume's new file system marks only its own clusters, so every old file
// reads intact; the volume used after the format has one old file partly and
// one wholly overwritten by a new file, whose own record reads intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "engine/scan/file_conditions.h"
#include "engine/scan/scan_pipeline.h"
#include "recovery/catalog_export.h"
#include "recovery/restore_commands.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::recovery {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Scans a demo volume on drive C: and gives each found file's state by path
// ("Documents/Report 2024.txt"; the root's files without a folder).
std::map<std::string, std::string> ScanStates(engine::ScanSession& session,
                                              platform::DriveTable& drives,
                                              const demo::DemoLayout& layout) {
  drives.Add(std::make_shared<testing::MemorySource>(demo::BuildDemoImage(layout)));
  session.Drives = &drives;
  EXPECT_EQ(engine::CheckScanStart(session, "C:"), engine::StartCheck::Ready);
  engine::ScanFrontEnd front_end;
  EXPECT_EQ(engine::RunScan(session, front_end), engine::ScanOutcome::Results);
  std::map<std::string, std::string> states;
  for (const FoundFile& file : FoundFiles(session.Catalog)) {
    std::string path = file.Section.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path == "./") {
      path.clear();
    }
    states[path + file.Name] = engine::FileConditionText(session.States.Of(file.Offset));
  }
  return states;
}

TEST(DemoStates, TheDefaultDemoReadsAllIntact) {
  engine::ScanSession session;
  platform::DriveTable drives;
  const auto states = ScanStates(session, drives, {});
  ASSERT_EQ(states.size(), demo::DemoFiles().size());
  for (const auto& [path, state] : states) {
    EXPECT_EQ(state, "intact") << path;
  }
  EXPECT_EQ(session.States.UnknownReason, "");
}

TEST(DemoStates, UsedAfterFormatShowsTheDamagedFilesAndRestoresTheIntactOnes) {
  demo::DemoLayout layout;
  layout.UsedAfterFormat = true;
  engine::ScanSession session;
  platform::DriveTable drives;
  const auto states = ScanStates(session, drives, layout);
  std::map<std::string, std::string> expected;
  for (const demo::DemoFile& file : demo::DemoFiles()) {
    expected[file.Path] = "intact";
  }
  // The second of three clusters of 9042 bytes: 4096 of them.
  expected["Documents/Report 2024.txt"] = "partly overwritten 45%";
  expected["Photos/sunset.ppm"] = "overwritten";
  expected[std::string(demo::kDemoNewFileName)] = "intact";  // today's own file
  EXPECT_EQ(states, expected);

  testing::TempFolder dir;
  const fs::path destination = dir.Path() / "restored";
  fs::create_directories(destination);
  bool busy = false;
  RestoreObserver observer;
  const RestoreSummary summary = RestoreFolder(session, "C:\\", destination.string(), busy,
                                               observer, RestoreOptions{false, true});
  EXPECT_EQ(summary.SkippedNotIntact, 2);
  EXPECT_EQ(summary.RestoredIntact, summary.Restored);
  for (const demo::DemoFile& file : demo::DemoFiles()) {
    const bool intact = expected[file.Path] == "intact";
    EXPECT_EQ(fs::exists(destination / file.Path), intact) << file.Path;
    if (intact) {
      EXPECT_EQ(testing::ReadAll(destination / file.Path), file.Contents) << file.Path;
    }
  }
}

}  // namespace
}  // namespace kelvara::recovery
