#pragma once
// Step 2 of the scan: one pass over the MFT image that lists every folder
// record's number, parent number and name in session.Folders (what it takes
// of each record: engine/records/folder_record.h).

#include <string>

#include "engine/records/folder_record.h"
#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// Visits the records at 0, R, 2R, ... of the image (R the geometry's record size). Each position
// costs one message pump; after a Stop or Skip the remaining positions are stepped through without
// being examined. Accepted folder records are fixed up in the image. Reports the percent before
// each examined record (label 2, only when it changes) and ends with the log line "Folders found:
// N". Notes in session.Folders.References the parent reference of every record it examines (files
// and folders) and the image position of each folder it lists.
void FindFolders(ScanSession& session, ScanObserver& observer);

}  // namespace kelvara::engine
