#include "cli/progress.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/terminal.h"
#include "recovery/catalog_export.h"

namespace kelvara::cli {
namespace {

constexpr std::array<std::string_view, 4> kStepNames = {"", "1. Scan drive", "2. Find folders",
                                                        "3. Find files"};
constexpr int kBarWidth = 30;
// Plain lines are written at every tenth of a step.
constexpr int kLineEvery = 10;

// "[####------]": written into one string of its final length (GCC 12 at -O3
// warns falsely about overlapping copies in "[" + std::string(...)).
std::string Bar(int percent) {
  const auto filled = static_cast<std::size_t>(std::clamp(percent, 0, 100) * kBarWidth / 100);
  std::string bar(static_cast<std::size_t>(kBarWidth) + 2, '-');
  bar.front() = '[';
  bar.replace(1, filled, filled, '#');
  bar.back() = ']';
  return bar;
}

}  // namespace

void ScanProgress::ProcessMessages() {
  if (platform::InterruptRequested() && session_.ScanRunning) {
    session_.ScanRunning = false;
    stopped_ = true;
  }
}

void ScanProgress::StepRowStarted(int step) {
  step_ = step;
  shown_ = -1;
  Show(step, 0);
}

void ScanProgress::StepPercent(int label, int percent) {
  Show(label, percent);
}

void ScanProgress::StepRowClosed(int step) {
  Close(step);
}

void ScanProgress::Notice(std::string_view line) {
  if (terminal_ && step_ >= 1) {
    err_ << "\r\x1b[K";
  }
  err_ << "kelvara-cli: " << recovery::PrintableText(line) << "\n";
  noticed_.emplace_back(line);
  shown_ = -1;  // the bar is drawn again
}

void ScanProgress::ScanFinished(engine::ScanOutcome outcome) {
  Close(step_);
  // A stop before anything was found is told by the caller.
  if (stopped_ && outcome == engine::ScanOutcome::Results) {
    err_ << "Stopped: what was found so far is kept.\n";
  }
}

void ScanProgress::Show(int step, int percent) {
  if (step < 1 || step > 3) {
    return;
  }
  if (step != step_) {
    Close(step_);
    step_ = step;
    shown_ = -1;
  }
  if (terminal_) {
    if (percent == shown_) {
      return;
    }
    err_ << "\r\x1b[K" << kStepNames[static_cast<std::size_t>(step)] << "  " << Bar(percent) << ' '
         << percent << " %" << std::flush;
  } else {
    const int tenth = percent / kLineEvery * kLineEvery;
    if (tenth == shown_) {
      return;
    }
    percent = tenth;
    err_ << kStepNames[static_cast<std::size_t>(step)] << ": " << percent << " %\n";
  }
  shown_ = percent;
}

void ScanProgress::Close(int step) {
  if (step < 1 || step > 3 || step != step_) {
    return;
  }
  if (terminal_) {
    err_ << "\r\x1b[K" << kStepNames[static_cast<std::size_t>(step)] << "  " << Bar(100)
         << " 100 %\n";
  } else if (shown_ != 100) {
    err_ << kStepNames[static_cast<std::size_t>(step)] << ": 100 %\n";
  }
  step_ = 0;
}

void DiskSearchProgress::Percent(int percent) {
  constexpr std::string_view kName = "Searching the disks for old volumes";
  if (terminal_) {
    err_ << "\r\x1b[K" << kName << "  " << Bar(percent) << ' ' << percent << " %" << std::flush;
    shown_ = percent;
    return;
  }
  const int tenth = percent / kLineEvery * kLineEvery;
  if (tenth != shown_) {
    shown_ = tenth;
    err_ << kName << ": " << tenth << " %\n";
  }
}

bool DiskSearchProgress::StopRequested() {
  return platform::InterruptRequested();
}

void DiskSearchProgress::Finish() {
  if (terminal_ && shown_ >= 0) {
    err_ << "\n";
  }
}

void RestoreProgress::ProcessMessages() {
  if (platform::InterruptRequested()) {
    busy_ = false;
  }
}

void RestoreProgress::FileRestored(std::string_view folder_path, std::string_view name,
                                   const recovery::CopyResult& result) {
  ++files_;
  if (terminal_) {
    err_ << "\r\x1b[K" << files_ << " files" << std::flush;
  } else if (result.Outcome != recovery::CopyOutcome::WriteFailed) {
    err_ << recovery::PrintableText(folder_path) << "/" << recovery::EscapedName(name)
         << (result.UnreadableRuns > 0 ? "  (parts unreadable: written as zeros)" : "") << "\n";
  }
}

void RestoreProgress::Finish() {
  if (terminal_ && files_ > 0) {
    err_ << "\n";
  }
}

}  // namespace kelvara::cli
