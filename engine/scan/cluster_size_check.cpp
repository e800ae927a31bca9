#include "engine/scan/cluster_size_check.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "engine/base/checked_math.h"
#include "engine/base/image_bytes.h"
#include "engine/ntfs/attribute.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/boot_sector.h"
#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/index_block.h"
#include "engine/ntfs/known_record.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/records/mft_record.h"
#include "engine/scan/boot_sector.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {
namespace {

// Records below KnownRecord::FirstUser hold the metadata files of whichever
// NTFS wrote them last, never an old file: they tell nothing of the old
// volume. Their numbers are known where the record stores it.
// A cluster size wins when its index blocks are found at least this share of
// the runs tested (a quarter) and more than twice as often as any other's.
constexpr std::size_t kWinnerShareDivisor = 4;
constexpr std::size_t kWinnerMargin = 2;

// The attribute of record (fix-up applied) that starts at offset a, as the
// attribute cursor yields it: whole and inside the record. Nothing when the
// walk does not reach an attribute there.
std::optional<RecordAttribute> AttributeAt(std::span<const std::uint8_t> record, ImagePos a) {
  AttributeCursor walk(record);
  RecordAttribute attribute;
  while (walk.Next(attribute)) {
    if (attribute.At == a) {
      return attribute;
    }
    if (attribute.At > a) {
      break;
    }
  }
  return std::nullopt;
}

// The runs of a non-resident attribute; nothing when its run list does not
// start inside it.
std::vector<DataRun> RunsOf(const RecordAttribute& attribute, WorkObserver& observer) {
  const std::uint64_t runs_at = LoadU16(attribute.Bytes, attribute_field::kRunListOffset);
  if (!attribute.NonResident || runs_at >= attribute.Bytes.size()) {
    return {};
  }
  return DecodeDataRuns(attribute.Bytes, runs_at, observer);
}

// The index block size a folder's $INDEX_ROOT states, or the usual one when
// there is none or it states none that can be.
std::int64_t IndexBlockBytes(const std::optional<RecordAttribute>& root) {
  const std::int64_t bytes = root ? IndexRootBlockBytes(root->Value()) : 0;
  return bytes != 0 ? bytes : kUsualIndexBlock;
}

// The cluster size a non-resident attribute states: its allocated bytes over
// the clusters from VCN 0 to its last VCN, when it is the first piece and the
// quotient is a cluster size.
void AddHeaderSize(const RecordAttribute& attribute, ClusterSizeEvidence& evidence) {
  if (!attribute.NonResident || attribute.StartVcn() != 0) {
    return;
  }
  const std::uint64_t last_vcn = attribute.LastVcn();
  const auto allocated = static_cast<std::uint64_t>(attribute.AllocatedSize());
  if (last_vcn >= static_cast<std::uint64_t>(INT64_MAX) || allocated == 0) {
    return;
  }
  const std::uint64_t clusters = last_vcn + 1;
  if (allocated % clusters != 0) {
    return;
  }
  const auto bytes = static_cast<std::int64_t>(allocated / clusters);
  if (IsPowerOfTwo(bytes) && bytes >= kSmallestClusterBytes && bytes <= kLargestClusterBytes) {
    ++evidence.HeaderSizes[bytes];
  }
}

// The first kIndexRunsPerFolder runs of a folder's index allocation that
// hold clusters, each with its first VCN. A VCN counts clusters of the
// attribute's bytes, so one whose byte position would not fit in 64 bits at
// the largest cluster size belongs to no attribute (and its index block VCN,
// up to VCN x cluster bytes / 512, could not be formed): a start or a run
// that reaches past kLastIndexVcn is damage, and the walk ends before it.
void AddFolderRuns(const RecordAttribute& allocation, const std::optional<RecordAttribute>& root,
                   WorkObserver& observer, ClusterSizeEvidence& evidence) {
  constexpr std::int64_t kLastIndexVcn = INT64_MAX / kLargestClusterBytes;
  const std::int64_t block = IndexBlockBytes(root);
  if (allocation.StartVcn() > static_cast<std::uint64_t>(kLastIndexVcn)) {
    return;
  }
  auto vcn = static_cast<std::int64_t>(allocation.StartVcn());
  std::size_t taken = 0;
  for (const DataRun& run : RunsOf(allocation, observer)) {
    const std::optional<std::int64_t> end = CheckedAdd(vcn, run.Clusters);
    if (taken == kIndexRunsPerFolder || !end || *end > kLastIndexVcn) {
      break;
    }
    if (!run.Hole && run.Clusters > 0) {
      evidence.IndexRuns.push_back({vcn, run.StartCluster, block});
      ++taken;
    }
    vcn = *end;
  }
}

void AddFileRunEnd(const RecordAttribute& data, WorkObserver& observer,
                   ClusterSizeEvidence& evidence) {
  if (!IsUnnamedDataAtVcnZero(data)) {
    return;
  }
  std::int64_t end = 0;
  for (const DataRun& run : RunsOf(data, observer)) {
    const std::optional<ClusterNumber> run_end = run.StartCluster.Plus(run.Clusters);
    if (!run.Hole && run.Clusters > 0 && run.StartCluster.Value() >= 0 && run_end) {
      end = std::max(end, run_end->Value());
    }
  }
  if (end > 0) {
    evidence.FileRunEnds.push_back(end);
  }
}

// The sectors the volume's boot sector states, when they are more than the
// source holds (the geometry was cut to the source); 0 otherwise, and for a
// geometry from the backup boot sector or the records (a backup lies at the
// volume's end, so an image that holds it is not cut short).
std::int64_t StatedSectorsPastTheSource(const Volume& session, GeometryOrigin origin) {
  const VolumeGeometry& g = session.Geometry;
  if (origin != GeometryOrigin::BootSector || g.BytesPerSector <= 0 ||
      static_cast<std::size_t>(g.BytesPerSector) < kTotalSectorsOffset + kEightByteFieldSize ||
      g.BytesPerSector > kMaxBytesPerSector) {
    return 0;
  }
  std::vector<std::uint8_t> sector(static_cast<std::size_t>(g.BytesPerSector), 0);
  if (!ReadSectors(session, SectorNumber(0), sector.data(),
                   static_cast<std::int32_t>(sector.size())) ||
      !HasNtfsBootMarks(sector, BootMarks::OemId)) {
    return 0;
  }
  const std::uint64_t stated = ReadBootSector(sector).TotalSectors;
  if (stated <= static_cast<std::uint64_t>(g.SectorCount) ||
      stated > static_cast<std::uint64_t>(INT64_MAX / g.BytesPerSector)) {
    return 0;
  }
  return static_cast<std::int64_t>(stated);
}

}  // namespace

