#pragma once
// What the scan tells its caller. The GUI, kelvara-cli and the tests each
// implement this; the engine never knows which one is driving it.

#include <cstdint>
#include <string_view>

#include "engine/base/work_observer.h"

namespace kelvara::engine {

// The visible phases of a scan, in the order the pipeline passes them.
enum class ScanPhase {
  Scanning,     // the checks passed; the window enters its scanning state
  Locating,     // step 1: sampling clusters for MFT records
  Loading,      // step 1: reading the located extents into the image
  FindFolders,  // step 2
  FindFiles,    // step 3
  Idle,         // the end sequence restored the idle look
};

// Besides the pump of WorkObserver:
class ScanObserver : public WorkObserver {
 public:
  // A fixed English line for the hidden log (InfoList).
  virtual void Log(std::string_view line) { (void)line; }

  // A fixed English line the user must see: what the scan left out or had to
  // change (an MFT image cut to the memory at hand, a volume cut to what its
  // source holds). It goes to the log unless the caller shows it otherwise.
  virtual void Notice(std::string_view line) { Log(line); }

  // Called while a read of the volume is slow, between the short slices of
  // its wait, on the scan's thread and only while the scan runs and the
  // step is not skipped: a window pumps its messages here, so that its Stop
  // and Skip buttons reach a read that hangs. The read holds the volume's
  // gate meanwhile: a handler run here must not read the volume (a read of
  // it from inside the wait is refused, see ReadGate), and none needs to,
  // since every handler that reads it refuses while a scan runs.
  virtual void ProcessMessagesWhileWaiting() {}

  // Asked while a read of the volume is slow, between the short slices of
  // its wait: true when the user asked to stop by a way that needs no pump
  // (Ctrl-C's signal). The read is then given up on. By default nothing
  // arrives that way.
  virtual bool StopArrived() { return false; }

  // A step's percent label changed: label 1, 2 or 3 (Label1b, Label2b, Label3b).
  virtual void StepPercent(int label, int percent) {
    (void)label;
    (void)percent;
  }

  // A long part of a step begins whose percentage on that label starts again
  // from 0 (the search of the whole volume for index blocks, inside step 2):
  // the time left is measured from now on.
  virtual void StepRestarted(int label) { (void)label; }

  // The count of files found, reported at every tenth file.
  virtual void FilesFound(std::int32_t count) { (void)count; }

  // A folder path (a catalogue section) was added to the results tree.
  virtual void FolderAdded(std::string_view section) { (void)section; }

  // The pipeline entered a phase.
  virtual void PhaseChanged(ScanPhase phase) { (void)phase; }
};

}  // namespace kelvara::engine
