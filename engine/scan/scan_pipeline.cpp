#include "engine/scan/scan_pipeline.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "engine/records/mft_record.h"
#include "engine/records/record_copies.h"
#include "engine/scan/boot_sector.h"
#include "engine/scan/cluster_size_check.h"
#include "engine/scan/file_conditions.h"
#include "engine/scan/file_discovery.h"
#include "engine/scan/folder_discovery.h"
#include "engine/scan/folder_index_names.h"
#include "engine/scan/mft_evidence.h"
#include "engine/scan/mft_image_loader.h"
#include "engine/scan/mft_locator.h"
#include "engine/scan/step_progress.h"
#include "engine/volume/volume_reader.h"
#include "platform/drive_discovery.h"
#include "platform/waiting_source.h"

namespace kelvara::engine {
namespace {

// A results tree of fewer nodes than this holds no folder: the drive's node
// alone, or nothing.
constexpr std::size_t kTreeNodesForResults = 2;

// Lets the last clicks of a stage through. False when the scan was stopped;
// otherwise a Skip of the stage just ended is forgotten (and noted in skipped).
[[nodiscard]] bool StageEnded(ScanSession& session, ScanFrontEnd& front_end, bool& skipped) {
  front_end.ProcessMessages();
  if (!session.ScanRunning) {
    return false;
  }
  skipped |= session.SkipRequested;
  session.SkipRequested = false;
  return true;
}

// Steps 1 to 3; returns when they are done or the scan ends early. skipped
// tells whether the user skipped a step; refused, whether the old records
// agree with no cluster size (nothing may then be listed).
void RunSteps(ScanSession& session, ScanFrontEnd& front_end, LocateMode mode, bool& skipped,
              bool& refused) {
  front_end.PhaseChanged(ScanPhase::Locating);
  // Where the records at the MFT cluster account for every record they refer
  // to, the rest of the volume is not searched; where they do not, it is.
  const EvidenceOutcome evidence = mode == LocateMode::Sampled && SearchByEvidence(session)
                                       ? LocateMFTByEvidence(session, front_end)
                                       : EvidenceOutcome::Open;
  if (evidence == EvidenceOutcome::Open) {
    LocateMFT(session, front_end, mode);
  }
  if (!StageEnded(session, front_end, skipped) || session.Extents.empty()) {
    return;
  }
  front_end.StepRowClosed(1);
  front_end.StepRowStarted(2);

  if (ComputeMFTImageSize(session, front_end) == 0) {
    return;
  }
  front_end.PhaseChanged(ScanPhase::Loading);
  if (!LoadMFTImage(session, front_end) || !StageEnded(session, front_end, skipped)) {
    return;
  }
  // The MFT's mirror, or any other copy of records found already, lists each
  // file once.
  if (const std::int64_t copies = LeaveOutRecordCopies(session.MFTImage, session.MFTImageSize,
                                                       RecordBytes(session.Geometry));
      copies > 0) {
    front_end.Log("Records found twice (the MFT's mirror or another copy of them): " +
                  std::to_string(copies) + ", each kept once");
  }
  // The old records' cluster numbers are read in the size they agree on,
  // which a format may have changed; with none, nothing is listed.
  if (!CheckClusterSize(session, front_end)) {
    refused = true;
    return;
  }

  front_end.Log("");
  front_end.Log("Find folders...");
  front_end.PhaseChanged(ScanPhase::FindFolders);
  FindFolders(session, front_end);
  // Folders whose records are gone are named from their parents' indexes
  // (read only when some are missing).
  if (session.ScanRunning && !session.SkipRequested) {
    NameFoldersFromIndexEntries(session, front_end);
  }
  if (!StageEnded(session, front_end, skipped)) {
    return;
  }
  front_end.StepRowClosed(2);
  front_end.StepRowStarted(3);

  front_end.Log("");
  front_end.Log("Find deleted files...");
  front_end.PhaseChanged(ScanPhase::FindFiles);
  FindFiles(session, front_end);
  // The loop's last percentage is that of the last record's start (98 % on
  // a small image): a step 3 that ran to its end is closed at 100 % like
  // the others; a stopped or skipped one keeps what it reached.
  bool step3_skipped = false;
  const bool went_on = StageEnded(session, front_end, step3_skipped);
  skipped |= step3_skipped;
  if (!went_on) {
    session.States.UnknownReason = kStatesNotDecided;
    return;
  }
  // Which files' clusters the file system in use today has allocated.
  front_end.Log("");
  front_end.Log("Check the files' clusters against today's allocation...");
  DecideFileStates(session, front_end);
  step3_skipped |= session.SkipRequested;
  skipped |= step3_skipped;
  if (session.ScanRunning && !step3_skipped) {
    front_end.StepRowClosed(3);
  }
}

// For as long as the object lives, the selected volume is read through a
// source whose reads wait in short slices, asking keep_waiting between them:
// a read that is slow or hangs then never holds up a Stop or a Skip. It is
// given up on (left to its thread) and fails, and while it hangs a stopped
// scan reads the volume no more. Every other drive keeps its own source.
class WaitingReads {
 public:
  WaitingReads(ScanSession& session, platform::WaitingSource::KeepWaiting keep_waiting)
      : session_(session), original_(session.Drives) {
    if (original_ == nullptr || original_->Find(session.SelectedDrive) == nullptr) {
      return;
    }
    // Every drive keeps its letter: they are handed out in the same order.
    for (const platform::DriveEntry& entry : original_->Entries()) {
      (void)waiting_.Add(entry.Drive == session.SelectedDrive
                             ? std::make_shared<platform::WaitingSource>(entry.Source, keep_waiting)
                             : entry.Source,
                         entry.Note);
    }
    session.Drives = &waiting_;
  }
  WaitingReads(const WaitingReads&) = delete;
  WaitingReads& operator=(const WaitingReads&) = delete;
  ~WaitingReads() { session_.Drives = original_; }

