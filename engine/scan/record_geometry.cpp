#include "engine/scan/record_geometry.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "engine/base/image_bytes.h"
#include "engine/ntfs/attribute.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/known_record.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/records/mft_record.h"
#include "engine/scan/boot_sector.h"
#include "engine/volume/source_holes.h"
#include "engine/volume/volume_reader.h"
#include "platform/size_text.h"

namespace kelvara::engine {
namespace {

// A candidate wins among several that pass when its index blocks are found
// more than this many times as often as the next one's.
constexpr std::size_t kLeadFactor = 2;

// The record size an in-use record numbered number at the start of bytes
// states, or nothing when it is no such record.
std::optional<std::int64_t> NumberedRecordBytes(std::span<const std::uint8_t> bytes,
                                                std::uint32_t number) {
  if (!HasFullSignature(bytes) || StoredRecordNumber(bytes) != number || !RecordInUse(bytes)) {
    return std::nullopt;
  }
  const std::int64_t record_bytes = LoadU32(bytes, record_header::kBytesAllocated);
  if (record_bytes < kMinBytesPerRecord || record_bytes > kMaxBytesPerRecord ||
      (record_bytes & (record_bytes - 1)) != 0 ||
      static_cast<std::int64_t>(bytes.size()) < record_bytes) {
    return std::nullopt;
  }
  return record_bytes;
}

// The first cluster of the unnamed non-resident $DATA (from VCN 0) of the
// in-use record numbered number at the start of bytes, with its record size.
std::optional<std::pair<ClusterNumber, std::int64_t>> FirstDataCluster(
    std::span<const std::uint8_t> bytes, std::uint32_t number) {
  const std::optional<std::int64_t> record_bytes = NumberedRecordBytes(bytes, number);
  if (!record_bytes) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> record(bytes.begin(), bytes.begin() + *record_bytes);
  ApplyFixups(record, 0, static_cast<std::uint64_t>(*record_bytes));
  AttributeCursor walk(record);
  RecordAttribute attribute;
  WorkObserver quiet;
  while (walk.Next(attribute)) {
    if (!IsUnnamedDataAtVcnZero(attribute) || !attribute.NonResident) {
      continue;
    }
    const ImagePos runs_at =
        attribute.At + LoadU16(attribute.Bytes, attribute_field::kRunListOffset);
    const std::span<const std::uint8_t> upto =
        std::span<const std::uint8_t>(record).first(attribute.At + attribute.Bytes.size());
    for (const DataRun& run : DecodeDataRuns(upto, runs_at, quiet)) {
      if (!run.Hole && run.Clusters > 0) {
        if (run.StartCluster.Value() <= 0) {
          return std::nullopt;
        }
        return std::make_pair(run.StartCluster, *record_bytes);
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The session reads the source from its first byte, in sectors of
// sector_bytes, as far as source_bytes reach.
void PlaceWholeSource(VolumeGeometry& g, std::uint64_t source_bytes, std::int64_t sector_bytes) {
  g = VolumeGeometry{};
  g.BytesPerSector = sector_bytes;
  g.SectorCount =
      static_cast<std::int64_t>(source_bytes / static_cast<std::uint64_t>(sector_bytes));
}

// Reads up to count bytes at byte at of the source (whole sectors, cut at its
// end) into bytes; false when nothing could be read.
bool ReadSourceBytes(const Volume& whole, std::int64_t at, std::int64_t count,
                     std::uint64_t source_bytes, std::vector<std::uint8_t>& bytes) {
  const std::int64_t sector_bytes = whole.Geometry.BytesPerSector;
  const auto end = static_cast<std::int64_t>(source_bytes);
  if (at < 0 || at >= end || at % sector_bytes != 0) {
    bytes.clear();
    return false;
  }
  const std::int64_t length = std::min(count, end - at) / sector_bytes * sector_bytes;
  bytes.assign(static_cast<std::size_t>(length), 0);
  return length > 0 && ReadSectors(whole, SectorNumber(at / sector_bytes), bytes.data(),
                                   static_cast<std::int32_t>(length));
}

// The geometry a candidate gives: the volume from its start to the source's end.
VolumeGeometry CandidateGeometry(const GeometryCandidate& candidate, const RecordZero& zero,
                                 std::uint64_t source_bytes, std::int64_t sector_bytes) {
  VolumeGeometry g;
  g.BytesPerSector = sector_bytes;
  g.SectorPerCluster = candidate.BytesPerCluster / sector_bytes;
  g.BytesPerCluster = candidate.BytesPerCluster;
  g.SectorCount =
      (static_cast<std::int64_t>(source_bytes) - candidate.StartByte.Value()) / sector_bytes;
  g.ClusterCount = g.SectorCount / g.SectorPerCluster;
  g.MFTStart = zero.MftLcn;
  g.BytesPerRecord = zero.RecordBytes;
  g.StartByte = candidate.StartByte;
  return g;
}

// The evidence of the records that follow record 0 in its run: the first
// kMaxRecordsExamined of them (the run may be cut short by a fragment; the
// evidence walk passes over what is no record).
ClusterSizeEvidence EvidenceAfter(ImagedVolume& scratch, const RecordZero& zero,
                                  std::uint64_t source_bytes) {
  std::vector<std::uint8_t> records;
  (void)ReadSourceBytes(scratch, zero.At, kMaxRecordsExamined * zero.RecordBytes, source_bytes,
                        records);
  scratch.MFTImageSize = static_cast<std::int64_t>(records.size());
  scratch.MFTImage = std::move(records);
  scratch.MFTImage.resize(scratch.MFTImage.size() + static_cast<std::size_t>(zero.RecordBytes), 0);
  scratch.Geometry.BytesPerRecord = zero.RecordBytes;
  WorkObserver quiet;
  // Origin BootSector, as a fresh session states it.
  ClusterSizeEvidence evidence =
      GatherClusterSizeEvidence(scratch, quiet, GeometryOrigin::BootSector);
  scratch.MFTImage.clear();
  scratch.MFTImageSize = 0;
  return evidence;
}

std::string AgreementText(const GeometryCandidate& chosen) {
  std::string text = IndexBlocksText(chosen.Tally);
  if (chosen.MirrorAgrees) {
    text += (text.empty() ? "" : ", and ") +
            std::string("a copy of record 0 where $MFTMirr places the mirror");
  }
  return text.empty() ? text : " (" + text + ")";
}

}  // namespace

bool GeometryCandidate::Passes() const {
  const ClusterSizeTally& t = Tally;
  const bool headers = t.Headers == 0 || t.HeadersAgreeing * 2 > t.Headers;
  const bool index = t.IndexBlocksFound > 0 && t.IndexBlocksFound * 2 >= t.IndexRunsTested;
  return t.FilesFit() && headers && (index || (t.IndexRunsTested == 0 && MirrorAgrees));
}

std::optional<RecordZero> ReadRecordZero(std::span<const std::uint8_t> bytes, std::int64_t at) {
  const auto mft = FirstDataCluster(bytes, RecordNumber(KnownRecord::Mft));
  if (!mft) {
    return std::nullopt;
  }
  RecordZero zero;
  zero.At = at;
  zero.MftLcn = mft->first;
  zero.RecordBytes = mft->second;
  if (static_cast<std::int64_t>(bytes.size()) >= 2 * zero.RecordBytes) {
    const auto mirror = FirstDataCluster(bytes.subspan(static_cast<std::size_t>(zero.RecordBytes)),
                                         RecordNumber(KnownRecord::MftMirror));
    if (mirror && mirror->second == zero.RecordBytes) {
      zero.MirrorLcn = mirror->first;
    }
  }
  return zero;
}

std::vector<GeometryCandidate> CandidatesOf(const RecordZero& zero, std::size_t index,
                                            std::int64_t source_bytes, std::int64_t sector_bytes) {
  std::vector<GeometryCandidate> candidates;
  const std::int64_t mft_lcn = zero.MftLcn.Value();
  if (sector_bytes <= 0 || mft_lcn <= 0 || zero.At < 0) {
    return candidates;
  }
  for (std::int64_t bytes = kSmallestClusterBytes; bytes <= kLargestClusterBytes; bytes *= 2) {
    if (bytes < sector_bytes || mft_lcn > zero.At / bytes) {
      continue;  // smaller than a sector, or the start would lie before the source
    }
    // mft_lcn <= At / bytes: the product fits below At.
    const std::int64_t start = zero.At - mft_lcn * bytes;
    if (start % sector_bytes != 0 || start >= source_bytes) {
      continue;
    }
    GeometryCandidate candidate;
    candidate.BytesPerCluster = bytes;
    candidate.StartByte = ByteOffset(start);
    candidate.Zero = index;
    candidates.push_back(candidate);
  }
  return candidates;
}

std::optional<std::size_t> ChooseCandidate(std::span<const GeometryCandidate> candidates) {
  std::vector<std::size_t> passing;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].Passes()) {
      passing.push_back(i);
    }
  }
  if (passing.empty()) {
    return std::nullopt;
  }
  const auto ahead = [&](std::size_t a, std::size_t b) {
    const GeometryCandidate& x = candidates[a];
    const GeometryCandidate& y = candidates[b];
    if (x.Tally.IndexBlocksFound != y.Tally.IndexBlocksFound) {
      return x.Tally.IndexBlocksFound > y.Tally.IndexBlocksFound;
    }
    if (x.MirrorAgrees != y.MirrorAgrees) {
      return x.MirrorAgrees;
    }
    return x.Tally.HeadersAgreeing > y.Tally.HeadersAgreeing;
  };
  std::sort(passing.begin(), passing.end(), ahead);
  if (passing.size() == 1) {
    return passing[0];
  }
  const GeometryCandidate& best = candidates[passing[0]];
  const GeometryCandidate& next = candidates[passing[1]];
  if (best.Tally.IndexBlocksFound > next.Tally.IndexBlocksFound * kLeadFactor) {
    return passing[0];
  }
  return std::nullopt;
}

namespace {

// The search of a source for copies of record 0: each copy's pairs of cluster
// size and start are tallied as soon as it is found, and the search ends at
// the first clear choice among all pairs tried. A volume of its own reads
// the source, so that nothing of the caller's changes until a geometry is
// chosen.
class RecordZeroSearch {
 public:
  RecordZeroSearch(const ScanSession& session, std::uint64_t source_bytes,
                   std::int64_t sector_bytes)
      : source_bytes_(source_bytes),
        end_(static_cast<std::int64_t>(source_bytes)),
        sector_bytes_(sector_bytes) {
    scratch_.Drives = session.Drives;
    scratch_.SelectedDrive = session.SelectedDrive;
    scratch_.ScanRunning = true;  // the evidence walk ends when a scan is stopped
  }

