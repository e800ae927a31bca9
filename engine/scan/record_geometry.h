#pragma once
// The old volume's geometry from its MFT records alone, where neither its
// boot sector nor its backup survives (both zeroed, or another file system
// over a volume whose last sector is gone too). Record 0 ($MFT) states in
// its $DATA run the cluster (LCN) the MFT begins at, and lies there: for a
// cluster size C the volume starts at its byte position less LCN x C. Each
// such (cluster size, start) pair is tried against the surviving structures
// (the folders' index blocks where their runs say, the attribute headers'
// cluster size, the files' runs inside the volume, and the copy of record 0
// where record 1 ($MFTMirr) places the mirror), and only a pair they clearly
// agree on is taken.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/scan/cluster_size_check.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// At most this many copies of record 0 are tried (the MFT's own, its
// mirror's, those of earlier formats), so a source full of old volumes
// costs a bounded number of checks.
inline constexpr std::size_t kMaxRecordZeros = 16;
// The source is searched for record 0 in reads of this many bytes.
inline constexpr std::int64_t kRecordSearchReadBytes = std::int64_t{1} << 20;

// A record numbered 0 found in the source, with what its $DATA states.
struct RecordZero {
  std::int64_t At = 0;           // byte position in the source
  std::int64_t RecordBytes = 0;  // its allocated size (1, 2 or 4 KiB)
  ClusterNumber MftLcn;          // the first cluster of its $DATA
  // The first cluster of $MFTMirr's $DATA, from record 1 right after it; -1
  // when that record is not there.
  ClusterNumber MirrorLcn{-1};
};

// One (cluster size, start) pair and how the records fare with it.
struct GeometryCandidate {
  std::int64_t BytesPerCluster = 0;
  ByteOffset StartByte;
  std::size_t Zero = 0;  // the record 0 it comes from, an index into the finds
  ClusterSizeTally Tally;
  bool MirrorAgrees = false;  // a copy of record 0 lies where record 1 puts the mirror

  // The structures agree with it: the files' runs fit, most attribute headers
  // that state a cluster size state this one, and half the index blocks
  // tested are where their runs say (or, with no index block to test, the
  // mirror is where record 1 says).
  [[nodiscard]] bool Passes() const;
};

// Record 0 as found at byte at of the source, from the record_bytes x 2 bytes
// there (records 0 and 1, fix-ups not yet applied): nothing when it is no
// in-use record numbered 0 with a non-resident $DATA from VCN 0.
[[nodiscard]] std::optional<RecordZero> ReadRecordZero(std::span<const std::uint8_t> bytes,
                                                       std::int64_t at);

// The pairs one record 0 gives: for each cluster size from 512 bytes to 2 MiB
// (and no smaller than a sector), the start its position and MFT cluster
// imply, kept when it is sector-aligned, not below 0 and inside the source.
[[nodiscard]] std::vector<GeometryCandidate> CandidatesOf(const RecordZero& zero, std::size_t index,
                                                          std::int64_t source_bytes,
                                                          std::int64_t sector_bytes);

// The candidate to read the volume with: the only one that passes, or the
// one whose index blocks are found more than twice as often as those of any
// other that passes. Nothing when none passes or none clearly leads.
[[nodiscard]] std::optional<std::size_t> ChooseCandidate(
    std::span<const GeometryCandidate> candidates);

// Searches the session's selected source (source_bytes long, read in
// sector_bytes sectors) for record 0, tries the pairs each copy gives and,
// when one is chosen, fills session.Geometry with it (StartByte set, the
// volume bounded by the source's end), sets Origin to Records and tells the
// user in GeometryNote. False, with GeometryRefusal saying why, when no copy
// of record 0 is found, no pair is clearly agreed on, or
// session.RecordSearchProgress stopped the search (it is told the share of
// the source read as that share changes).
[[nodiscard]] bool GeometryFromRecords(ScanSession& session, std::uint64_t source_bytes,
                                       std::int64_t sector_bytes);

}  // namespace kelvara::engine
