#include "engine/scan_session.h"

namespace kelvara::engine {

void ResetForScan(ScanSession& session) {
  session.Catalog = session.FindIniPath.empty() ? FindCatalog()
                                                : FindCatalog::CreateFromFile(session.FindIniPath);
  session.Folders.Clear();
  session.Tree.Clear();
  session.FilesFound = 0;
  session.ReadFailures = 0;
}

void CountReadFailure(ScanSession& session, std::uint32_t sector) {
  if (static_cast<std::int64_t>(sector) < static_cast<std::int64_t>(session.Geometry.SectorCount)) {
    ++session.ReadFailures;
  }
}

}  // namespace kelvara::engine
