#include "engine/scan_pipeline.h"

#include <algorithm>
#include <string>

#include "engine/boot_sector.h"
#include "engine/file_discovery.h"
#include "engine/folder_discovery.h"
#include "engine/mft_image_loader.h"
#include "engine/mft_locator.h"
#include "platform/drive_discovery.h"

namespace kelvara::engine {
namespace {

// A results tree of fewer nodes than this holds no folder: the drive's node
// alone, or nothing.
constexpr std::size_t kTreeNodesForResults = 2;

void StartStepRow(ScanSession& session, ScanFrontEnd& front_end, int step) {
  session.CurrentStep = step;
  session.IndicatorFrame = 0;
  front_end.StepRowStarted(step);
}

// Lets the last clicks of a stage through. False when the scan was stopped;
// otherwise a Skip of the stage just ended is forgotten.
[[nodiscard]] bool StageEnded(ScanSession& session, ScanFrontEnd& front_end) {
  front_end.ProcessMessages();
  if (!session.ScanRunning) {
    return false;
  }
  session.SkipRequested = false;
  return true;
}

// Steps 1 to 3; returns when they are done or the scan ends early.
void RunSteps(ScanSession& session, ScanFrontEnd& front_end) {
  front_end.PhaseChanged(ScanPhase::Locating);
  LocateMFT(session, front_end);
  if (!StageEnded(session, front_end) || session.Extents.empty()) {
    return;
  }
  front_end.StepRowClosed(1);
  StartStepRow(session, front_end, 2);

  if (ComputeMFTImageSize(session, front_end) == 0) {
    return;
  }
  front_end.PhaseChanged(ScanPhase::Loading);
  if (!LoadMFTImage(session, front_end) || !StageEnded(session, front_end)) {
    return;
  }

  front_end.Log("");
  front_end.Log("Find folders...");
  front_end.PhaseChanged(ScanPhase::FindFolders);
  FindFolders(session, front_end);
  if (!StageEnded(session, front_end)) {
    return;
  }
  front_end.StepRowClosed(2);
  StartStepRow(session, front_end, 3);

  front_end.Log("");
  front_end.Log("Find deleted files...");
  front_end.PhaseChanged(ScanPhase::FindFiles);
  FindFiles(session, front_end);
}

}  // namespace

StartCheck CheckScanStart(ScanSession& session, std::string_view drive) {
  if (session.ScanRunning) {
    return StartCheck::AlreadyRunning;
  }
  if (drive.empty() || session.Drives == nullptr || !platform::RootExists(*session.Drives, drive)) {
    return StartCheck::DriveNotFound;
  }
  session.SelectedDrive = std::string(drive);
  return ProbeBootSector(session) ? StartCheck::Ready : StartCheck::BootSectorDenied;
}

ScanOutcome RunScan(ScanSession& session, ScanFrontEnd& front_end) {
  session.ClusterBuffer.assign(
      static_cast<std::size_t>(std::max<std::int64_t>(session.Geometry.BytesPerCluster, 0)), 0);
  ResetForScan(session);

  if (!session.GeometryNote.empty()) {
    front_end.Notice(session.GeometryNote);
  }
  StartStepRow(session, front_end, 1);
  session.ScanRunning = true;
  session.SkipRequested = false;

  RunSteps(session, front_end);

  // The end, reached after step 3 and from every early exit.
  session.ScanRunning = false;
  session.Folders = FolderList{};  // the working lists live for one scan
  front_end.PhaseChanged(ScanPhase::Idle);
  const ScanOutcome outcome = session.Tree.NodeCount() < kTreeNodesForResults
                                  ? ScanOutcome::NotFound
                                  : ScanOutcome::Results;
  front_end.ScanFinished(outcome);
  return outcome;
}

}  // namespace kelvara::engine
