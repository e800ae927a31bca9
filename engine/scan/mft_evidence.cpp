#include "engine/scan/mft_evidence.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/base/checked_math.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/attribute_list.h"
#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/index_block.h"
#include "engine/records/mft_record.h"
#include "engine/scan/folder_index_names.h"
#include "engine/scan/step_progress.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {
namespace {

// A folder's index of file names is called "$I30" (UTF-16LE).
constexpr std::array<std::uint8_t, 8> kFileNameIndex = {'$', 0, 'I', 0, '3', 0, '0', 0};

// One index block to read: where it lies and the VCN its header must carry.
struct BlockToRead {
  std::int64_t Offset = 0;  // byte offset on the volume
  std::int64_t Bytes = 0;
  std::uint64_t Vcn = 0;
};

[[nodiscard]] std::int64_t RecordNumberOf(std::uint64_t reference) {
  return static_cast<std::int64_t>(reference & kRecordNumberMask);
}

}  // namespace

struct MFTEvidenceWeigher::State {
  std::uint64_t RecordBytes = 0;
  std::int64_t ClusterBytes = 0;
  std::int64_t IndexBudget = 0;
  std::vector<std::uint8_t> Record;  // the slot being weighed, fixed up
  std::vector<bool> Found;           // by slot
  // Record numbers referred to; a number past 32 bits (no record stores one)
  // is kept as UINT32_MAX, which no run reaches either.
  std::vector<std::uint32_t> References;
  std::vector<BlockToRead> Blocks;
  std::int64_t IndexBytes = 0;
  std::int64_t TodaysRecords = -1;  // unknown until slot 0 says
  std::int64_t Misnumbered = 0;     // records whose stored number is not their slot's
  bool IndexUnread = false;
  bool ListOutside = false;  // an attribute list not held in its record
  std::vector<IndexEntryName> Entries;

  void Refer(std::uint64_t reference) { ReferTo(RecordNumberOf(reference)); }
  void ReferTo(std::int64_t number) {
    References.push_back(
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(number, 0, std::int64_t{UINT32_MAX})));
  }

  // Notes the blocks of a folder's $I30 allocation. Where they cannot all be
  // placed in whole blocks (another cluster size than the old volume's, a
  // damaged run list, a hole, an index past the bounds) the evidence is not
  // whole: IndexUnread.
  void NoteIndex(const RecordAttribute& allocation, std::int64_t block_bytes,
                 ScanObserver& observer) {
    const std::int64_t size = allocation.RealSize();
    const std::optional<std::int64_t> first =
        CheckedMul(static_cast<std::int64_t>(std::min<std::uint64_t>(
                       allocation.StartVcn(), static_cast<std::uint64_t>(INT64_MAX))),
                   ClusterBytes);
    if (ClusterBytes <= 0 || !IsIndexBlockSize(block_bytes) || size <= 0 ||
        size > kMaxIndexBytesPerFolder || !first || *first != 0) {
      IndexUnread = true;
      return;
    }
    std::int64_t at = 0;
    for (const DataRun& run :
         DecodeDataRuns(allocation.Bytes,
                        LoadU16(allocation.Bytes, attribute_field::kRunListOffset), observer)) {
      if (at >= size) {
        break;
      }
      const std::optional<std::int64_t> bytes = CheckedMul(run.Clusters, ClusterBytes);
      const std::optional<std::int64_t> lcn_byte =
          CheckedMul(run.StartCluster.Value(), ClusterBytes);
      if (run.Hole || !bytes || *bytes <= 0 || *bytes % block_bytes != 0 || !lcn_byte ||
          *lcn_byte < 0) {
        IndexUnread = true;
        return;
      }
      const std::int64_t taken = std::min(*bytes, size - at);
      for (std::int64_t b = 0; b < taken; b += block_bytes) {
        if (IndexBytes > IndexBudget - block_bytes) {
          IndexUnread = true;
          return;
        }
        IndexBytes += block_bytes;
        Blocks.push_back(
            {*lcn_byte + b, block_bytes,
             IndexBlockVcnAt(static_cast<std::uint64_t>(at + b), ClusterBytes, block_bytes)});
      }
      at += taken;
    }
    if (at < size) {
      IndexUnread = true;  // the run list ends before the index does
    }
  }

  void Weigh(std::int64_t slot, std::span<const std::uint8_t> record, ScanObserver& observer) {
    const bool in_use = RecordInUse(record);
    // A record that stores another slot's number was not written where the
    // run puts it: the run is not the MFT as it was. Only the reserved
    // records a format leaves unused store 0 wherever they lie.
    if (const std::optional<std::uint32_t> stored = StoredRecordNumber(record);
        !stored || (static_cast<std::int64_t>(*stored) != slot && (in_use || *stored != 0))) {
      ++Misnumbered;
    }
    if (const std::uint64_t base = LoadU64(record, record_header::kBaseRecord); base != 0) {
      Refer(base);
    }
    AttributeCursor cursor(record);
    RecordAttribute attribute;
    std::span<const std::uint8_t> root;
    RecordAttribute allocation;
    bool has_allocation = false;
    while (cursor.Next(attribute)) {
      switch (attribute.Type) {
        case attribute_type::kFileName:
          if (!attribute.NonResident && attribute.Value().size() >= 8) {
            Refer(LoadU64(attribute.Value(), 0));
          }
          break;
        case attribute_type::kAttributeList:
          if (attribute.NonResident) {
            ListOutside = ListOutside || in_use;
          } else {
            for (const AttributeListEntry& entry : ParseAttributeList(attribute.Value())) {
              ReferTo(static_cast<std::int64_t>(
                  std::min<std::uint64_t>(entry.RecordNumber, UINT32_MAX)));
            }
          }
          break;
        case attribute_type::kData:
          if (slot == 0 && attribute.Name.empty() && attribute.NonResident && RecordBytes > 0) {
            TodaysRecords = std::max<std::int64_t>(attribute.InitializedSize(), 0) /
                            static_cast<std::int64_t>(RecordBytes);
          }
          break;
        case attribute_type::kIndexRoot:
          if (!attribute.NonResident) {
            root = attribute.Value();
          }
          break;
        case attribute_type::kIndexAllocation:
          if (attribute.NonResident && attribute.NameIs(kFileNameIndex)) {
            allocation = attribute;
            has_allocation = true;
          }
          break;
        default:
          break;
      }
    }
    Entries.clear();
    if (ReadIndexRoot(root, Entries)) {
      for (const IndexEntryName& entry : Entries) {
        ReferTo(entry.Number());
      }
    }
    // A deleted folder's blocks may hold anything since; its children name it
    // as their parent all the same.
    if (has_allocation && in_use) {
      const std::int64_t stated = IndexRootBlockBytes(root);
      NoteIndex(allocation, stated != 0 ? stated : kUsualIndexBlock, observer);
    }
  }
};

