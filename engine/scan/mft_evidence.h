#pragma once
// Step 1 where the MFT lies first. The clusters from the MFT cluster on are
// read in long sequential reads while records continue, and the records met
// are asked which record numbers they refer to: the parents their names give,
// the records their attribute lists and base references name, the children
// their indexes (the root in the record, the blocks in the data area) list.
// When every number referred to is a record of that run, and the run holds
// records past the ones today's MFT describes, the run is the old MFT and the
// rest of the volume need not be searched. Otherwise the whole volume is
// searched as before: the evidence only ever ends a search early, it never
// leaves out what the whole search would find.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// The run is read in reads of this many bytes (or of one cluster, when that
// is larger): long enough that a spinning disk reads at its sequential rate.
inline constexpr std::int64_t kEvidenceReadBytes = std::int64_t{4} << 20;
// This many record slots in a row without a record end the run: today's file
// system may have zeroed a few slots behind its own records, and a bad
// sector loses a few, but an MFT has no longer holes.
inline constexpr std::int64_t kEvidenceGapRecords = 64;
// The index blocks of the folders met are read up to a 64th of the volume in
// all, no less than kEvidenceIndexBytes and no more than
// kEvidenceMaxIndexBytes (the index of 10 million files fits); beyond that the
// evidence is not complete and the whole volume is searched. A hostile record
// cannot make the search read more than that and the run before the whole
// search.
inline constexpr std::int64_t kEvidenceIndexBytes = std::int64_t{4} << 20;
inline constexpr std::int64_t kEvidenceMaxIndexBytes = std::int64_t{1} << 30;
// A run of more records than this (a 16 GiB MFT) is left to the whole search:
// what the weighing keeps per record stays within a few hundred MiB.
inline constexpr std::int64_t kEvidenceMaxRecords = std::int64_t{16} << 20;

// What the records of one run say about the MFT.
struct MFTEvidence {
  std::int64_t Slots = 0;          // record slots of the run, up to its last record
  std::int64_t RecordsFound = 0;   // slots holding a record
  std::int64_t Referenced = 0;     // distinct record numbers referred to
  std::int64_t Missing = 0;        // of them, not a record of the run
  std::int64_t IndexBlocks = 0;    // index blocks read (none once the search is open)
  std::int64_t TodaysRecords = 0;  // records today's MFT (slot 0's $DATA) holds
  // Why the records do not close the search ("" when they do).
  std::string Open;
};

// Reads bytes.size() bytes of the volume from byte offset on; false when the
// read failed.
using EvidenceRead = std::function<bool(std::int64_t offset, std::span<std::uint8_t> bytes)>;

// Weighs the records of one run, fed slot by slot. Index blocks are noted
// while the records come and read (in the order of their place on the volume)
// by Finish, through read. A test feeds hand-made records.
class MFTEvidenceWeigher {
 public:
  MFTEvidenceWeigher(std::uint64_t record_bytes, std::int64_t cluster_bytes,
                     std::int64_t index_byte_budget);
  ~MFTEvidenceWeigher();
  MFTEvidenceWeigher(const MFTEvidenceWeigher&) = delete;
  MFTEvidenceWeigher& operator=(const MFTEvidenceWeigher&) = delete;

  // The record slot `slot` of the run (record_bytes bytes, as read: the
  // fix-up is applied to a copy). False when it holds no record.
  bool Add(std::int64_t slot, std::span<const std::uint8_t> record, ScanObserver& observer);
  // Reads the index blocks noted, and decides. slots: the run's slots up to
  // its last record. complete_read: every read of the run succeeded.
  [[nodiscard]] MFTEvidence Finish(std::int64_t slots, bool complete_read, const EvidenceRead& read,
                                   ScanObserver& observer);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class EvidenceOutcome {
  Closed,       // session.Extents holds the MFT: the search ends here
  Open,         // the whole volume must be searched
  Interrupted,  // Stop or Skip arrived: session.Extents holds the run read so far
};

// Reads the run from session.Geometry.MFTStart, weighs it and, when the
// evidence closes the search, puts the run into session.Extents and logs it
// as LocateMFT does, with the line that says what closed it (also kept in
// session.SearchClosedBy). When it does not, logs why and leaves
// session.Extents empty.
EvidenceOutcome LocateMFTByEvidence(ScanSession& session, ScanObserver& observer);

// Whether step 1 searches where the MFT lies first: session.Search, and for
// ByDevice whether the volume lies on a spinning disk.
[[nodiscard]] bool SearchByEvidence(const ScanSession& session);

}  // namespace kelvara::engine