std::size_t ClusterSizeEvidence::HeaderCount() const {
  std::size_t count = 0;
  for (const auto& [bytes, attributes] : HeaderSizes) {
    count += attributes;
  }
  return count;
}

ClusterSizeEvidence GatherClusterSizeEvidence(ImagedVolume& session, WorkObserver& observer,
                                              GeometryOrigin origin) {
  ClusterSizeEvidence evidence;
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(session.Geometry));
  const std::int64_t image_bytes = std::min<std::int64_t>(
      session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  const std::int64_t records = std::max<std::int64_t>(image_bytes, 0) / record_bytes;
  // The spread is taken over the records of old files, not over every slot:
  // an MFT of few files among many empty slots (2 MiB clusters hold 2048
  // records) would otherwise be examined mostly where nothing is.
  const std::span<const std::uint8_t> image(session.MFTImage);
  const auto is_candidate = [&](std::int64_t k) {
    const std::span<const std::uint8_t> slot = image.subspan(
        static_cast<std::size_t>(k * record_bytes), static_cast<std::size_t>(record_bytes));
    if (!HasScanSignature(slot)) {
      return false;
    }
    const std::optional<std::uint32_t> number = StoredRecordNumber(slot);
    return !number || *number >= RecordNumber(KnownRecord::FirstUser);
  };
  std::int64_t candidates = 0;
  for (std::int64_t k = 0; k < records; ++k) {
    candidates += is_candidate(k) ? 1 : 0;
  }
  const std::int64_t stride =
      std::max<std::int64_t>(1, (candidates + kMaxRecordsExamined - 1) / kMaxRecordsExamined);
  std::int64_t seen = -1;  // candidates met so far, less one
  for (std::int64_t k = 0; k < records; ++k) {
    if (!is_candidate(k) || ++seen % stride != 0) {
      continue;
    }
    const auto p = static_cast<ImagePos>(k * record_bytes);
    const RecordExamination examined = ExamineRecord(session, p, observer);
    if (examined.Kind == RecordKind::Interrupted) {
      break;
    }
    if ((examined.Kind != RecordKind::Folder && examined.Kind != RecordKind::File) ||
        IsExtensionRecord(session.MFTImage, p)) {
      continue;
    }
    const std::span<const std::uint8_t> record =
        std::span<const std::uint8_t>(session.MFTImage)
            .subspan(p, static_cast<std::size_t>(record_bytes));
    if (const std::optional<std::uint32_t> number = StoredRecordNumber(record);
        number && *number < RecordNumber(KnownRecord::FirstUser)) {
      continue;
    }
    ApplyFixups(session.MFTImage, p, static_cast<std::uint64_t>(record_bytes));
    const AttributePositions& at = examined.Positions;
    if (examined.Kind == RecordKind::Folder && at.IndexAllocationAt != 0) {
      if (const std::optional<RecordAttribute> allocation =
              AttributeAt(record, at.IndexAllocationAt - p)) {
        const std::optional<RecordAttribute> root =
            at.IndexRootAt != 0 ? AttributeAt(record, at.IndexRootAt - p) : std::nullopt;
        AddFolderRuns(*allocation, root, observer, evidence);
        AddHeaderSize(*allocation, evidence);
      }
    } else if (examined.Kind == RecordKind::File && at.DataAt != 0) {
      if (const std::optional<RecordAttribute> data = AttributeAt(record, at.DataAt - p)) {
        AddFileRunEnd(*data, observer, evidence);
        AddHeaderSize(*data, evidence);
      }
    }
  }
  evidence.StatedSectors = StatedSectorsPastTheSource(session, origin);
  return evidence;
}

