#include "engine/scan/scan_session.h"

#include "engine/catalog/find_ini.h"

namespace kelvara::engine {

void ResetForScan(ScanSession& session) {
  session.Catalog =
      session.FindIniPath.empty() ? FindCatalog() : ReadFindIniFile(session.FindIniPath);
  session.Folders.Clear();
  session.Tree.Clear();
  session.FilesFound = 0;
  session.ReadFailures = 0;
  session.MFTRecordsUnread = 0;
  session.Records.Clear();
  session.States.Reset(session.Geometry.BytesPerRecord);
}

void CountReadFailure(ScanSession& session, SectorNumber sector) {
  // A read given up on because the user stopped the scan or skipped the
  // step (a slow read left to its thread) says nothing of the volume.
  if (!session.ScanRunning || session.SkipRequested) {
    return;
  }
  if (sector.Value() >= 0 && sector.Value() < session.Geometry.SectorCount) {
    ++session.ReadFailures;
  }
}

std::string ReadFailuresNotice(std::int64_t failures) {
  if (failures <= 0) {
    return {};
  }
  return std::to_string(failures) +
         (failures == 1 ? " read of the volume failed" : " reads of the volume failed") +
         " (bad sectors, or the source ends early or went away); what lies there was not "
         "searched";
}

std::string RecordsUnreadNotice(std::int64_t records) {
  if (records <= 0) {
    return {};
  }
  return std::to_string(records) +
         (records == 1 ? " MFT record could not be read" : " MFT records could not be read") +
         " (bad sectors): the files they held cannot be found; every other record of their "
         "clusters was read";
}

}  // namespace kelvara::engine
