#pragma once
// The search of a whole volume for index blocks ("INDX") wherever they lie:
// where no surviving folder record points at the blocks of a folder's index
// (its parent's record was taken by a new file, or the old root was written
// over by the format), the blocks themselves often still stand untouched in
// the data area. Every sector start is tested; a block found carries no
// place to check its VCN against, so only blocks whose entries all name one
// parent (one folder's index) are passed on.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/base/allocation_ranges.h"
#include "engine/ntfs/index_block.h"
#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// Volumes up to this size are searched without being asked: a hard disk
// reads 150 to 200 MiB/s, so 64 GiB take five to seven minutes at most, and
// less where the search finds every block it wants early. Larger volumes are searched only when
// the user asks (IndexBlockSearch::AnySize).
inline constexpr std::int64_t kAutomaticIndexSearchBytes = std::int64_t{64} << 30;
// The volume is read in batches of this many bytes (one message pump and one
// Stop and Skip test each: a few tens of milliseconds on a slow disk) ...
inline constexpr std::int64_t kIndexSearchBatchBytes = std::int64_t{4} << 20;
// ... each split into reads of this size, all in flight at once.
inline constexpr std::int64_t kIndexSearchReadBytes = std::int64_t{256} << 10;

struct IndexSearchFigures {
  std::int64_t BytesSearched = 0;
  std::int64_t VolumeBytes = 0;
  std::int64_t BlocksFound = 0;    // good blocks whose entries name one parent
  std::int64_t BlocksOfToday = 0;  // of them, passed over: they lie in bytes in use today
  bool Ended = false;              // reached the volume's end or had all it wanted
};

// Receives the entries of one block found (and may take them); returns true
// once it wants nothing more, which ends the search.
using IndexBlockSink = std::function<bool(std::vector<IndexEntryName>& entries)>;

// Reads the selected volume from its first sector to its last in batches and
// tests every sector start for an index block: a signature, a size
// (IndexBlockBytesAt), a good fix-up and a node inside the block, the block
// checked against the VCN it states itself. Blocks of at least one entry, all
// of them giving the same parent reference, go to sink. Reports its share on
// step 2's percent label (after telling the observer that the label starts
// again), pumps messages once a batch and ends, keeping what sink took, when
// the scan is stopped or the step skipped. Failed reads are counted. Blocks
// lying in bytes that the file system on the volume today has allocated
// (in_use_today, when given) are passed over: they are that file system's own,
// whose entries name today's files and folders, or were written over.
IndexSearchFigures SearchIndexBlocks(ScanSession& session, ScanObserver& observer,
                                     const IndexBlockSink& sink,
                                     const AllocationRanges* in_use_today = nullptr);

}  // namespace kelvara::engine
