#pragma once
// What long work below the scan is given by its caller: a pump for pending
// events, called once per unit of work (a record, a run-list header, a chunk
// of a bitmap), and a log. The scan's observer (engine/scan/scan_observer.h)
// is one; the readers of records, volumes and allocations know no more of it
// than this, and report nothing of a scan's progress.

#include <string_view>

namespace kelvara::engine {

class WorkObserver {
 public:
  WorkObserver() = default;
  WorkObserver(const WorkObserver&) = default;
  WorkObserver& operator=(const WorkObserver&) = default;
  WorkObserver(WorkObserver&&) = default;
  WorkObserver& operator=(WorkObserver&&) = default;
  virtual ~WorkObserver() = default;

  // Lets the caller handle pending events (repaint, Skip, Stop). Called once
  // per unit of work, the scan's flags tested right after; an implementation
  // should return at once when nothing is pending.
  virtual void ProcessMessages() {}

  // A fixed English line for the hidden log (InfoList).
  virtual void Log(std::string_view line) { (void)line; }

  // A fixed English line the user must see: what the work left out or had to
  // change (an MFT image cut to the memory at hand, a volume cut to what its
  // source holds). It goes to the log unless the caller shows it otherwise.
  virtual void Notice(std::string_view line) { Log(line); }
};

}  // namespace kelvara::engine