ClusterSizeEvidence GatherClusterSizeEvidence(ScanSession& session, WorkObserver& observer) {
  return GatherClusterSizeEvidence(session, observer, session.Origin);
}

ClusterSizeTally TallyClusterSize(const ImagedVolume& session, const ClusterSizeEvidence& evidence,
                                  std::int64_t cluster_bytes) {
  ClusterSizeTally tally;
  tally.BytesPerCluster = cluster_bytes;
  const VolumeGeometry& g = session.Geometry;
  if (cluster_bytes <= 0 || g.BytesPerSector <= 0 || g.SectorCount <= 0 ||
      g.SectorCount > INT64_MAX / g.BytesPerSector) {
    return tally;
  }
  const std::int64_t clusters = g.SectorCount * g.BytesPerSector / cluster_bytes;
  tally.Headers = evidence.HeaderCount();
  if (const auto stated = evidence.HeaderSizes.find(cluster_bytes);
      stated != evidence.HeaderSizes.end()) {
    tally.HeadersAgreeing = stated->second;
  }

  tally.Files = evidence.FileRunEnds.size();
  // An image cut short still holds the volume's records: their runs are
  // measured against the volume the boot sector states.
  const std::int64_t volume_clusters =
      std::max(g.SectorCount, evidence.StatedSectors) * g.BytesPerSector / cluster_bytes;
  tally.FilesInside = static_cast<std::size_t>(
      std::count_if(evidence.FileRunEnds.begin(), evidence.FileRunEnds.end(),
                    [volume_clusters](std::int64_t end) { return end <= volume_clusters; }));

  const std::size_t found = evidence.IndexRuns.size();
  const std::size_t tested = std::min(found, kMaxIndexRunsTested);
  tally.IndexRunsTested = tested;
  const auto sector_bytes = static_cast<std::size_t>(g.BytesPerSector);
  std::vector<std::uint8_t> heads(tested * sector_bytes, 0);
  std::vector<SectorRead> reads;
  std::vector<const IndexRunSample*> read_runs;
  for (std::size_t i = 0; i < tested; ++i) {
    const IndexRunSample& run = evidence.IndexRuns[i * found / tested];
    if (run.Lcn.Value() < 0 || run.Lcn.Value() >= clusters) {
      continue;  // off the volume in this size: no index block there
    }
    const std::optional<std::int64_t> byte = CheckedMul(run.Lcn.Value(), cluster_bytes);
    if (!byte || *byte % g.BytesPerSector != 0) {
      continue;
    }
    reads.push_back({SectorNumber(*byte / g.BytesPerSector),
                     heads.data() + reads.size() * sector_bytes,
                     static_cast<std::int32_t>(sector_bytes), false});
    read_runs.push_back(&run);
  }
  ReadSectorsMany(session, reads);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const std::span<const std::uint8_t> head(reads[i].Buffer, sector_bytes);
    const IndexRunSample& run = *read_runs[i];
    if (reads[i].Read && HasIndexSignature(head) &&
        LoadU64(head, index_block_field::kVcn) ==
            static_cast<std::uint64_t>(IndexBlockVcn(run.Vcn, cluster_bytes, run.BlockBytes))) {
      ++tally.IndexBlocksFound;
    }
  }
  return tally;
}

