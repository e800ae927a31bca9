#include "engine/scan_session.h"

namespace kelvara::engine {

void ResetForScan(ScanSession& session) {
  session.Catalog = session.FindIniPath.empty() ? FindCatalog()
                                                : FindCatalog::CreateFromFile(session.FindIniPath);
  session.Folders.Clear();
  session.Tree.Clear();
  session.FilesFound = 0;
  session.Records.Clear();
}

}  // namespace kelvara::engine