 private:
  ScanSession& session_;
  const platform::DriveTable* original_;
  platform::DriveTable waiting_;
};

// The scan's reads wait with the window's message pump (while the scan goes
// on), the Ctrl-C test and the Stop and Skip test between their slices.
platform::WaitingSource::KeepWaiting ScanKeepWaiting(ScanSession& session,
                                                     ScanFrontEnd& front_end) {
  return [&session, &front_end, thread = std::this_thread::get_id()] {
    // Asked on the scan's own thread only. Messages are pumped only while
    // the scan goes on: once Stop or Skip has been given, the wait ends
    // without them, so no handler runs that takes the scan for ended while
    // it is still under way.
    if (std::this_thread::get_id() == thread) {
      if (session.ScanRunning && !session.SkipRequested) {
        front_end.ProcessMessagesWhileWaiting();
      }
      if (front_end.StopArrived()) {
        session.ScanRunning = false;
      }
    }
    return session.ScanRunning && !session.SkipRequested;
  };
}

}  // namespace

StartCheck CheckScanStart(ScanSession& session, std::string_view drive, std::string* not_ntfs) {
  if (session.ScanRunning) {
    return StartCheck::AlreadyRunning;
  }
  if (drive.empty() || session.Drives == nullptr || !platform::RootExists(*session.Drives, drive)) {
    return StartCheck::DriveNotFound;
  }
  session.SelectedDrive = std::string(drive);
  bool probed = false;
  if (session.ProbeKeepWaiting) {
    const WaitingReads waiting(session, session.ProbeKeepWaiting);
    probed = ProbeBootSector(session);
  } else {
    probed = ProbeBootSector(session);
  }
  if (probed) {
    return StartCheck::Ready;
  }
  if (not_ntfs != nullptr) {
    *not_ntfs = session.GeometryRefusal;
  }
  return StartCheck::BootSectorDenied;
}

ScanOutcome RunScan(ScanSession& session, ScanFrontEnd& front_end) {
  session.ClusterBuffer.assign(
      static_cast<std::size_t>(std::max<std::int64_t>(session.Geometry.BytesPerCluster, 0)), 0);
  ResetForScan(session);

  if (!session.GeometryNote.empty()) {
    front_end.Notice(session.GeometryNote);
  }
  const WaitingReads waiting(session, ScanKeepWaiting(session, front_end));
  // One open handle serves every read of the scan.
  const platform::HeldReads held = HoldSelectedVolume(session);
  front_end.StepRowStarted(1);
  session.ScanRunning = true;
  session.SkipRequested = false;

  bool skipped = false;
  bool refused = false;
  // The geometry the steps search the volume in; the cluster size check may
  // change the cluster size the records are read in.
  const VolumeGeometry searched = session.Geometry;
  RunSteps(session, front_end, LocateMode::Sampled, skipped, refused);
  if (session.ScanRunning && !skipped && !refused &&
      session.Tree.NodeCount() < kTreeNodesForResults) {
    // Nothing found by sampling: a small old MFT may lie between two samples
    // or before the new file system's MFT. Step 1 runs once more, probing
    // every cluster; a scan that found files never gets here.
    front_end.Log("");
    front_end.Log("Nothing found: probing every cluster from cluster 0...");
    ResetForScan(session);
    session.Geometry = searched;
    session.SkipRequested = false;
    front_end.StepRowStarted(1);
    RunSteps(session, front_end, LocateMode::EveryCluster, skipped, refused);
  }
  if (session.ScanRunning && !skipped && !refused &&
      session.Origin == GeometryOrigin::BackupBootSector && !session.BootSectorUnread &&
      session.Tree.NodeCount() < kTreeNodesForResults) {
    // The backup boot sector was found, but no file of the old volume: the
    // new file system overwrote its MFT. (Not when it stands in for a first
    // sector that cannot be read: nothing says the volume was formatted over.)
    front_end.Notice("No file record of the old NTFS volume remains: its MFT, at cluster " +
                     std::to_string(searched.MFTStart.Value()) + ", was overwritten by " +
                     (session.FileSystemNow.empty() ? std::string("what the volume holds now")
                                                    : "the new " + session.FileSystemNow) +
                     ". Its files cannot be recovered");
  }

  if (session.ScanRunning) {
    front_end.LastStage();
  }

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
