#pragma once
// Which cluster size the old records' cluster numbers are counted in. A
// format may leave a boot sector that no longer describes the old volume (a
// new NTFS with 64 KiB clusters over one of 4 KiB): read in the wrong size,
// every run of every old file points at the wrong bytes. The surviving
// structures tell the right size: a folder's $INDEX_ALLOCATION runs must
// land on index blocks ("INDX") that carry the VCN the run gives them, and
// the files' runs must lie inside the volume; and a non-resident attribute
// that starts at VCN 0 states both its allocated bytes and its last VCN, whose
// quotient is the cluster size it was written with.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/disk_position.h"
#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// The cluster sizes an NTFS volume can have: 512 bytes to 2 MiB.
inline constexpr std::int64_t kSmallestClusterBytes = 512;
inline constexpr std::int64_t kLargestClusterBytes = std::int64_t{2} << 20;
// At most this many records of the image are examined for evidence, spread
// evenly over it, so the check costs the same on a large MFT as on a small one.
inline constexpr std::int64_t kMaxRecordsExamined = 1024;
// At most this many index runs are read for each cluster size tried (spread
// evenly over those found), and a folder gives at most this many runs.
inline constexpr std::size_t kMaxIndexRunsTested = 64;
inline constexpr std::size_t kIndexRunsPerFolder = 2;
// A cluster size under which fewer than this share (percent) of the files'
// runs lie inside the volume does not describe the old volume.
inline constexpr std::int64_t kMinFilesInsidePercent = 99;

// One run of a folder's $INDEX_ALLOCATION: where it begins in the index
// (VCN, in clusters) and on the volume (LCN), and the folder's index block size.
struct IndexRunSample {
  std::int64_t Vcn = 0;
  ClusterNumber Lcn;
  std::int64_t BlockBytes = 0;
};

// What the image's records say about the cluster size.
struct ClusterSizeEvidence {
  std::vector<IndexRunSample> IndexRuns;
  // For each file with non-resident data: one past the last cluster its runs use.
  std::vector<std::int64_t> FileRunEnds;
  // Cluster sizes stated by attribute headers (allocated bytes / clusters),
  // with the number of attributes that state each.
  std::map<std::int64_t, std::size_t> HeaderSizes;
  // The sectors the boot sector states when the source holds fewer (an image
  // cut short): the files' runs are tested against the volume it states,
  // whose clusters past the image's end are still the volume's. 0 otherwise.
  std::int64_t StatedSectors = 0;
  [[nodiscard]] std::size_t HeaderCount() const;
};

// Walks (a spread of at most kMaxRecordsExamined of) the records of the
// volume's MFT image, applying their fix-ups, and collects the evidence; for
// a geometry of origin BootSector, also the sectors the boot sector states
// past the source (ClusterSizeEvidence::StatedSectors).
[[nodiscard]] ClusterSizeEvidence GatherClusterSizeEvidence(ImagedVolume& session,
                                                            WorkObserver& observer,
                                                            GeometryOrigin origin);
// The same of the session's MFT image and the origin of its geometry.
[[nodiscard]] ClusterSizeEvidence GatherClusterSizeEvidence(ScanSession& session,
                                                            WorkObserver& observer);

// How a cluster size fares against the evidence.
struct ClusterSizeTally {
  std::int64_t BytesPerCluster = 0;
  std::size_t IndexRunsTested = 0;
  std::size_t IndexBlocksFound = 0;  // runs that land on "INDX" with their VCN
  std::size_t Files = 0;
  std::size_t FilesInside = 0;      // files whose runs end inside the volume
  std::size_t HeadersAgreeing = 0;  // attribute headers that state this size
  std::size_t Headers = 0;          // attribute headers that state a size

  [[nodiscard]] bool FilesFit() const {
    return Files == 0 || static_cast<std::int64_t>(FilesInside) * 100 >=
                             static_cast<std::int64_t>(Files) * kMinFilesInsidePercent;
  }
};

// Reads the first sector of each tested index run's block as cluster_bytes
// places it on the session's volume, and counts the files whose runs end
// inside the volume in that size.
[[nodiscard]] ClusterSizeTally TallyClusterSize(const ImagedVolume& session,
                                                const ClusterSizeEvidence& evidence,
                                                std::int64_t cluster_bytes);

enum class ClusterSizeOutcome {
  Confirmed,      // the geometry's size; index blocks found with it
  Unconfirmed,    // the geometry's size; no index block tells either way, files fit
  Changed,        // another size, which the index blocks agree on
  NothingAgrees,  // no size fits: nothing may be read with any of them
};

struct ClusterSizeVerdict {
  ClusterSizeOutcome Outcome = ClusterSizeOutcome::Unconfirmed;
  std::int64_t BytesPerCluster = 0;  // the size to read the old records' clusters in
  ClusterSizeTally Stated;           // the geometry's own size
  ClusterSizeTally Chosen;           // the size taken (Stated unless Changed)
};

// Decides from the evidence: the geometry's own size when its index blocks
// are found for half the runs tested and the headers do not say otherwise,
// or, with no index block found in any size, when most attribute
// headers state it (or none states any size) and its files fit; otherwise
// the size from 512 bytes to 2 MiB whose index blocks are found clearly most
// often, or, with no index block found in any size, that most attribute
// headers state; otherwise nothing. The geometry's size is tested first
// and alone when it is confirmed, so a volume whose geometry is right pays
// for one batch of reads.
[[nodiscard]] ClusterSizeVerdict DecideClusterSize(const ScanSession& session,
                                                   const ClusterSizeEvidence& evidence);

// The geometry with its clusters counted in bytes_per_cluster (the sector
// size and count stay).
void SetClusterSize(VolumeGeometry& geometry, std::int64_t bytes_per_cluster);

// Said where no index block of a folder was found to check a cluster size by.
inline constexpr std::string_view kNoIndexBlocksText = "no index blocks to check";

// "3 of 4 index blocks of the folders found and 9 of 10 attribute headers":
// what agrees with the tally's cluster size, for the user; where no index
// block was found, the headers and kNoIndexBlocksText.
[[nodiscard]] std::string IndexBlocksText(const ClusterSizeTally& tally);

// The scan's check between loading the image and finding folders: gathers the
// evidence, decides, sets the session's geometry to the size decided and
// GeometryDecision to what was decided and why. Tells the user (Notice) when
// the size differs from the boot sector's or nothing agrees; logs it
// otherwise. False when nothing agrees: no file may be listed.
[[nodiscard]] bool CheckClusterSize(ScanSession& session, ScanObserver& observer);

// The same check without a scan (kelvara-cli info): the evidence comes from
// the first kMaxRecordsExamined records at the geometry's MFT cluster, read
// for the purpose and dropped again, instead of from a loaded MFT image.
// Sets the geometry and GeometryDecision as CheckClusterSize does.
[[nodiscard]] bool CheckClusterSizeAtMftStart(ScanSession& session, ScanObserver& observer);

}  // namespace kelvara::engine
