#include "engine/scan/record_geometry.h"

#include <algorithm>
#include <array>
#include <set>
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

bool GeometryFromRecords(ScanSession& session, std::uint64_t source_bytes,
                         std::int64_t sector_bytes) {
  if (sector_bytes < kMinBytesPerSector || sector_bytes > kMaxBytesPerSector ||
      (sector_bytes & (sector_bytes - 1)) != 0 ||
      source_bytes > static_cast<std::uint64_t>(kMaxVolumeBytes)) {
    return false;
  }
  // A volume of its own reads the source for the search, so that nothing of
  // the caller's changes until a geometry is chosen.
  ImagedVolume scratch;
  scratch.Drives = session.Drives;
  scratch.SelectedDrive = session.SelectedDrive;
  scratch.ScanRunning = true;  // the evidence walk ends when a scan is stopped

  std::vector<RecordZero> zeros;
  std::vector<GeometryCandidate> tried;
  std::set<std::pair<std::int64_t, std::int64_t>> pairs;  // (cluster size, start) tried
  std::optional<std::size_t> chosen;
  std::vector<std::uint8_t> chunk;
  std::vector<std::uint8_t> pair_bytes;
  const auto end = static_cast<std::int64_t>(source_bytes);
  const platform::HeldReads held = HoldSelectedVolume(session);
  bool stopped = false;
  std::int64_t read_bytes = kRecordSearchReadBytes;
  for (std::int64_t pos = 0; pos < end && !chosen && zeros.size() < kMaxRecordZeros;
       pos += read_bytes) {
    // The holes of a sparse image hold no record: the search goes on where
    // the next data begins, at a sector boundary, and reads no further than
    // where that data ends (to a sector boundary).
    const std::int64_t data = NextSourceDataByte(session, pos, end);
    if (data >= end) {
      break;
    }
    pos = std::max(pos, data / sector_bytes * sector_bytes);
    const std::int64_t hole = NextSourceHoleByte(session, pos, end);
    read_bytes =
        std::clamp<std::int64_t>((hole - pos + sector_bytes - 1) / sector_bytes * sector_bytes,
                                 sector_bytes, kRecordSearchReadBytes);
    if (session.RecordSearchProgress) {
      // pos < end: a share below 100 (in floating point, as pos x 100 may
      // not fit in 64 bits). The caller is asked at every read, so that a
      // stop on a large source does not wait for the next whole percent.
      const auto percent =
          static_cast<int>(static_cast<double>(pos) * 100.0 / static_cast<double>(end));
      if (!session.RecordSearchProgress(percent)) {
        stopped = true;
        break;
      }
    }
    PlaceWholeSource(scratch.Geometry, source_bytes, sector_bytes);
    (void)ReadSourceBytes(scratch, pos, read_bytes, source_bytes, chunk);
    const std::span<const std::uint8_t> bytes(chunk);
    for (std::size_t off = 0; off + record_header::kHeaderSize <= bytes.size() && !chosen &&
                              zeros.size() < kMaxRecordZeros;
         off += static_cast<std::size_t>(sector_bytes)) {
      if (!HasFullSignature(bytes.subspan(off)) ||
          LoadU32(bytes, off + record_field::kRecordNumber) != 0) {
        continue;
      }
      const std::int64_t at = pos + static_cast<std::int64_t>(off);
      PlaceWholeSource(scratch.Geometry, source_bytes, sector_bytes);
      (void)ReadSourceBytes(scratch, at, 2 * kMaxBytesPerRecord, source_bytes, pair_bytes);
      const std::optional<RecordZero> zero = ReadRecordZero(pair_bytes, at);
      if (!zero) {
        continue;
      }
      zeros.push_back(*zero);
      std::vector<GeometryCandidate> candidates =
          CandidatesOf(*zero, zeros.size() - 1, end, sector_bytes);
      std::erase_if(candidates, [&](const GeometryCandidate& c) {
        return !pairs.insert({c.BytesPerCluster, c.StartByte.Value()}).second;
      });
      if (candidates.empty()) {
        continue;
      }
      const ClusterSizeEvidence evidence = EvidenceAfter(scratch, *zero, source_bytes);
      for (GeometryCandidate& candidate : candidates) {
        scratch.Geometry = CandidateGeometry(candidate, *zero, source_bytes, sector_bytes);
        candidate.Tally = TallyClusterSize(scratch, evidence, candidate.BytesPerCluster);
        const std::int64_t mirror_lcn = zero->MirrorLcn.Value();
        if (mirror_lcn > 0 && mirror_lcn < scratch.Geometry.ClusterCount) {
          std::vector<std::uint8_t> mirror(static_cast<std::size_t>(zero->RecordBytes), 0);
          const std::optional<RecordZero> copy =
              ReadSectors(scratch, ClusterToSector(scratch, zero->MirrorLcn), mirror.data(),
                          static_cast<std::int32_t>(mirror.size()))
                  ? ReadRecordZero(mirror, 0)
                  : std::nullopt;
          candidate.MirrorAgrees =
              copy && copy->MftLcn == zero->MftLcn &&
              candidate.StartByte.Value() + mirror_lcn * candidate.BytesPerCluster != zero->At;
        }
      }
      tried.insert(tried.end(), candidates.begin(), candidates.end());
      chosen = ChooseCandidate(tried);
    }
  }

  if (stopped && !chosen) {
    session.GeometryRefusal =
        "the search of its old MFT records for the geometry was stopped before it was done";
    return false;
  }
  if (!chosen) {
    session.GeometryRefusal =
        zeros.empty() ? "no MFT record 0 of an old NTFS volume was found in it to tell the geometry"
                      : "its old records agree with no cluster size and start (" +
                            std::to_string(zeros.size()) +
                            (zeros.size() == 1 ? " copy" : " copies") + " of MFT record 0 and " +
                            std::to_string(tried.size()) + " cluster sizes and starts tried)";
    return false;
  }
  const GeometryCandidate& candidate = tried[*chosen];
  session.Geometry =
      CandidateGeometry(candidate, zeros[candidate.Zero], source_bytes, sector_bytes);
  session.Origin = GeometryOrigin::Records;
  session.GeometryNote = "No boot sector of the old NTFS volume remains; its records agree with " +
                         ClusterSizeText(candidate.BytesPerCluster) +
                         " clusters and a start at byte " +
                         std::to_string(candidate.StartByte.Value()) + AgreementText(candidate) +
                         ": read with that geometry";
  return true;
}

}  // namespace kelvara::engine