ClusterSizeVerdict DecideClusterSize(const ScanSession& session,
                                     const ClusterSizeEvidence& evidence) {
  ClusterSizeVerdict verdict;
  const std::int64_t stated_bytes = session.Geometry.BytesPerCluster;
  verdict.Stated = TallyClusterSize(session, evidence, stated_bytes);
  verdict.Chosen = verdict.Stated;
  verdict.BytesPerCluster = stated_bytes;
  const ClusterSizeTally& stated = verdict.Stated;
  const std::size_t tested = stated.IndexRunsTested;
  const bool headers_agree = stated.HeadersAgreeing * 2 > stated.Headers;
  // Index blocks where the runs say, and the headers with them: files whose
  // runs leave the volume then have damaged runs of their own (the restore
  // checks each file's runs).
  if (stated.IndexBlocksFound > 0 && stated.IndexBlocksFound * 2 >= tested &&
      (stated.Headers == 0 || headers_agree)) {
    verdict.Outcome = ClusterSizeOutcome::Confirmed;
    return verdict;
  }

  // Every other size the volume's sectors allow, ranked by the index blocks
  // found, then by the attribute headers that state it.
  const auto ahead = [](const ClusterSizeTally& a, const ClusterSizeTally& b) {
    return a.IndexBlocksFound != b.IndexBlocksFound ? a.IndexBlocksFound > b.IndexBlocksFound
                                                    : a.HeadersAgreeing > b.HeadersAgreeing;
  };
  ClusterSizeTally best = stated.FilesFit() ? stated : ClusterSizeTally{};
  std::size_t runner_up = 0;
  std::size_t most_found = stated.IndexBlocksFound;
  for (std::int64_t bytes = kSmallestClusterBytes; bytes <= kLargestClusterBytes; bytes *= 2) {
    if (bytes == stated_bytes || bytes < session.Geometry.BytesPerSector) {
      continue;
    }
    const ClusterSizeTally tally = TallyClusterSize(session, evidence, bytes);
    most_found = std::max(most_found, tally.IndexBlocksFound);
    if (!tally.FilesFit()) {
      continue;
    }
    if (ahead(tally, best)) {
      runner_up = best.IndexBlocksFound;
      best = tally;
    } else {
      runner_up = std::max(runner_up, tally.IndexBlocksFound);
    }
  }
  const bool by_index = best.IndexBlocksFound > 0 &&
                        best.IndexBlocksFound * kWinnerShareDivisor >= tested &&
                        best.IndexBlocksFound > runner_up * kWinnerMargin;
  const bool by_headers = most_found == 0 && best.HeadersAgreeing * 2 > best.Headers;
  if (best.BytesPerCluster > 0 && (by_index || by_headers)) {
    verdict.Outcome = best.BytesPerCluster == stated_bytes ? ClusterSizeOutcome::Confirmed
                                                           : ClusterSizeOutcome::Changed;
    verdict.Chosen = best;
    verdict.BytesPerCluster = best.BytesPerCluster;
    return verdict;
  }
  if (stated.FilesFit() && most_found == 0 && stated.Headers == 0) {
    verdict.Outcome = ClusterSizeOutcome::Unconfirmed;
    return verdict;
  }
  verdict.Outcome = ClusterSizeOutcome::NothingAgrees;
  verdict.BytesPerCluster = 0;
  return verdict;
}

