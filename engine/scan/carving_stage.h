#pragma once
// The carving stage, run after the scan where the user asks for it: the
// clusters of every file the scan recovered by its record are claimed, and
// the rest of the volume is carved (engine/carving/carver.h).

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/carving/carver.h"
#include "engine/carving/claimed_clusters.h"
#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine::carving {

// The clusters the runs of the catalogue's files take, from their records
// in the session's MFT image (holes take none).
[[nodiscard]] ClaimedClusters ClaimedByCatalogue(ScanSession& session, ScanObserver& observer);

struct CarvingResult {
  std::vector<CarvedFile> Files;
  bool Stopped = false;           // Stop came first: Files holds what was carved before it
  std::int64_t FreeBytes = 0;     // bytes of the clusters no file claims
  std::int64_t ClaimedCount = 0;  // clusters the recovered files claim
};

// Carves the selected volume's free clusters. The observer processes
// messages after each read and is told the share read as percent of label;
// Stop (session.ScanRunning cleared) ends the carving there. Runs while the
// session's scan has ended too: the caller sets ScanRunning for it.
[[nodiscard]] CarvingResult RunCarving(ScanSession& session, ScanObserver& observer, int label);

// The label of the carving's percentage (ScanObserver::StepPercent), after
// the three steps of a scan.
inline constexpr int kCarvingLabel = 4;

// The folder carved files stand in below the drive's root.
inline constexpr std::string_view kCarvedFolder = "Carved files";

// Puts carved files in the catalogue and the folder tree: in folders
// "<drive>\Carved files\<kind>\" ("Pictures", "Documents", ...), named by
// kind and offset (f0123456.jpg), each with its run in session.States
// (state Carved) so that a restore copies it as any file.
void AddCarvedFiles(ScanSession& session, const std::vector<CarvedFile>& files,
                    ScanObserver& observer);

// RunCarving, then AddCarvedFiles with what it carved (also after a Stop);
// the session's ScanRunning is set while it runs and clear after it. A fixed
// English line of what was done goes to the observer's Notice.
CarvingResult CarveIntoCatalogue(ScanSession& session, ScanObserver& observer, int label);

}  // namespace kelvara::engine::carving