  // Reads the source from its first byte until a pair is chosen, the copies
  // found reach kMaxRecordZeros or the source ends; false when
  // session.RecordSearchProgress stopped it first.
  bool Run(const ScanSession& session) {
    std::vector<std::uint8_t> chunk;
    std::int64_t read_bytes = kRecordSearchReadBytes;
    for (std::int64_t pos = 0; pos < end_ && !Done(); pos += read_bytes) {
      // The holes of a sparse image hold no record: the search goes on where
      // the next data begins, at a sector boundary, and reads no further than
      // where that data ends (to a sector boundary).
      const std::int64_t data = NextSourceDataByte(session, pos, end_);
      if (data >= end_) {
        break;
      }
      pos = std::max(pos, data / sector_bytes_ * sector_bytes_);
      const std::int64_t hole = NextSourceHoleByte(session, pos, end_);
      read_bytes =
          std::clamp<std::int64_t>((hole - pos + sector_bytes_ - 1) / sector_bytes_ * sector_bytes_,
                                   sector_bytes_, kRecordSearchReadBytes);
      if (!Continues(session, pos)) {
        return false;
      }
      PlaceWholeSource(scratch_.Geometry, source_bytes_, sector_bytes_);
      (void)ReadSourceBytes(scratch_, pos, read_bytes, source_bytes_, chunk);
      SearchChunk(pos, chunk);
    }
    return true;
  }