MFTEvidenceWeigher::MFTEvidenceWeigher(std::uint64_t record_bytes, std::int64_t cluster_bytes,
                                       std::int64_t index_byte_budget)
    : state_(std::make_unique<State>()) {
  state_->RecordBytes = record_bytes;
  state_->ClusterBytes = cluster_bytes;
  state_->IndexBudget = index_byte_budget;
  state_->Record.resize(record_bytes);
}

MFTEvidenceWeigher::~MFTEvidenceWeigher() = default;

bool MFTEvidenceWeigher::Add(std::int64_t slot, std::span<const std::uint8_t> record,
                             ScanObserver& observer) {
  State& s = *state_;
  if (slot < 0 || record.size() != s.RecordBytes || !HasFullSignature(record)) {
    return false;
  }
  if (s.Found.size() <= static_cast<std::size_t>(slot)) {
    s.Found.resize(static_cast<std::size_t>(slot) + 1, false);
  }
  s.Found[static_cast<std::size_t>(slot)] = true;
  std::copy(record.begin(), record.end(), s.Record.begin());
  ApplyFixups(s.Record, 0, s.RecordBytes);
  s.Weigh(slot, s.Record, observer);
  return true;
}

MFTEvidence MFTEvidenceWeigher::Finish(std::int64_t slots, bool complete_read,
                                       const EvidenceRead& read, ScanObserver& observer) {
  State& s = *state_;
  MFTEvidence evidence;
  evidence.Slots = slots;
  evidence.RecordsFound = std::count(s.Found.begin(), s.Found.end(), true);
  evidence.TodaysRecords = s.TodaysRecords;

  // What leaves the search open without a read of an index block.
  if (!complete_read) {
    evidence.Open = "a read of the run failed";
  } else if (s.Misnumbered > 0) {
    evidence.Open = std::to_string(s.Misnumbered) + " records do not store their slot's number";
  } else if (s.ListOutside) {
    evidence.Open = "an attribute list lies outside its record";
  } else if (s.IndexUnread) {
    evidence.Open = "the folders' indexes could not all be placed or are too large to read";
  } else if (s.TodaysRecords < 0 || evidence.Slots <= s.TodaysRecords) {
    evidence.Open = "the run holds no record past those of today's MFT";
  }
  // The blocks in the order of their place on the volume: one sweep of the
  // head. The first that cannot be read ends the reading: the search is open.
  std::sort(s.Blocks.begin(), s.Blocks.end(),
            [](const BlockToRead& a, const BlockToRead& b) { return a.Offset < b.Offset; });
  std::vector<std::uint8_t> block;
  for (const BlockToRead& wanted : s.Blocks) {
    if (!evidence.Open.empty()) {
      break;
    }
    observer.ProcessMessages();
    block.assign(static_cast<std::size_t>(wanted.Bytes), 0);
    s.Entries.clear();
    ++evidence.IndexBlocks;
    if (!read(wanted.Offset, block) ||
        ReadIndexBlock(block, wanted.Vcn, s.Entries) != IndexBlockCheck::Good) {
      evidence.Open = "an index block of a folder (at byte " + std::to_string(wanted.Offset) +
                      ") could not be read";
      break;
    }
    for (const IndexEntryName& entry : s.Entries) {
      s.ReferTo(entry.Number());
    }
  }

  std::sort(s.References.begin(), s.References.end());
  s.References.erase(std::unique(s.References.begin(), s.References.end()), s.References.end());
  evidence.Referenced = static_cast<std::int64_t>(s.References.size());
  evidence.Missing = std::count_if(s.References.begin(), s.References.end(), [&](std::uint32_t n) {
    return n >= s.Found.size() || !s.Found[n];
  });
  if (evidence.Open.empty() && evidence.Missing > 0) {
    evidence.Open = std::to_string(evidence.Missing) + " of the " +
                    std::to_string(evidence.Referenced) + " records referenced are not in the run";
  }
  return evidence;
}

