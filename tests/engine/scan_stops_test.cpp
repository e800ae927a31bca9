// Stop while the volume's reads are slow or hang: the scan must end soon after
// the user's Stop, not when the reads in flight come back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "demo/demo_image.h"
#include "engine/scan/scan_pipeline.h"
#include "platform/drive_table.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/scripted_observer.h"
#include "tests/fixtures/stalling_source.h"

namespace kelvara::engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::MemorySource;
using testing::ScriptedObserver;
using testing::StallingSource;

constexpr std::int64_t kClusters = 4000;
constexpr std::int64_t kClusterBytes = 4096;
constexpr std::int64_t kMFTStart = 100;
// The user presses Stop this long after the first slow read began.
constexpr milliseconds kStopAfter{100};
// A bound far above the one the scan keeps (a wait slice or one slow read)
// and far below what reading out the batch in flight would take: the
// assertion is that the stop is not held up by it, not a measure of speed.
constexpr auto kStopBound = std::chrono::seconds(5);

struct StallCase {
  const char* Name;
  bool Hang;
  milliseconds Delay;  // of each slow read
};

class StopWhileReadsStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(StopWhileReadsStall, TheScanEndsSoonAfterStop) {
  const StallCase& c = GetParam();
  auto memory = std::make_shared<MemorySource>(
      std::vector<std::uint8_t>(static_cast<std::size_t>(kClusters * kClusterBytes), 0));
  auto source = std::make_shared<StallingSource>(memory);
  const auto from = static_cast<std::uint64_t>(kMFTStart * kClusterBytes);
  const auto length = static_cast<std::uint64_t>((kClusters - kMFTStart) * kClusterBytes);
  if (c.Hang) {
    source->HangRange(from, length);
  } else {
    source->SlowRange(from, length, c.Delay);
  }
  platform::DriveTable drives;
  ASSERT_TRUE(drives.Add(source));
  ScanSession session;
  session.Drives = &drives;
  session.SelectedDrive = "C:";
  session.Geometry.BytesPerSector = 512;
  session.Geometry.SectorPerCluster = 8;
  session.Geometry.BytesPerCluster = kClusterBytes;
  session.Geometry.ClusterCount = kClusters;
  session.Geometry.SectorCount = kClusters * 8;
  session.Geometry.MFTStart = ClusterNumber(kMFTStart);

  ScriptedObserver front_end(session);
  steady_clock::time_point stop_pressed{};
  front_end.SetHook([&](ScriptedObserver& /*self*/, ScanSession& s) {
    if (s.ScanRunning && source->Stalled() > 0 &&
        steady_clock::now() - source->FirstStall() >= kStopAfter) {
      s.ScanRunning = false;
      stop_pressed = steady_clock::now();
    }
  });

  EXPECT_EQ(RunScan(session, front_end), ScanOutcome::NotFound);
  const auto ended = steady_clock::now();
  ASSERT_NE(stop_pressed, steady_clock::time_point{}) << "Stop was never pressed";
  EXPECT_LT(ended - stop_pressed, kStopBound) << "the stop waited for the reads in flight";
  EXPECT_EQ(session.Drives, &drives) << "the scan gives the caller's drive table back";

  // The batch left behind is read out on its own thread once the device
  // answers; the source stays alive for it.
  source->Release();
}

INSTANTIATE_TEST_SUITE_P(Stalls, StopWhileReadsStall,
                         ::testing::Values(StallCase{"AReadThatHangs", true, milliseconds(0)},
                                           StallCase{"ReadsOfOneSecond", false,
                                                     milliseconds(1000)}),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

// The boot sector probe's read hangs: the probe's keep-waiting test gives it
// up (a Ctrl-C), and the start check ends soon after, the volume unread.
TEST(StopWhileTheProbeHangs, TheStartCheckEndsSoonAfter) {
  auto memory = std::make_shared<MemorySource>(demo::BuildDemoImage());
  auto source = std::make_shared<StallingSource>(memory);
  source->HangRange(0, UINT64_MAX / 2);
  platform::DriveTable drives;
  ASSERT_TRUE(drives.Add(source));
  ScanSession session;
  session.Drives = &drives;
  steady_clock::time_point stopped{};
  session.ProbeKeepWaiting = [&] {
    if (stopped == steady_clock::time_point{} && source->Waiting() > 0 &&
        steady_clock::now() - source->FirstStall() >= kStopAfter) {
      stopped = steady_clock::now();
    }
    return stopped == steady_clock::time_point{};
  };
  EXPECT_EQ(CheckScanStart(session, "C:"), StartCheck::BootSectorDenied);
  const auto ended = steady_clock::now();
  source->Release();
  ASSERT_NE(stopped, steady_clock::time_point{}) << "the probe's read never waited";
  EXPECT_LT(ended - stopped, kStopBound) << "the probe waited for the hung read";
  EXPECT_EQ(session.Drives, &drives) << "the probe gives the caller's drive table back";
}

// Skip while a read of a later step hangs: every read of the volume hangs
// from step 3 on (the check of the files' clusters against today's
// allocation reads it). The Skip gives the read up; the scan ends soon
// after, with the files step 3 found, and the read given up on is no read
// failure of the volume.
TEST(SkipWhileAReadHangs, ALaterStepMovesOnWithItsResults) {
  auto memory = std::make_shared<MemorySource>(demo::BuildDemoImage());
  auto source = std::make_shared<StallingSource>(memory);
  platform::DriveTable drives;
  ASSERT_TRUE(drives.Add(source));
  ScanSession session;
  session.Drives = &drives;
  ASSERT_EQ(CheckScanStart(session, "C:"), StartCheck::Ready);

  ScriptedObserver front_end(session);
  bool hung = false;
  steady_clock::time_point skipped{};
  front_end.SetHook([&](ScriptedObserver& self, ScanSession& s) {
    if (!hung && self.CurrentStep() == 3) {
      source->HangRange(0, UINT64_MAX / 2);
      hung = true;
    }
    if (hung && skipped == steady_clock::time_point{} && source->Waiting() > 0) {
      s.SkipRequested = true;
      skipped = steady_clock::now();
    }
  });

  EXPECT_EQ(RunScan(session, front_end), ScanOutcome::Results);
  const auto ended = steady_clock::now();
  source->Release();
  ASSERT_NE(skipped, steady_clock::time_point{}) << "no read of step 3 met the hang";
  EXPECT_LT(ended - skipped, kStopBound) << "the skip waited for the hung read";
  // The demo volume's eight files, listed by step 3 before the hang.
  std::size_t files = 0;
  for (const std::string& section : session.Catalog.ReadSections()) {
    files += session.Catalog.ReadSection(section).size();
  }
  EXPECT_EQ(files, demo::DemoFiles().size());
  EXPECT_EQ(session.ReadFailures, 0);
}

}  // namespace
}  // namespace kelvara::engine
