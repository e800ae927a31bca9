#pragma once
// The scan as the Start button runs it once its checks have passed: step 1
// (locate the MFT runs, then load them into the image), step 2 (find folders)
// and step 3 (find files), with the Stop and Skip flags tested after the
// message pump between the stages, and the end sequence. Qt-free: the window
// side is a ScanFrontEnd.

#include <string>
#include <string_view>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// How a scan ended, once the idle look is back.
enum class ScanOutcome {
  Results,   // the results tree holds folders: the results window opens
  NotFound,  // "Deleted files not found!"
};

// The window state changes of a scan, on top of the progress an observer
// gets. PhaseChanged(Idle) is the end sequence's return to the idle look.
class ScanFrontEnd : public ScanObserver {
 public:
  // The indicator row of step 1, 2 or 3 starts animating from its first slot.
  virtual void StepRowStarted(int step) { (void)step; }
  // The row of a step is done: its percent label shows "100 %", the
  // indicator stops and the row shows lit. Steps 1 and 2 are closed when the
  // next one starts, even after a Skip; step 3 only when it ran to its end
  // (a stopped or skipped step 3 keeps the percentage it reached).
  virtual void StepRowClosed(int step) { (void)step; }
  // After PhaseChanged(Idle): open the results window or show "not found".
  virtual void ScanFinished(ScanOutcome outcome) { (void)outcome; }
  // After step 3 and before the end sequence, while the scan runs (never
  // after a Stop): a last stage of the caller's own, such as the search of
  // the clusters no found file claims for files by their contents. What it
  // adds to the catalogue and the tree counts in the scan's outcome.
  virtual void LastStage() {}
};

// What the checks of a Start request found.
enum class StartCheck {
  Ready,
  AlreadyRunning,    // a scan runs: the request is ignored
  DriveNotFound,     // no drive to pick, or its root is gone: "Drive not found!"
  BootSectorDenied,  // "Access to boot sector denied!"
};

// The checks of a Start request for the drive picked in the volume selector
// (empty when the selector has no items). Ready sets SelectedDrive to drive and
// fills the geometry from its boot sector; no flag changes.
// For BootSectorDenied, not_ntfs (when given) names what the boot sector that
// was read states wrongly (see ProbeBootSector), or is empty when it could
// not be read. With session.ProbeKeepWaiting set, the probe reads the drive
// through a waiting read that gives up a read that waits when it says so.
[[nodiscard]] StartCheck CheckScanStart(ScanSession& session, std::string_view drive,
                                        std::string* not_ntfs = nullptr);

// Runs a scan whose checks passed (SelectedDrive set, geometry probed) and
// whose window has entered its scanning state: resets the per-scan state,
// runs the three steps and the end sequence, reports and returns the outcome.
// A Stop ends the scan at the next test between stages but never discards
// what was found; a Skip ends the current stage only. A scan that would end
// with nothing found (not stopped, no step skipped) runs the three steps once
// more with step 1 probing every cluster from cluster 0, on step 1's row.
// The extent list, the image and the catalogue stay after the scan.
ScanOutcome RunScan(ScanSession& session, ScanFrontEnd& front_end);

}  // namespace kelvara::engine