bool SearchByEvidence(const ScanSession& session) {
  switch (session.Search) {
    case MFTSearch::Evidence:
      return true;
    case MFTSearch::Full:
      return false;
    case MFTSearch::ByDevice:
      return SelectedVolumeRotational(session);
  }
  return false;
}

namespace {

// The run read from the MFT cluster: its slots up to the last record met.
struct RunRead {
  std::int64_t Slots = 0;
  bool Complete = true;  // every read succeeded
  bool Interrupted = false;
  // The slots behind the last record hold only zeros (or the volume ended):
  // the MFT's own unused space or free clusters. Where another file's bytes
  // follow, the MFT may have been full there and go on in another run.
  bool EmptyBehind = true;
  bool TooLong = false;  // more than kEvidenceMaxRecords slots
};

// Reads from the MFT cluster on, in reads of chunk bytes, feeding each slot
// to the weigher, until kEvidenceGapRecords slots in a row hold no record or
// the volume ends.
RunRead ReadRun(ScanSession& session, ScanObserver& observer, MFTEvidenceWeigher& weigher,
                std::int64_t chunk) {
  const VolumeGeometry& g = session.Geometry;
  const std::int64_t cluster_bytes = g.BytesPerCluster;
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(g));
  RunRead run;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
  StepProgress progress(1, g.ClusterCount);
  std::int64_t slot = 0;
  std::int64_t gap = 0;
  std::int64_t cluster = g.MFTStart.Value();
  const std::int64_t chunk_clusters = chunk / cluster_bytes;
  AdviseClusters(session, ClusterNumber(cluster), 2 * chunk_clusters);
  while (cluster < g.ClusterCount && gap < kEvidenceGapRecords) {
    if (slot >= kEvidenceMaxRecords) {
      run.TooLong = true;  // the rest is left to the whole search
      break;
    }
    if (!PumpAndContinue(session, observer)) {
      run.Interrupted = true;
      break;
    }
    const std::int64_t clusters = std::min(chunk_clusters, g.ClusterCount - cluster);
    const std::int64_t bytes = clusters * cluster_bytes;
    // The next stretch is fetched while this one is weighed.
    AdviseClusters(session, ClusterNumber(cluster + clusters), 2 * chunk_clusters);
    const SectorNumber sector = ClusterToSector(session, ClusterNumber(cluster));
    if (!ReadSectors(session, sector, buffer.data(), static_cast<std::int32_t>(bytes))) {
      CountReadFailure(session, sector);
      run.Complete = false;
    }
    for (std::int64_t at = 0; at + record_bytes <= bytes && gap < kEvidenceGapRecords;
         at += record_bytes, ++slot) {
      const std::span<const std::uint8_t> record(buffer.data() + at,
                                                 static_cast<std::size_t>(record_bytes));
      if (weigher.Add(slot, record, observer)) {
        run.Slots = slot + 1;
        gap = 0;
        run.EmptyBehind = true;
      } else {
        ++gap;
        run.EmptyBehind = run.EmptyBehind && std::all_of(record.begin(), record.end(),
                                                         [](std::uint8_t b) { return b == 0; });
      }
    }
    cluster += clusters;
    progress.At(cluster, observer);
  }
  return run;
}

