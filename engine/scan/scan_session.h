#pragma once
// The program's one scan session: the selected volume and its MFT image
// (engine/records/imaged_volume.h, with the flags through which Skip and Stop
// reach the scan's loops), what the probe found, and the scan's results. The
// windows share one instance; a test makes its own. Only the scan room and
// the front ends include this header.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/disk_position.h"
#include "engine/catalog/find_catalog.h"
#include "engine/catalog/folder_tree.h"
#include "engine/records/file_record_decoder.h"
#include "engine/records/folder_list.h"
#include "engine/records/imaged_volume.h"
#include "engine/records/mft_file.h"
#include "engine/today/file_state.h"
#include "platform/date_time.h"
#include "platform/drive_table.h"

namespace kelvara::engine {

// Where the geometry of the last probe came from.
enum class GeometryOrigin {
  BootSector,        // the NTFS boot sector in the volume's first sector
  BackupBootSector,  // the NTFS backup boot sector in its last sector: the first holds another
                     // file system, or no boot sector at all
  Records,           // neither survives: the cluster size and start the old MFT records agree on
};

// Whether the data area is searched for the index blocks of folders that are
// still unnamed once the surviving folders' indexes are read.
enum class IndexBlockSearch {
  Off,
  UpToBound,  // on volumes up to kAutomaticIndexSearchBytes
  AnySize,    // on every volume: the user asked for it
};

// The scan's session: the selected volume and its MFT image (ImagedVolume),
// what the last probe found of its geometry, the scan's results, and what
// the windows steer.
struct ScanSession : ImagedVolume {
  // Why the last probe refused the boot sector's geometry ("" when it did not).
  std::string GeometryRefusal;
  // What the last probe changed in the stated geometry, for the user ("" when nothing).
  std::string GeometryNote;
  GeometryOrigin Origin = GeometryOrigin::BootSector;
  // Whether the last probe could not read the volume's first sector at all,
  // and then the system's reason (platform::LastReadError; 0 when none is
  // known). A probe that falls back on a backup boot sector keeps both.
  bool BootSectorUnread = false;
  int BootSectorReadError = 0;
  // What the volume's first sector holds now when it is not NTFS ("exFAT",
  // "FAT32", ...; "" when it is NTFS or nothing known).
  std::string FileSystemNow;
  // Which cluster size the scan read the old records' clusters in and why,
  // decided once the MFT image is loaded ("" before that).
  std::string GeometryDecision;

  std::vector<std::uint8_t> ClusterBuffer;

  // Folder discovery's result, read by file discovery; lives for one scan.
  FolderList Folders;
  // Catalogue writes of file discovery in this scan.
  std::int32_t FilesFound = 0;
  // Reads of the volume in this scan that failed although they start inside
  // it (bad sectors, a source that went away or ends early).
  std::int64_t ReadFailures = 0;
  // MFT records of this scan's image that could not be read (bad sectors
  // inside them): they are zeros in the image, and nothing of them is found.
  std::int64_t MFTRecordsUnread = 0;
  // The scan's result: sections are folder paths, keys file names.
  FindCatalog Catalog;
  // The results window's folder tree, filled as file discovery meets new paths.
  FolderTree Tree;
  // Whether each found file's clusters are still its own, decided after file
  // discovery from what the volume holds today.
  FileStates States;
  // The last file read or decoded.
  TMFTFile CurrentFile;

  // The user's short date and long time formats, read once at program start.
  platform::DateTimeFormat DateTimeFormats;
  // Whether a folder exists on the live volume (green or yellow tree nodes).
  LiveFolderTest LiveFolderExists;
  // ProgramDir + "/find.ini": loaded into the catalogue at every scan start.
  std::string FindIniPath;

  // Told the share (0 to 100) of the source read while the old MFT records
  // are searched for the geometry: where no boot sector remains, that search
  // may read the whole source. Returning false stops it (the probe then
  // fails). Unset: the search runs to its end without a word.
  std::function<bool(int percent)> RecordSearchProgress;
  // Asked, while a read of the boot sector probe waits for the device, in
  // short slices (platform::WaitingSource): false gives the read up (left to
  // its thread, it fails), so that a read that hangs never holds up a
  // Ctrl-C. Unset: the probe reads the source directly.
  std::function<bool()> ProbeKeepWaiting;

  IndexBlockSearch SearchIndexBlocks = IndexBlockSearch::UpToBound;
};

// The data part of a scan's start: the catalogue is discarded and created anew
// from FindIniPath, the folder lists are emptied, the tree is cleared and
// FilesFound and ReadFailures are 0, and no file state is decided.
void ResetForScan(ScanSession& session);

// Decodes the record at byte offset of the session's MFT image into its
// CurrentFile (engine/records/file_record_decoder.h).
[[nodiscard]] inline bool DecodeFileRecord(ScanSession& session, std::int64_t offset,
                                           WorkObserver& observer, std::string_view stream = {}) {
  return DecodeFileRecord(session, offset, observer, session.CurrentFile, stream);
}

// Counts a failed read of sector in ReadFailures when the sector lies inside
// the volume; a sector the bound test refuses is no read error, nor a read
// given up on once the scan was stopped or the step skipped.
void CountReadFailure(ScanSession& session, SectorNumber sector);

// What the user is told about a scan's failed reads: a fixed English line,
// empty when every read succeeded.
[[nodiscard]] std::string ReadFailuresNotice(std::int64_t failures);

// What the user is told about MFT records that could not be read: a fixed
// English line, empty when there were none.
[[nodiscard]] std::string RecordsUnreadNotice(std::int64_t records);

}  // namespace kelvara::engine
