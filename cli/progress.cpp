/*
 * Reports the progress of scans, disk searches, restores and the search for old MFT records on an
 * error stream. On a terminal a row is erased and redrawn in place; elsewhere separate lines are
 * written. The reporters remember the last figure shown to avoid repeats, with -1 meaning that
 * none is on screen, and the scan and restore reporters also ask a pace object whether a line is
 * due and how much time is left. Ctrl-C is polled and passed on as a cleared flag or a false
 * return value, so the work itself has to notice it and stop.
 */
#include "cli/progress.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/size_text.h"
#include "platform/terminal.h"
#include "recovery/catalog_export.h"

namespace kelvara::cli {
namespace {

// The empty first entry lets step numbers 1 to 4 serve as indexes directly. Show and Close check
// the range before they index, so kCarvingLabel must not go beyond the last entry.
constexpr std::array<std::string_view, 5> kStepNames = {"", "1. Scan drive", "2. Find folders",
                                                        "3. Find files", "4. Search file contents"};
constexpr int kBarWidth = 30;
// "[####------]": written into one string of its final length (GCC 12 at -O3
// warns falsely about overlapping copies in "[" + std::string(...)).
std::string Bar(int percent) {
  // The division rounds down: 45 percent gives 45 * 30 / 100 = 13 filled places, and 99 gives 29,
  // so the bar is full only at 100. The clamp keeps the replacement inside the brackets for
  // figures out of range.
  const auto filled = static_cast<std::size_t>(std::clamp(percent, 0, 100) * kBarWidth / 100);
  std::string bar(static_cast<std::size_t>(kBarWidth) + 2, '-');
  bar.front() = '[';
  bar.replace(1, filled, filled, '#');
  bar.back() = ']';
  return bar;
}

}  // namespace

std::string BytesReadText(std::uint64_t bytes, std::chrono::steady_clock::duration time) {
  return "Read " + std::to_string(bytes) + " bytes (" +
         platform::BinarySizeText(bytes, platform::BinarySizeForm::OneDecimal) + ") in " +
         DurationText(time) + ".";
}

// The test of ScanRunning makes stopped_ mean that Ctrl-C ended a running scan. An interrupt that
// arrives after the scan has ended does not make ScanFinished report a stop.
void ScanProgress::ProcessMessages() {
  if (platform::InterruptRequested() && session_.ScanRunning) {
    session_.ScanRunning = false;
    stopped_ = true;
  }
}

// step_ is set before Show is called, so Show does not take this for a change of step. The -1
// makes the 0 percent count as new, and the pace is started first because Show asks it for the
// time.
void ScanProgress::StepRowStarted(int step) {
  step_ = step;
  last_started_ = step;
  shown_ = -1;
  reached_ = 0;
  pace_.StartStep();
  Show(step, 0);
}

void ScanProgress::StepPercent(int label, int percent) {
  Show(label, percent);
}

// Only the open step can restart. Clearing shown_ lets a percentage appear again even if it equals
// the last one shown before the restart.
void ScanProgress::StepRestarted(int label) {
  if (label == step_) {
    shown_ = -1;
    reached_ = 0;
    pace_.StartPart();
  }
}

void ScanProgress::StepRowClosed(int step) {
  Close(step, 100);
}

// The bar is erased first, or the notice would be written onto the end of its row. The printed
// text is made printable, while noticed_ gets the line as it came.
void ScanProgress::Notice(std::string_view line) {
  if (terminal_ && step_ >= 1) {
    err_ << "\r\x1b[K";
  }
  err_ << "kelvara-cli: " << recovery::PrintableText(line) << "\n";
  noticed_.emplace_back(line);
  shown_ = -1;  // the bar is drawn again
}

void ScanProgress::ScanFinished(engine::ScanOutcome outcome) {
  // A step the scan did not close (stopped, skipped, or step 3 cut short)
  // ends at the percentage it reached.
  Close(step_, reached_);
  // Without a byte counter the callback is empty and calling it would throw, so 0 is reported.
  err_ << BytesReadText(bytes_read_ ? bytes_read_() : 0, pace_.TotalTime()) << "\n";
  // A stop before anything was found is told by the caller.
  if (stopped_ && outcome == engine::ScanOutcome::Results) {
    err_ << "Stopped: what was found so far is kept.\n";
  }
}

void ScanProgress::Show(int step, int percent) {
  if (step < 1 || step > kCarvingLabel) {
    return;
  }
  if (step != step_) {
    Close(step_, reached_);
    step_ = step;
    shown_ = -1;
    pace_.StartStep();
  }
  // Stored before the check below can return, so that closing the row reports the true figure: if
  // 41 comes too soon after 40 to be drawn, the closed row still says 41.
  reached_ = percent;
  // shown_ is left alone when no line is due, so the same percentage is tried again at the next
  // call.
  if (percent == shown_ || !pace_.LineDue()) {
    return;
  }
  const std::string left = pace_.TimeLeft(percent / 100.0);
  if (terminal_) {
    err_ << "\r\x1b[K" << kStepNames[static_cast<std::size_t>(step)] << "  " << Bar(percent) << ' '
         << percent << " %" << left << std::flush;
  } else {
    err_ << kStepNames[static_cast<std::size_t>(step)] << ": " << percent << " %" << left << "\n";
  }
  shown_ = percent;
}

// Writes the final row with the time the step took. Only the open step is closed, and step_
// becomes 0 afterwards, so a second call, such as the one in ScanFinished after StepRowClosed,
// writes nothing.
void ScanProgress::Close(int step, int percent) {
  if (step < 1 || step > kCarvingLabel || step != step_) {
    return;
  }
  const std::string took = " (" + DurationText(pace_.StepTime()) + ")";
  if (terminal_) {
    err_ << "\r\x1b[K" << kStepNames[static_cast<std::size_t>(step)] << "  " << Bar(percent) << ' '
         << percent << " %" << took << "\n";
  } else {
    err_ << kStepNames[static_cast<std::size_t>(step)] << ": " << percent << " %" << took << "\n";
  }
  step_ = 0;
}

void DiskSearchProgress::Percent(int percent) {
  const std::string_view kName = name_;
  if (terminal_) {
    err_ << "\r\x1b[K" << kName << "  " << Bar(percent) << ' ' << percent << " %" << std::flush;
    shown_ = percent;
    return;
  }
  // Without a terminal, a line for each tenth of the search.
  constexpr int kPercentPerLine = 10;
  // Rounds down to a multiple of ten: 43 and 47 both give 40 and share one line. shown_ holds this
  // rounded figure here, but the exact one on a terminal.
  const int tenth = percent / kPercentPerLine * kPercentPerLine;
  if (tenth != shown_) {
    shown_ = tenth;
    err_ << kName << ": " << tenth << " %\n";
  }
}

bool DiskSearchProgress::StopRequested() {
  return platform::InterruptRequested();
}

void DiskSearchProgress::DiskStarted(const std::string& path) {
  // Ends a bar still on screen, so that the message starts on a line of its own.
  Finish();
  shown_ = -1;
  err_ << "kelvara-cli: searching " << recovery::PrintableText(path) << " for old volumes\n";
}

void DiskSearchProgress::DiskSkipped(const std::string& path, const std::string& reason) {
  Finish();
  shown_ = -1;
  err_ << "kelvara-cli: " << recovery::PrintableText(path) << ": " << reason
       << "; this disk is not searched (reading a disk needs root or membership of the 'disk' "
          "group)\n";
}

void DiskSearchProgress::DiskNotSearched(const std::string& path, engine::SearchCut cut) {
  Finish();
  err_ << "kelvara-cli: " << recovery::PrintableText(path) << ": " << engine::NotSearchedText(cut)
       << "\n";
  // Kept as given, without PrintableText, which is for output only.
  not_searched_.push_back(path);
}

// The line end is written only if a bar was drawn since the last call, so calling this repeatedly
// adds no empty lines.
void DiskSearchProgress::Finish() {
  if (terminal_ && shown_ >= 0) {
    err_ << "\n";
  }
  shown_ = -1;
}

void RestoreProgress::ProcessMessages() {
  if (platform::InterruptRequested()) {
    busy_ = false;
  }
}

// Sets the totals and starts both done counts at 0. From here on FileRestored estimates the time
// from these figures and no longer from the file count.
void RestoreProgress::Planned(const recovery::RestorePlan& plan) {
  figures_ = recovery::RestoreFigures{0, plan.Files, 0, plan.Bytes, std::nullopt};
  planned_ = true;
}

void RestoreProgress::Advanced(std::int64_t files_done, std::int64_t bytes_done) {
  figures_.FilesDone = files_done;
  figures_.BytesDone = bytes_done;
}

// Counts every file reported, failed writes included. Without a terminal each file gets its own
// line, except failed writes; the running count is held back by the pace in both cases.
void RestoreProgress::FileRestored(std::string_view folder_path, std::string_view name,
                                   const recovery::CopyResult& result) {
  ++files_;
  if (!terminal_ && result.Outcome != recovery::CopyOutcome::WriteFailed) {
    err_ << recovery::PrintableText(folder_path) << "/" << recovery::EscapedName(name)
         << (result.UnreadableRuns > 0 ? "  (parts unreadable: written as zeros)" : "")
         << (result.Damage.BadCompressionUnit
                 ? "  (not restored: its record gives a compression unit NTFS does not "
                   "make)"
                 : "")
         << "\n";
  }
  if (!pace_.LineDue()) {
    return;
  }
  // The time left counts the bytes to come when the restore told its plan,
  // the files otherwise.
  std::string left;
  if (planned_) {
    left = pace_.TimeLeft(recovery::DoneShare(figures_));
  } else if (total_ > 0) {
    // With 50 of 200 files done the share is 0.25. If the total is not known either, no time is
    // given, which also avoids dividing by zero.
    left = pace_.TimeLeft(static_cast<double>(files_) / static_cast<double>(total_));
  }
  const std::string count =
      std::to_string(files_) + (total_ > 0 ? " of " + std::to_string(total_) : "") + " files";
  if (terminal_) {
    err_ << "\r\x1b[K" << count << left << std::flush;
  } else {
    err_ << "Restore: " << count << left << "\n";
  }
}

void RestoreProgress::Finish() {
  // The last count drawn may lag behind because of the pace, so the final number is written over
  // it.
  if (terminal_ && files_ > 0) {
    err_ << "\r\x1b[K" << files_ << " files\n";
  }
  err_ << BytesReadText(bytes_read_ ? bytes_read_() : 0, pace_.TotalTime()) << "\n";
}

RecordSearchProgress::RecordSearchProgress(engine::ScanSession& session, std::ostream& err,
                                           bool terminal)
    : session_(session), bar_(err, terminal, "Searching the source for the old MFT records") {
  // A Ctrl-C before the search (while the disks were searched for old
  // volumes) stops it before its first read.
  stopped_ = platform::InterruptRequested();
  // The earlier request is already stored in stopped_, so it holds whatever this call does to the
  // platform's own state.
  platform::CatchInterrupt();
  // Asked at every read of the search; the bar is drawn when its figure changes.
  session_.RecordSearchProgress = [this, shown = -1](int percent) mutable {
    // Set at the first call, so it tells that a search took place even if that same call stops it.
    searched_ = true;
    if (percent != shown) {
      shown = percent;
      bar_.Percent(percent);
    }
    // A stop is final: once stopped_ is true, every later call returns false too.
    stopped_ = stopped_ || bar_.StopRequested();
    return !stopped_;
  };
}

// The callback holds a pointer to this object, so it has to leave the session, which lives on,
// before the object is gone.
RecordSearchProgress::~RecordSearchProgress() {
  session_.RecordSearchProgress = nullptr;
  bar_.Finish();
}

}  // namespace kelvara::cli