void RecordRun(ScanSession& session, ScanObserver& observer, std::int64_t slots) {
  const VolumeGeometry& g = session.Geometry;
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(g));
  const std::int64_t clusters = (slots * record_bytes + g.BytesPerCluster - 1) / g.BytesPerCluster;
  const MFTExtent extent{g.MFTStart, clusters};
  observer.Log("MFT clusters:");
  observer.Log("Start cluster " + std::to_string(extent.StartCluster.Value()) +
               ", clusters: " + std::to_string(extent.Clusters));
  session.Extents.push_back(extent);
}

}  // namespace

EvidenceOutcome LocateMFTByEvidence(ScanSession& session, ScanObserver& observer) {
  session.Extents.clear();
  session.SearchClosedBy.clear();
  const VolumeGeometry& g = session.Geometry;
  const std::int64_t cluster_bytes = g.BytesPerCluster;
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(g));
  const std::optional<std::int64_t> volume_bytes = VolumeByteCount(g);
  if (cluster_bytes <= 0 || g.BytesPerSector <= 0 || cluster_bytes % g.BytesPerSector != 0 ||
      record_bytes % g.BytesPerSector != 0 || g.MFTStart.Value() < 0 ||
      g.MFTStart.Value() >= g.ClusterCount || !volume_bytes) {
    return EvidenceOutcome::Open;
  }
  observer.Log("Read the MFT where it lies, from cluster " + std::to_string(g.MFTStart.Value()) +
               " on...");
  // Cluster and record sizes are powers of two: the larger is a multiple of both.
  const std::int64_t chunk = std::max({kEvidenceReadBytes, cluster_bytes, record_bytes});
  MFTEvidenceWeigher weigher(
      static_cast<std::uint64_t>(record_bytes), cluster_bytes,
      std::clamp(*volume_bytes / 64, kEvidenceIndexBytes, kEvidenceMaxIndexBytes));
  const RunRead run = ReadRun(session, observer, weigher, chunk);
  if (run.Slots == 0) {
    observer.Log("No record at the MFT cluster: the whole volume is searched");
    return run.Interrupted ? EvidenceOutcome::Interrupted : EvidenceOutcome::Open;
  }
  if (run.Interrupted) {
    RecordRun(session, observer, run.Slots);
    return EvidenceOutcome::Interrupted;
  }
  const EvidenceRead read = [&session, &observer](std::int64_t offset,
                                                  std::span<std::uint8_t> bytes) {
    const std::int64_t sector_bytes = session.Geometry.BytesPerSector;
    if (!PumpAndContinue(session, observer) || offset < 0 || offset % sector_bytes != 0) {
      return false;
    }
    const SectorNumber sector(offset / sector_bytes);
    if (!ReadSectors(session, sector, bytes.data(), static_cast<std::int32_t>(bytes.size()))) {
      CountReadFailure(session, sector);
      return false;
    }
    return true;
  };
  MFTEvidence evidence = weigher.Finish(run.Slots, run.Complete, read, observer);
  if (!session.ScanRunning || session.SkipRequested) {
    RecordRun(session, observer, run.Slots);
    return EvidenceOutcome::Interrupted;
  }
  if (run.TooLong) {
    evidence.Open = "the run holds more than " + std::to_string(kEvidenceMaxRecords) + " records";
  } else if (evidence.Open.empty() && !run.EmptyBehind) {
    evidence.Open = "other data follows the run's last record: the MFT may go on elsewhere";
  }
  if (!evidence.Open.empty()) {
    observer.Log("The records at the MFT cluster (" + std::to_string(evidence.RecordsFound) +
                 " in " + std::to_string(evidence.Slots) + " slots) leave the search open: " +
                 evidence.Open + "; the whole volume is searched");
    return EvidenceOutcome::Open;
  }
  RecordRun(session, observer, run.Slots);
  session.SearchClosedBy = "All " + std::to_string(evidence.Referenced) +
                           " records referenced were found in 1 run of the MFT (" +
                           std::to_string(evidence.RecordsFound) + " records, " +
                           std::to_string(evidence.IndexBlocks) +
                           " index blocks read): the rest of the volume is not searched";
  observer.Log(session.SearchClosedBy);
  return EvidenceOutcome::Closed;
}

}  // namespace kelvara::engine
