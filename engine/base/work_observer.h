#pragma once
// What long work below the scan is given by its caller: a pump for pending
// events, called once per unit of work (a record, a run-list header, a chunk
// of a bitmap), through which Stop and Skip get in. The scan's observer
// (engine/scan/scan_observer.h) is one; the readers of records, volumes and
// allocations know no more of it than this and report nothing: what they
// find is in the values they return.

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
};

}  // namespace kelvara::engine