void SetClusterSize(VolumeGeometry& geometry, std::int64_t bytes_per_cluster) {
  if (geometry.BytesPerSector <= 0 || bytes_per_cluster < geometry.BytesPerSector ||
      geometry.BytesPerCluster <= 0) {
    return;
  }
  // The MFT's first byte stays where it is. A start whose byte does not fit
  // in 64 bits lies on no volume: it is left as it is, past the end either way.
  if (const std::optional<std::int64_t> byte =
          CheckedMul(geometry.MFTStart.Value(), geometry.BytesPerCluster)) {
    geometry.MFTStart = ClusterNumber(*byte / bytes_per_cluster);
  }
  geometry.SectorPerCluster = bytes_per_cluster / geometry.BytesPerSector;
  geometry.BytesPerCluster = bytes_per_cluster;
  geometry.ClusterCount = geometry.SectorCount / geometry.SectorPerCluster;
}

std::string IndexBlocksText(const ClusterSizeTally& tally) {
  // Index blocks none of which was found are no evidence either way: the
  // text says there were none to check rather than "0 of 1".
  std::string text;
  if (tally.IndexBlocksFound > 0) {
    text = std::to_string(tally.IndexBlocksFound) + " of " + std::to_string(tally.IndexRunsTested) +
           " index blocks of the folders found";
  }
  if (tally.Headers > 0) {
    text += (text.empty() ? "" : " and ") + std::to_string(tally.HeadersAgreeing) + " of " +
            std::to_string(tally.Headers) + " attribute headers";
  }
  if (tally.IndexBlocksFound == 0) {
    text += (text.empty() ? "" : "; ") + std::string(kNoIndexBlocksText);
  }
  return text;
}

namespace {

// An image cut short: how many of the files found keep data past its end,
// which cannot be read from it.
void NoticeFilesPastTheImage(const ScanSession& session, const ClusterSizeEvidence& evidence,
                             const ClusterSizeVerdict& verdict, ScanObserver& observer) {
  const VolumeGeometry& g = session.Geometry;
  if (evidence.StatedSectors <= g.SectorCount || verdict.BytesPerCluster <= 0 ||
      verdict.Outcome == ClusterSizeOutcome::NothingAgrees) {
    return;
  }
  const std::int64_t held_clusters = g.SectorCount * g.BytesPerSector / verdict.BytesPerCluster;
  const auto past = static_cast<std::size_t>(
      std::count_if(evidence.FileRunEnds.begin(), evidence.FileRunEnds.end(),
                    [held_clusters](std::int64_t end) { return end > held_clusters; }));
  if (past == 0) {
    return;  // the cut part holds no file's data: the geometry's note says enough
  }
  observer.Notice("The image is shorter than the volume (" + std::to_string(g.SectorCount) +
                  " of its " + std::to_string(evidence.StatedSectors) + " sectors): " +
                  std::to_string(past) + " of the " + std::to_string(evidence.FileRunEnds.size()) +
                  " files with data outside their records examined keep data past its end, "
                  "which cannot be read from it");
}

std::string FilesOutsideText(const ClusterSizeTally& tally) {
  return std::to_string(tally.Files - tally.FilesInside) + " of " + std::to_string(tally.Files) +
         " files' runs lie past the volume's end";
}

}  // namespace

