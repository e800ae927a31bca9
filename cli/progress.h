#pragma once
// Progress of a scan and a restore on standard error: a bar rewritten in
// place when standard error is a terminal, plain lines otherwise (one per
// tenth of a step), so logs and pipes stay readable. Ctrl-C acts as Stop.

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lost_volume_search.h"
#include "engine/scan_pipeline.h"
#include "engine/scan_session.h"
#include "recovery/restore_commands.h"

namespace kelvara::cli {

class ScanProgress : public engine::ScanFrontEnd {
 public:
  ScanProgress(engine::ScanSession& session, std::ostream& err, bool terminal)
      : session_(session), err_(err), terminal_(terminal) {}

  // Ctrl-C clears ScanRunning: the scan stops and keeps what it found.
  void ProcessMessages() override;
  void StepRowStarted(int step) override;
  void StepPercent(int label, int percent) override;
  void StepRowClosed(int step) override;
  // Shown on standard error, on a line of its own.
  void Notice(std::string_view line) override;
  void ScanFinished(engine::ScanOutcome outcome) override;

  [[nodiscard]] bool Stopped() const { return stopped_; }
  // The line was shown as a notice during the scan.
  [[nodiscard]] bool Noticed(std::string_view line) const {
    return std::find(noticed_.begin(), noticed_.end(), line) != noticed_.end();
  }

 private:
  void Show(int step, int percent);
  void Close(int step);

  engine::ScanSession& session_;
  std::ostream& err_;
  bool terminal_;
  bool stopped_ = false;
  int step_ = 0;
  int shown_ = -1;
  std::vector<std::string> noticed_;
};

// Progress of a restore: one line per file restored when standard error is
// not a terminal, a running count on a terminal. Ctrl-C clears the busy flag,
// which stops the restore after the file being copied.
class RestoreProgress : public recovery::RestoreObserver {
 public:
  RestoreProgress(bool& busy, std::ostream& err, bool terminal)
      : busy_(busy), err_(err), terminal_(terminal) {}

  void ProcessMessages() override;
  void FileRestored(std::string_view folder_path, std::string_view name,
                    const recovery::CopyResult& result) override;
  void Finish();

 private:
  bool& busy_;
  std::ostream& err_;
  bool terminal_;
  long files_ = 0;
};

// Progress of the search of whole disks for old volumes, as a bar on a
// terminal and a line per tenth otherwise. Ctrl-C stops the search; the
// volumes found until then are kept.
class DiskSearchProgress : public engine::DiskSearchObserver {
 public:
  DiskSearchProgress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  void Percent(int percent) override;
  [[nodiscard]] bool StopRequested() override;
  // Ends the bar's line.
  void Finish();

 private:
  std::ostream& err_;
  bool terminal_;
  int shown_ = -1;
};

}  // namespace kelvara::cli
