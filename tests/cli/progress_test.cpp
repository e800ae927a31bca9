#include "cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace kelvara::cli {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test says so.
class TestClock {
 public:
  void Advance(std::chrono::milliseconds by) { now_ += by; }
  [[nodiscard]] ProgressClock Clock() {
    return [this] { return now_; };
  }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST(Progress, DurationsAndByteCountsReadAsWords) {
  struct Row {
    std::chrono::milliseconds Duration;
    const char* Text;
  };
  for (const Row& row : {Row{0ms, "0 s"}, Row{59'900ms, "59 s"}, Row{60s, "1 min 00 s"},
                         Row{3599s, "59 min 59 s"}, Row{3725s, "1 h 02 min"}, Row{-5s, "0 s"}}) {
    EXPECT_EQ(DurationText(row.Duration), row.Text) << row.Duration.count();
  }
  EXPECT_EQ(BytesReadText(512, 0s), "Read 512 bytes (0.5 KiB) in 0 s.");
  EXPECT_EQ(BytesReadText(std::uint64_t{3} << 20, 75s),
            "Read 3145728 bytes (3.0 MiB) in 1 min 15 s.");
  EXPECT_EQ(BytesReadText(std::uint64_t{2} << 40, 90s),
            "Read 2199023255552 bytes (2048.0 GiB) in 1 min 30 s.");
}

// The time left is the time so far scaled by the share still to do; nothing
// is told before the step has run a second or done anything.
TEST(Progress, TimeLeftFollowsTheRateSoFar) {
  TestClock clock;
  ProgressPace pace(clock.Clock());
  pace.StartStep();
  clock.Advance(900ms);
  EXPECT_EQ(pace.TimeLeft(0.5), "");
  clock.Advance(29'100ms);
  EXPECT_EQ(pace.TimeLeft(0.25), ", about 1 min 30 s left");
  EXPECT_EQ(pace.TimeLeft(0.0), "");
  EXPECT_EQ(pace.TimeLeft(1.0), "");
  // A new step is timed from its own start.
  pace.StartStep();
  clock.Advance(2s);
  EXPECT_EQ(pace.TimeLeft(0.01), ", about 3 min 18 s left");
  EXPECT_EQ(pace.TotalTime(), 32s);
}

// Reads that turn slow (a damaged or slow part of the disk) lengthen the time
// left at once: the rate of the last seconds counts when it is the slower.
TEST(Progress, TimeLeftFollowsReadsThatTurnSlow) {
  TestClock clock;
  ProgressPace pace(clock.Clock());
  pace.StartStep();
  for (int second = 1; second <= 10; ++second) {
    clock.Advance(1s);
    (void)pace.TimeLeft(0.05 * second);
  }
  EXPECT_EQ(pace.TimeLeft(0.5), ", about 10 s left");
  // An eighth in the next ten seconds, three eighths to go at that rate (the
  // whole step's rate would say 12 s).
  clock.Advance(10s);
  EXPECT_EQ(pace.TimeLeft(0.625), ", about 30 s left");
}

// A scan written to a log: a line when a step starts, then at most one a
// second whatever the percentages do, each with the time left; each step's
// last line with its time (100 % for a closed step, what it reached for one
// the scan ended in), and the bytes read and time at the end.
TEST(Progress, ScanLinesComeOnceASecondAtMostWithTheTimeLeft) {
  TestClock clock;
  engine::ScanSession session;
  std::ostringstream err;
  ScanProgress progress(
      session, err, false, [] { return std::uint64_t{1} << 20; }, clock.Clock());
  progress.StepRowStarted(1);
  for (int percent = 1; percent <= 9; ++percent) {
    clock.Advance(100ms);
    progress.StepPercent(1, percent);  // within the second: no line
  }
  clock.Advance(100ms);
  progress.StepPercent(1, 10);
  clock.Advance(500ms);
  progress.StepPercent(1, 15);
  clock.Advance(500ms);
  progress.StepPercent(1, 20);
  clock.Advance(200ms);
  progress.StepRowClosed(1);
  progress.StepRowStarted(2);
  clock.Advance(3s);
  progress.StepPercent(2, 50);
  progress.ScanFinished(engine::ScanOutcome::Results);
  EXPECT_EQ(err.str(),
            "1. Scan drive: 0 %\n"
            "1. Scan drive: 10 %, about 9 s left\n"
            "1. Scan drive: 20 %, about 8 s left\n"
            "1. Scan drive: 100 % (2 s)\n"
            "2. Find folders: 0 %\n"
            "2. Find folders: 50 %, about 3 s left\n"
            "2. Find folders: 50 % (3 s)\n"
            "Read 1048576 bytes (1.0 MiB) in 5 s.\n");
}

// A long part of a step whose percentage starts again (the search for index
// blocks inside step 2): its time left counts from its own start, the step's
// time from the step's.
TEST(Progress, APartOfAStepIsTimedFromItsOwnStart) {
  TestClock clock;
  engine::ScanSession session;
  std::ostringstream err;
  ScanProgress progress(
      session, err, false, [] { return std::uint64_t{0}; }, clock.Clock());
  progress.StepRowStarted(2);
  clock.Advance(10s);
  progress.StepPercent(2, 100);
  progress.StepRestarted(2);
  clock.Advance(2s);
  progress.StepPercent(2, 50);
  progress.StepRowClosed(2);
  EXPECT_EQ(err.str(),
            "2. Find folders: 0 %\n"
            "2. Find folders: 100 %\n"
            "2. Find folders: 50 %, about 2 s left\n"
            "2. Find folders: 100 % (12 s)\n");
}

// A restore on a terminal: the count rewritten in place once a second at
// most, with the time left by the files still to come.
TEST(Progress, RestoreCountComesOnceASecondAtMostWithTheTimeLeft) {
  TestClock clock;
  bool busy = true;
  std::ostringstream err;
  RestoreProgress progress(
      busy, err, true, 8, [] { return std::uint64_t{4096}; }, clock.Clock());
  recovery::CopyResult copied;
  copied.Outcome = recovery::CopyOutcome::Copied;
  for (int file = 0; file < 8; ++file) {
    clock.Advance(500ms);
    progress.FileRestored("C:\\", "a.txt", copied);
  }
  progress.Finish();
  EXPECT_EQ(err.str(),
            "\r\x1b[K1 of 8 files"
            "\r\x1b[K3 of 8 files, about 2 s left"
            "\r\x1b[K5 of 8 files, about 1 s left"
            "\r\x1b[K7 of 8 files, about 0 s left"
            "\r\x1b[K8 files\n"
            "Read 4096 bytes (4.0 KiB) in 4 s.\n");
}

// Once the restore has told its plan, the time left counts its bytes: a
// small first file of a large restore leaves much time.
TEST(Progress, RestoreTimeLeftCountsTheBytesOfThePlan) {
  TestClock clock;
  bool busy = true;
  std::ostringstream err;
  RestoreProgress progress(
      busy, err, false, 2, [] { return std::uint64_t{0}; }, clock.Clock());
  progress.Planned({2, 1000});
  recovery::CopyResult copied;
  copied.Outcome = recovery::CopyOutcome::Copied;
  clock.Advance(2s);
  progress.Advanced(1, 100);
  progress.FileRestored("/out", "small", copied);
  EXPECT_NE(err.str().find("Restore: 1 of 2 files, about 18 s left\n"), std::string::npos)
      << err.str();
}

TEST(Progress, RestoredFileLinesTellWhatWasNotRecovered) {
  TestClock clock;
  bool busy = true;
  std::ostringstream err;
  RestoreProgress progress(
      busy, err, false, 0, [] { return std::uint64_t{0}; }, clock.Clock());
  recovery::CopyResult gaps;
  gaps.Outcome = recovery::CopyOutcome::Copied;
  gaps.UnreadableRuns = 1;
  progress.FileRestored("/out/C", "gaps.bin", gaps);
  recovery::CopyResult refused;
  refused.Outcome = recovery::CopyOutcome::Refused;
  refused.Damage.BadCompressionUnit = true;
  progress.FileRestored("/out/C", "packed.bin", refused);
  const std::string text = err.str();
  EXPECT_NE(text.find("/out/C/gaps.bin  (parts unreadable: written as zeros)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("/out/C/packed.bin  (not restored: its record gives a compression unit "
                      "NTFS does not make)\n"),
            std::string::npos)
      << text;
}

TEST(Progress, DisksAStoppedSearchDidNotSearchAreNamedAfterTheBar) {
  std::ostringstream err;
  DiskSearchProgress progress(err, true);
  progress.DiskStarted("/dev/sda");
  progress.Percent(40);
  progress.DiskNotSearched("/dev/sda", engine::SearchCut::StoppedInside);
  progress.DiskNotSearched("/dev/sdb", engine::SearchCut::Stopped);
  progress.Finish();
  const std::string text = err.str();
  EXPECT_NE(text.find(" 40 %\nkelvara-cli: /dev/sda: searched only in part: the search was "
                      "stopped before its end\nkelvara-cli: /dev/sdb: not searched: the search "
                      "was stopped\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(progress.NotSearched(), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
}

}  // namespace
}  // namespace kelvara::cli
