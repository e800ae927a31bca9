#pragma once
// Progress of a scan and a restore on standard error: a bar rewritten in
// place when standard error is a terminal, plain lines otherwise, each with
// the time the step has left and no more than one a second, so logs and
// pipes stay readable; at the end the bytes read and the time taken. Ctrl-C
// acts as Stop.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lost_volumes/lost_volume_search.h"
#include "engine/scan/carving_stage.h"
#include "engine/scan/scan_pipeline.h"
#include "engine/scan/scan_session.h"
#include "engine/scan/step_pace.h"
#include "recovery/restore_commands.h"
#include "recovery/restore_progress.h"

namespace kelvara::cli {

using engine::carving::kCarvingLabel;

using engine::DurationText;
using engine::ProgressClock;
using engine::ProgressPace;
// The bytes read from the volume so far.
using BytesReadCount = std::function<std::uint64_t()>;

// "Read 1048576 bytes (1.0 MiB) in 12 s."
[[nodiscard]] std::string BytesReadText(std::uint64_t bytes,
                                        std::chrono::steady_clock::duration time);

class ScanProgress : public engine::ScanFrontEnd {
 public:
  ScanProgress(engine::ScanSession& session, std::ostream& err, bool terminal,
               BytesReadCount bytes_read, ProgressClock clock = std::chrono::steady_clock::now)
      : session_(session),
        err_(err),
        terminal_(terminal),
        bytes_read_(std::move(bytes_read)),
        pace_(std::move(clock)) {}

  // Ctrl-C clears ScanRunning: the scan stops and keeps what it found.
  void ProcessMessages() override;
  // Ctrl-C reaches a scan whose read hangs: it needs no message pump.
  bool StopArrived() override {
    ProcessMessages();
    return stopped_;
  }
  void StepRowStarted(int step) override;
  void StepPercent(int label, int percent) override;
  void StepRestarted(int label) override;
  void StepRowClosed(int step) override;
  // Shown on standard error, on a line of its own.
  void Notice(std::string_view line) override;
  void ScanFinished(engine::ScanOutcome outcome) override;

  [[nodiscard]] bool Stopped() const { return stopped_; }
  // The step that started last (0 before step 1).
  [[nodiscard]] int LastStepStarted() const { return last_started_; }
  // The line was shown as a notice during the scan.
  [[nodiscard]] bool Noticed(std::string_view line) const {
    return std::find(noticed_.begin(), noticed_.end(), line) != noticed_.end();
  }

 private:
  void Show(int step, int percent);
  // Ends the line of step at percent.
  void Close(int step, int percent);

  engine::ScanSession& session_;
  std::ostream& err_;
  bool terminal_;
  BytesReadCount bytes_read_;
  ProgressPace pace_;
  bool stopped_ = false;
  int step_ = 0;
  int last_started_ = 0;
  int shown_ = -1;
  int reached_ = 0;  // the running step's last percentage, shown or not
  std::vector<std::string> noticed_;
};

// Progress of a restore of files files: one line per file restored when
// standard error is not a terminal, a running count on a terminal; both with
// the time left, once a second at most: by the bytes still to come once the
// restore has told its plan, by the files otherwise. Ctrl-C clears the busy
// flag, which ends the copies under way and removes the files they were
// writing.
class RestoreProgress : public recovery::RestoreObserver {
 public:
  RestoreProgress(bool& busy, std::ostream& err, bool terminal, long files,
                  BytesReadCount bytes_read, ProgressClock clock = std::chrono::steady_clock::now)
      : busy_(busy),
        err_(err),
        terminal_(terminal),
        total_(files),
        bytes_read_(std::move(bytes_read)),
        pace_(std::move(clock)) {
    pace_.StartStep();
  }

  void ProcessMessages() override;
  void Planned(const recovery::RestorePlan& plan) override;
  void Advanced(std::int64_t files_done, std::int64_t bytes_done) override;
  void FileRestored(std::string_view folder_path, std::string_view name,
                    const recovery::CopyResult& result) override;
  void Finish();

 private:
  bool& busy_;
  std::ostream& err_;
  bool terminal_;
  long total_;
  BytesReadCount bytes_read_;
  ProgressPace pace_;
  long files_ = 0;
  // The restore's plan and where it is, once told.
  recovery::RestoreFigures figures_;
  bool planned_ = false;
};

// Progress of the search of whole disks for old volumes, as a bar on a
// terminal and a line per tenth otherwise. Ctrl-C stops the search; the
// volumes found until then are kept.
class DiskSearchProgress : public engine::DiskSearchObserver {
 public:
  DiskSearchProgress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  // The same bar for another search of the disk, under its own name.
  DiskSearchProgress(std::ostream& err, bool terminal, std::string name)
      : err_(err), terminal_(terminal), name_(std::move(name)) {}

  void Percent(int percent) override;
  [[nodiscard]] bool StopRequested() override;
  void DiskStarted(const std::string& path) override;
  void DiskSkipped(const std::string& path, const std::string& reason) override;
  void DiskNotSearched(const std::string& path, engine::SearchCut cut) override;
  // Ends the bar's line.
  void Finish();
  // The disks told to DiskNotSearched, in that order.
  [[nodiscard]] const std::vector<std::string>& NotSearched() const { return not_searched_; }

 private:
  std::ostream& err_;
  bool terminal_;
  std::string name_ = "Searching the disks for old volumes";
  int shown_ = -1;
  std::vector<std::string> not_searched_;
};

// While the probe searches the source's old MFT records for the geometry
// (no boot sector remains), a bar on err like the disk search's; Ctrl-C stops
// the search. The bar's line ends with the object.
class RecordSearchProgress {
 public:
  RecordSearchProgress(engine::ScanSession& session, std::ostream& err, bool terminal);
  ~RecordSearchProgress();
  RecordSearchProgress(const RecordSearchProgress&) = delete;
  RecordSearchProgress& operator=(const RecordSearchProgress&) = delete;

  // Ctrl-C stopped the search, or came before it.
  [[nodiscard]] bool Stopped() const { return stopped_; }
  // The probe searched the old MFT records (no boot sector told the geometry).
  [[nodiscard]] bool Searched() const { return searched_; }

 private:
  engine::ScanSession& session_;
  DiskSearchProgress bar_;
  bool stopped_ = false;
  bool searched_ = false;
};

}  // namespace kelvara::cli
