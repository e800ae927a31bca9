#pragma once
// Folders whose own records are gone (a quick format, or new files that took
// their record numbers) named from the indexes of the folders that survive:
// each entry of a folder's index holds a child's file reference and a copy of
// its $FILE_NAME, so a child folder's name and parent stand there even when
// its record does not. The index blocks lie in the data area, which a quick
// format leaves alone.

#include <chrono>
#include <cstdint>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// An index larger than this is read only this far: 64 MiB of 4 KiB blocks
// hold the entries of several hundred thousand children.
inline constexpr std::int64_t kMaxIndexBytesPerFolder = std::int64_t{64} << 20;
// Index blocks are read from the volume in batches of this many bytes (or of
// one block or one cluster, when that is larger).
inline constexpr std::int64_t kIndexReadBatchBytes = std::int64_t{256} << 10;

struct IndexNamingResult {
  std::int32_t Missing = 0;  // folder numbers that records refer to but no folder record has
  std::int32_t Named = 0;    // of those (and of their parents), named from index entries
  std::int64_t BlocksRead = 0;
  // The search of the data area for index blocks, when it ran.
  bool Searched = false;
  bool SearchEnded = false;  // reached the volume's end or found every entry wanted
  std::int64_t BytesSearched = 0;
  std::int64_t VolumeBytes = 0;
  std::int64_t BlocksFound = 0;
  std::int64_t BlocksOfToday = 0;  // of them, in bytes today's file system has allocated
  std::chrono::steady_clock::duration SearchTime{};
};

// Runs after folder discovery (whose session.Folders and their References it
// reads). A folder number >= 16 that records give as their parent but no
// listed folder carries is missing. When some are, the $INDEX_ROOT and the
// index blocks of every listed folder record are read (blocks in batches
// through the volume reader, one message pump per batch and per folder) and a
// missing number is named from an entry whose file reference has that number
// and the sequence number every record referring to it gives; the reading
// ends once every missing number has such an entry. Where some have none
// when every listed folder's index is read, the whole volume is searched for
// index blocks (SearchIndexBlocks), as session.SearchIndexBlocks allows: on
// volumes up to kAutomaticIndexSearchBytes unless asked for every size or
// none; blocks in what today's file system has allocated are passed over
// (ReadTodayAllocation). The search logs its figures, or why it did not run. A wanted
// folder's entry whose parent is missing in turn makes that parent wanted
// too, so reading goes on until the parents' entries are found. Of the entry's
// names a long (Win32 or POSIX) one is taken over a short (DOS) one; entries
// of that reference that disagree on the long name or the parent leave the
// folder unnamed, and so do records that disagree on its sequence number.
// Each name found is appended to session.Folders with the entry's parent;
// a parent that is missing in its turn is looked for among the entries of
// folders, the sequence number the entry gives it. Names go through
// AcceptFolderName. Stops, keeping what was named, when the scan is stopped or
// the step skipped. Logs "Folders named from index entries: N of M" when any
// folder is missing.
IndexNamingResult NameFoldersFromIndexEntries(ScanSession& session, ScanObserver& observer);

}  // namespace kelvara::engine