bool CheckClusterSize(ScanSession& session, ScanObserver& observer) {
  const ClusterSizeEvidence evidence = GatherClusterSizeEvidence(session, observer);
  const ClusterSizeVerdict verdict = DecideClusterSize(session, evidence);
  NoticeFilesPastTheImage(session, evidence, verdict, observer);
  const bool backup = session.Origin == GeometryOrigin::BackupBootSector;
  const bool records = session.Origin == GeometryOrigin::Records;
  const std::string source = records  ? "the old records"
                             : backup ? "the NTFS backup boot sector"
                                      : "the boot sector";
  const std::string stated = ClusterSizeText(verdict.Stated.BytesPerCluster);
  switch (verdict.Outcome) {
    case ClusterSizeOutcome::Confirmed:
      session.GeometryDecision = "Clusters of " + stated + " from " + source + ", confirmed by " +
                                 IndexBlocksText(verdict.Chosen);
      observer.Log(session.GeometryDecision);
      return true;
    case ClusterSizeOutcome::Unconfirmed:
      session.GeometryDecision =
          "Clusters of " + stated + " from " + source +
          (verdict.Stated.IndexRunsTested == 0
               ? "; " + std::string(kNoIndexBlocksText)
               : "; none of the " + std::to_string(verdict.Stated.IndexRunsTested) +
                     " index blocks tested was found in any cluster size") +
          ", and the files' runs lie inside the volume";
      observer.Log(session.GeometryDecision);
      return true;
    case ClusterSizeOutcome::Changed: {
      if (records) {
        // The start was worked out with the stated size: in another one it
        // is wrong too, and nothing read with it can be trusted.
        session.GeometryDecision =
            "The old records agree with " + ClusterSizeText(verdict.BytesPerCluster) +
            " clusters, not with the " + stated +
            " their start was worked out for: the old volume's geometry could not be "
            "established. Nothing is listed, so that no garbage is restored";
        observer.Notice(session.GeometryDecision);
        return false;
      }
      const std::string chosen = ClusterSizeText(verdict.BytesPerCluster);
      const std::string now = backup ? "The NTFS backup boot sector states " + stated + " clusters"
                                     : "The new file system has " + stated + " clusters";
      session.GeometryDecision = now + ", the old records agree with " + chosen + " (" +
                                 IndexBlocksText(verdict.Chosen) + " agree with " + chosen +
                                 "): restored with " + chosen;
      SetClusterSize(session.Geometry, verdict.BytesPerCluster);
      observer.Notice(session.GeometryDecision);
      return true;
    }
    case ClusterSizeOutcome::NothingAgrees:
      break;
  }
  std::string why = "with the " + stated + " clusters of " + source + " ";
  if (!verdict.Stated.FilesFit()) {
    why += FilesOutsideText(verdict.Stated);
  } else if (verdict.Stated.IndexRunsTested > 0) {
    why += "only " + std::to_string(verdict.Stated.IndexBlocksFound) + " of " +
           std::to_string(verdict.Stated.IndexRunsTested) +
           " index blocks of the folders found are where their runs say";
  } else {
    why += "only " + std::to_string(verdict.Stated.HeadersAgreeing) + " of " +
           std::to_string(verdict.Stated.Headers) + " attribute headers agree";
  }
  session.GeometryDecision =
      "The old volume's cluster size could not be established: " + why +
      ", and no cluster size from 512 bytes to 2 MiB agrees with the old records" +
      ". Nothing is listed, so that no garbage is restored";
  observer.Notice(session.GeometryDecision);
  return false;
}

bool CheckClusterSizeAtMftStart(ScanSession& session, ScanObserver& observer) {
  const VolumeGeometry& g = session.Geometry;
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(g));
  const std::int64_t first = ClusterToSector(session, g.MFTStart).Value();
  std::int64_t bytes = 0;
  if (g.BytesPerSector > 0 && first >= 0 && first < g.SectorCount) {
    bytes =
        std::min(kMaxRecordsExamined * record_bytes, (g.SectorCount - first) * g.BytesPerSector);
    bytes -= bytes % std::max(record_bytes, g.BytesPerSector);
  }
  std::vector<std::uint8_t> image(static_cast<std::size_t>(bytes + record_bytes), 0);
  if (bytes > 0 &&
      !ReadSectors(session, SectorNumber(first), image.data(), static_cast<std::int32_t>(bytes))) {
    bytes = 0;  // read nothing: the check then finds no evidence
  }
  std::vector<std::uint8_t> kept_image = std::exchange(session.MFTImage, std::move(image));
  const std::int64_t kept_size = std::exchange(session.MFTImageSize, bytes);
  const bool kept_running = std::exchange(session.ScanRunning, true);
  const bool agreed = CheckClusterSize(session, observer);
  session.MFTImage = std::move(kept_image);
  session.MFTImageSize = kept_size;
  session.ScanRunning = kept_running;
  return agreed;
}

}  // namespace kelvara::engine