  [[nodiscard]] const std::optional<std::size_t>& Chosen() const { return chosen_; }
  [[nodiscard]] const GeometryCandidate& Candidate(std::size_t i) const { return tried_[i]; }
  [[nodiscard]] const RecordZero& Zero(std::size_t i) const { return zeros_[i]; }

  // Why no pair was chosen.
  [[nodiscard]] std::string Refusal() const {
    return zeros_.empty()
               ? "no MFT record 0 of an old NTFS volume was found in it to tell the geometry"
               : "its old records agree with no cluster size and start (" +
                     std::to_string(zeros_.size()) + (zeros_.size() == 1 ? " copy" : " copies") +
                     " of MFT record 0 and " + std::to_string(tried_.size()) +
                     " cluster sizes and starts tried)";
  }

 private:
  [[nodiscard]] bool Done() const { return chosen_ || zeros_.size() >= kMaxRecordZeros; }

  // Tells the caller the share of the source read before the read at pos;
  // false when it stops the search. pos < end_: a share below 100 (in
  // floating point, as pos x 100 may not fit in 64 bits). The caller is asked
  // at every read, so that a stop on a large source does not wait for the
  // next whole percent.
  [[nodiscard]] bool Continues(const ScanSession& session, std::int64_t pos) const {
    if (!session.RecordSearchProgress) {
      return true;
    }
    const auto percent =
        static_cast<int>(static_cast<double>(pos) * 100.0 / static_cast<double>(end_));
    return session.RecordSearchProgress(percent);
  }

  // Tries each sector of bytes (read from pos) that starts a copy of record 0.
  void SearchChunk(std::int64_t pos, std::span<const std::uint8_t> bytes) {
    for (std::size_t off = 0; off + record_header::kHeaderSize <= bytes.size() && !Done();
         off += static_cast<std::size_t>(sector_bytes_)) {
      if (!HasFullSignature(bytes.subspan(off)) ||
          LoadU32(bytes, off + record_field::kRecordNumber) != 0) {
        continue;
      }
      TryRecordZero(pos + static_cast<std::int64_t>(off));
    }
  }

