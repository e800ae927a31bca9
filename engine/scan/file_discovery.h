#pragma once
// Step 3 of the scan: every file record of the MFT image becomes a catalogue
// entry under the folder path rebuilt from folder discovery's list.

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// Builds file.FilePath, the catalogue section of the file, from its
// ParentNumber and FileName by climbing session.Folders:
//   - a parent not among the folders: "Folder <number>\";
//   - otherwise the folder names up to the root (record 5, which is never
//     added itself unless it is the file's own parent: ".\"), stopping where
//     a folder's parent is not found (the path rebuilt so far, under the
//     drive and "Folder <that parent>\"), where a folder's parent number
//     is 2^31 or more (that folder is kept, the walk cannot go further), or
//     where the walk would visit a folder a second time (a circle of
//     parents);
//   - then the drive in front unless the path already holds it, and the path
//     cut after its last "\" or ":".
// One message pump per step of the walk; returns false, with nothing built,
// when the scan was stopped or the step skipped during the walk.
[[nodiscard]] bool BuildFolderPath(const ScanSession& session, ScanObserver& observer,
                                   TMFTFile& file);

// Visits the records at 0, R, 2R, ... of the image (R the geometry's record
// size) until the end, a Stop
// or a Skip. For each accepted file record (fixed up in the image): name,
// creation time (a fixed fallback date when the record has none or it cannot
// be converted), size of the last $DATA, parent and folder path; a path the
// catalogue does not hold yet is added to the folder tree (and reported
// through FolderAdded); then the catalogue entry
// "offset#size#date time" is written under the path and the name. FilesFound
// is reported at every tenth file, the percent (label 3) when it changes.
void FindFiles(ScanSession& session, ScanObserver& observer);

}  // namespace kelvara::engine
