#pragma once
// The program's one scan session: the selected volume and its geometry, the
// located MFT extents, the MFT image, and the flags through which Skip and Stop
// reach the scan's loops. The windows share one instance; a test makes its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/disk_position.h"
#include "engine/file_state.h"
#include "engine/find_catalog.h"
#include "engine/folder_list.h"
#include "engine/folder_tree.h"
#include "engine/mft_file.h"
#include "engine/record_index.h"
#include "engine/volume_geometry.h"
#include "platform/date_time.h"
#include "platform/drive_table.h"

namespace kelvara::engine {

// A located run of MFT clusters.
struct MFTExtent {
  ClusterNumber StartCluster;
  std::int64_t Clusters = 0;
};

// Lets one read of the selected volume reach its source at a time, whichever
// thread makes it: the restore copies files on helper threads, while a source
// keeps one handle and one ring for all its reads. A copied session has a gate
// of its own.
//
// A scan's read that is slow waits with the window's messages pumped (see
// ScanObserver::ProcessMessagesWhileWaiting), holding the gate. Should a
// handler run by that pump read the volume again, on the same thread, it
// would wait for a gate that only its own caller can open: a deadlock. Such
// a read is refused instead (Entered() is false, the read fails at once and
// touches nothing); reads from other threads wait for the gate as always.
class ReadGate {
 public:
  // Holds the gate until it goes (when entered).
  class Entry {
   public:
    Entry() = default;
    Entry(Entry&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Entry& operator=(Entry&&) = delete;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
      if (gate_ != nullptr) {
        gate_->Leave();
      }
    }
    // False for a read made on the thread that holds the gate already.
    [[nodiscard]] bool Entered() const { return gate_ != nullptr; }

   private:
    friend class ReadGate;
    explicit Entry(const ReadGate* gate) : gate_(gate) {}
    const ReadGate* gate_ = nullptr;
  };

  ReadGate() = default;
  ReadGate(const ReadGate& /*other*/) {}
  ReadGate& operator=(const ReadGate& /*other*/) { return *this; }
  ~ReadGate() = default;

  [[nodiscard]] Entry Enter() const {
    // Only this thread ever stores its own id here, and clears it before it
    // lets the gate go: the id read equals this thread's only while this
    // thread holds the gate.
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      return Entry();
    }
    mutex_.lock();
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return Entry(this);
  }

 private:
  void Leave() const {
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

  mutable std::mutex mutex_;
  mutable std::atomic<std::thread::id> holder_{};
};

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

struct ScanSession {
  // Where volumes are looked up by letter; not owned.
  const platform::DriveTable* Drives = nullptr;
  // Every read of the selected volume passes it (engine/volume_reader.h).
  ReadGate Reads;

  std::string SelectedDrive;  // "C:"
  VolumeGeometry Geometry;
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
  std::vector<MFTExtent> Extents;
  std::vector<std::uint8_t> MFTImage;  // MFTImageSize bytes of records plus spare zero bytes
  std::int64_t MFTImageSize = 0;
  // The most bytes the MFT image may take; 0: a share of the memory the
  // machine has available when the scan loads it.
  std::int64_t MFTImageLimit = 0;
  // Record numbers to image positions, built when a file's attribute list is
  // first followed.
  RecordIndex Records;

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

  bool ScanRunning = false;
  bool SkipRequested = false;
  int CurrentStep = 0;
  int IndicatorFrame = 0;
};

// The data part of a scan's start: the catalogue is discarded and created anew
// from FindIniPath, the folder lists are emptied, the tree is cleared and
// FilesFound and ReadFailures are 0, and no file state is decided.
void ResetForScan(ScanSession& session);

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