  // Reads the record 0 that may start at byte at, tallies the pairs it gives
  // that were not tried before, and chooses among all pairs tried.
  void TryRecordZero(std::int64_t at) {
    PlaceWholeSource(scratch_.Geometry, source_bytes_, sector_bytes_);
    (void)ReadSourceBytes(scratch_, at, 2 * kMaxBytesPerRecord, source_bytes_, pair_bytes_);
    const std::optional<RecordZero> zero = ReadRecordZero(pair_bytes_, at);
    if (!zero) {
      return;
    }
    zeros_.push_back(*zero);
    std::vector<GeometryCandidate> candidates =
        CandidatesOf(*zero, zeros_.size() - 1, end_, sector_bytes_);
    std::erase_if(candidates, [&](const GeometryCandidate& c) {
      return !pairs_.insert({c.BytesPerCluster, c.StartByte.Value()}).second;
    });
    if (candidates.empty()) {
      return;
    }
    const ClusterSizeEvidence evidence = EvidenceAfter(scratch_, *zero, source_bytes_);
    for (GeometryCandidate& candidate : candidates) {
      Tally(candidate, *zero, evidence);
    }
    tried_.insert(tried_.end(), candidates.begin(), candidates.end());
    chosen_ = ChooseCandidate(tried_);
  }

  // The candidate's tally of the evidence, and whether $MFTMirr's copy of
  // record 0 lies where the candidate places it.
  void Tally(GeometryCandidate& candidate, const RecordZero& zero,
             const ClusterSizeEvidence& evidence) {
    scratch_.Geometry = CandidateGeometry(candidate, zero, source_bytes_, sector_bytes_);
    candidate.Tally = TallyClusterSize(scratch_, evidence, candidate.BytesPerCluster);
    const std::int64_t mirror_lcn = zero.MirrorLcn.Value();
    if (mirror_lcn <= 0 || mirror_lcn >= scratch_.Geometry.ClusterCount) {
      return;
    }
    std::vector<std::uint8_t> mirror(static_cast<std::size_t>(zero.RecordBytes), 0);
    const std::optional<RecordZero> copy =
        ReadSectors(scratch_, ClusterToSector(scratch_, zero.MirrorLcn), mirror.data(),
                    static_cast<std::int32_t>(mirror.size()))
            ? ReadRecordZero(mirror, 0)
            : std::nullopt;
    candidate.MirrorAgrees =
        copy && copy->MftLcn == zero.MftLcn &&
        candidate.StartByte.Value() + mirror_lcn * candidate.BytesPerCluster != zero.At;
  }

  ImagedVolume scratch_;
  std::uint64_t source_bytes_;
  std::int64_t end_;
  std::int64_t sector_bytes_;
  std::vector<RecordZero> zeros_;
  std::vector<GeometryCandidate> tried_;
  std::set<std::pair<std::int64_t, std::int64_t>> pairs_;  // (cluster size, start) tried
  std::optional<std::size_t> chosen_;
  std::vector<std::uint8_t> pair_bytes_;
};

}  // namespace

bool GeometryFromRecords(ScanSession& session, std::uint64_t source_bytes,
                         std::int64_t sector_bytes) {
  if (sector_bytes < kMinBytesPerSector || sector_bytes > kMaxBytesPerSector ||
      (sector_bytes & (sector_bytes - 1)) != 0 ||
      source_bytes > static_cast<std::uint64_t>(kMaxVolumeBytes)) {
    return false;
  }
  RecordZeroSearch search(session, source_bytes, sector_bytes);
  const platform::HeldReads held = HoldSelectedVolume(session);
  const bool finished = search.Run(session);
  if (!search.Chosen()) {
    session.GeometryRefusal =
        finished ? search.Refusal()
                 : "the search of its old MFT records for the geometry was stopped before it "
                   "was done";
    return false;
  }
  const GeometryCandidate& candidate = search.Candidate(*search.Chosen());
  session.Geometry =
      CandidateGeometry(candidate, search.Zero(candidate.Zero), source_bytes, sector_bytes);
  session.Origin = GeometryOrigin::Records;
  session.GeometryNote =
      "No boot sector of the old NTFS volume remains; its records agree with " +
      platform::BinarySizeText(static_cast<std::uint64_t>(candidate.BytesPerCluster),
                               platform::BinarySizeForm::Whole) +
      " clusters and a start at byte " + std::to_string(candidate.StartByte.Value()) +
      AgreementText(candidate) + ": read with that geometry";
  return true;
}

}  // namespace kelvara::engine
