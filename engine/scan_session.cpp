/*
 * Puts a session's results back to empty before a scan and counts failed reads that start inside
 * the volume.
 */
#include "engine/scan_session.h"

namespace kelvara::engine {

void ResetForScan(ScanSession& session) {
  session.Catalog = session.FindIniPath.empty() ? FindCatalog()
                                                : FindCatalog::CreateFromFile(session.FindIniPath);
  session.Folders.Clear();
  session.Tree.Clear();
  session.FilesFound = 0;
  session.ReadFailures = 0;
  session.Records.Clear();
}

void CountReadFailure(ScanSession& session, std::uint64_t sector) {
  // Tested before the cast: a negative count turned unsigned would admit almost every sector.
  if (session.Geometry.SectorCount > 0 &&
      sector < static_cast<std::uint64_t>(session.Geometry.SectorCount)) {
    ++session.ReadFailures;
  }
}

}  // namespace kelvara::engine
