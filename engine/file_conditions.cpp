#include "engine/file_conditions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/attribute.h"
#include "engine/attribute_cursor.h"
#include "engine/data_bounds.h"
#include "engine/data_runs.h"
#include "engine/file_record_decoder.h"
#include "engine/mft_record.h"
#include "engine/mft_record_header.h"

namespace kelvara::engine {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kPercent = 100;

// The condition from the bytes in use among all of a file's bytes on the volume.
FileCondition FromShare(std::int64_t in_use, std::int64_t total) {
  if (in_use <= 0 || total <= 0) {
    return {FileState::Intact, 0};
  }
  if (in_use >= total) {
    return {FileState::Overwritten, 0};
  }
  // Rounded, but never to 0 or 100 for a file only partly overwritten.
  const double share = static_cast<double>(in_use) * kPercent / static_cast<double>(total);
  const auto percent = std::clamp<std::int64_t>(static_cast<std::int64_t>(share + 0.5), 1, 99);
  return {FileState::PartlyOverwritten, static_cast<std::uint8_t>(percent)};
}

// The pump runs once per this many records: a step of a scan that costs a
// few percent of it cannot afford a round of the window's events per file.
constexpr std::int64_t kRecordsPerPump = 256;

// How many records ahead of the walk the image is fetched into the caches:
// enough to cover a memory round trip at the walk's pace of a few hundred
// nanoseconds a record.
constexpr std::int64_t kPrefetchRecords = 8;
// The bytes of a record fetched ahead: the header and the attributes a file's
// walk reads ($STANDARD_INFORMATION, $FILE_NAME and $DATA mostly lie in the
// first 512 bytes), one cache line at a time.
constexpr std::int64_t kPrefetchBytes = 512;
constexpr std::int64_t kCacheLineBytes = 64;

// What a base record's walk tells about its unnamed $DATA.
enum class Walked { Decided, NeedsDecoder };

// Fills the fields of file that its state is decided from (DataResident,
// DataSize, SizeDamaged, RunList, RecordDamaged) for a record without an
// attribute list, the common case, read straight from the image: a resident
// unnamed $DATA gives its size alone, a non-resident one that starts at VCN 0
// its runs and its sizes bounded as the decoder bounds them; a damaged walk
// marks the record damaged. A record with an attribute list, or whose
// unnamed $DATA starts past VCN 0, is left to DecodeFileRecord
// (NeedsDecoder). The run list is decoded with no_pump, an observer that
// pumps nothing: the step pumps once per kRecordsPerPump records, not once
// per run.
Walked WalkData(std::span<const std::uint8_t> record, const VolumeGeometry& geometry,
                TMFTFile& file, ScanObserver& no_pump) {
  file.RunList.clear();
  file.DataResident = false;
  file.DataSize = 0;
  file.RecordDamaged = false;
  file.SizeDamaged = false;
  AttributeCursor cursor(record, kDecoderCursor);
  RecordAttribute a;
  while (cursor.Next(a)) {
    if (a.Type == attribute_type::kAttributeList) {
      return Walked::NeedsDecoder;
    }
    if (a.Type != attribute_type::kData || !a.Name.empty()) {
      continue;
    }
    if (!a.NonResident) {
      file.DataResident = true;
      file.DataSize = a.DataSize();
    } else if (a.StartVcn() != 0) {
      return Walked::NeedsDecoder;
    } else {
      file.RunList =
          DecodeDataRuns(a.Bytes, LoadU16(a.Bytes, attribute_field::kRunListOffset), no_pump);
      const BoundedSizes sizes = BoundDataSizes(a.Bytes, geometry);
      file.DataSize = sizes.Size;
      file.SizeDamaged = sizes.Damaged();
    }
  }
  file.RecordDamaged = cursor.Damaged();
  return Walked::Decided;
}

// Calls visit(first byte on the volume, bytes) for each stretch of the file's
// data (up to DataSize) that lies in clusters: sparse runs hold none.
template <typename Visit>
void ForEachDataStretch(const TMFTFile& file, std::int64_t cluster_bytes, Visit visit) {
  const std::int64_t size = std::max<std::int64_t>(file.DataSize, 0);
  std::int64_t file_at = 0;  // the file's byte where the run begins
  for (const DataRun& run : file.RunList) {
    if (file_at >= size) {
      break;
    }
    if (run.Clusters <= 0 || run.Clusters > (kLargest - file_at) / cluster_bytes) {
      break;
    }
    const std::int64_t run_bytes = std::min(run.Clusters * cluster_bytes, size - file_at);
    const std::int64_t lcn = run.StartCluster.Value();
    if (!run.Hole && lcn >= 0 && lcn <= kLargest / cluster_bytes) {
      visit(lcn * cluster_bytes, run_bytes);
    }
    file_at += run_bytes;
  }
}

// Adds reason to those the states give, once.
void AddUnknownReason(FileStates& states, const std::string& reason) {
  if (states.UnknownReason.find(reason) != std::string::npos) {
    return;
  }
  states.UnknownReason += (states.UnknownReason.empty() ? "" : "; ") + reason;
}

}  // namespace

FileCondition ConditionOf(const TMFTFile& file, std::int64_t cluster_bytes,
                          const AllocationRanges& in_use) {
  if (file.RecordDamaged || cluster_bytes <= 0) {
    return {};
  }
  if (file.DataResident) {
    return {FileState::Intact, 0};
  }
  std::int64_t total = 0;
  std::int64_t used = 0;
  ForEachDataStretch(file, cluster_bytes, [&](std::int64_t start, std::int64_t bytes) {
    total += bytes;
    used += in_use.InUseBytes(start, bytes);
  });
  return FromShare(used, total);
}

const UnknownSpan* UnknownSpanOf(const TMFTFile& file, std::int64_t cluster_bytes,
                                 const std::vector<UnknownSpan>& unknown) {
  const UnknownSpan* met = nullptr;
  if (unknown.empty() || file.RecordDamaged || file.DataResident || cluster_bytes <= 0) {
    return met;
  }
  ForEachDataStretch(file, cluster_bytes, [&](std::int64_t start, std::int64_t bytes) {
    const std::int64_t end = bytes > kLargest - start ? kLargest : start + bytes;
    for (const UnknownSpan& span : unknown) {
      if (span.Start < end && start < span.End && (met == nullptr || span.Start < met->Start)) {
        met = &span;
      }
    }
  });
  return met;
}

bool IsTodaysRecord(const ScanSession& session, const TodayMft& mft, std::int64_t offset) {
  const std::int64_t record_bytes = session.Geometry.BytesPerRecord;
  if (mft.RecordBytes != record_bytes || record_bytes <= 0 || offset < 0 ||
      offset > static_cast<std::int64_t>(session.MFTImage.size()) - record_bytes) {
    return false;
  }
  const std::span<const std::uint8_t> image(session.MFTImage);
  const std::int64_t number = ReadRecordNumber(image, static_cast<ImagePos>(offset));
  if (!mft.RecordInUse(number) || number > kLargest / record_bytes) {
    return false;
  }
  std::vector<std::uint8_t> today(static_cast<std::size_t>(record_bytes));
  if (!ReadRunBytes(session, mft.Runs, mft.ClusterBytes, number * record_bytes, today)) {
    return false;
  }
  ApplyFixups(today, 0, static_cast<std::uint64_t>(record_bytes));
  return std::equal(today.begin(), today.end(), image.begin() + offset);
}

void DecideFileStates(ScanSession& session, ScanObserver& observer) {
  session.States.Reset(session.Geometry.BytesPerRecord);
  const TodayAllocation today = ReadTodayAllocation(session, observer);
  if (!today.Known) {
    session.States.UnknownReason = today.UnknownReason;
    observer.Log("Each file's state is unknown: " + today.UnknownReason);
    return;
  }
  observer.Log("Clusters in use today read from the new " + today.FileSystem + "'s allocation");
  for (const UnknownSpan& span : today.Unknown) {
    observer.Log("Files with bytes in part of the volume read unknown: " + span.Reason);
  }
  const std::int64_t cluster_bytes = session.Geometry.BytesPerCluster;
  const bool ntfs_today = !today.Mft.Runs.empty();
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(session.Geometry));
  const std::int64_t image_size =
      std::min(session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  // Every base record of the image, so that each file the catalogue lists
  // (by its record's offset) finds its condition; folders and records the
  // scan did not list get one too, which nothing looks up.
  TMFTFile walked;
  ScanObserver no_pump;
  std::int64_t count = 0;
  for (std::int64_t offset = 0; offset + record_bytes <= image_size; offset += record_bytes) {
    if (++count % kRecordsPerPump == 0) {
      observer.ProcessMessages();
    }
    if (!session.ScanRunning || session.SkipRequested) {
      session.States.UnknownReason = kStatesNotDecided;
      return;
    }
    const auto pos = static_cast<ImagePos>(offset);
    // The image is far larger than the caches and the walk reads a few scattered
    // lines of each record, which the processor does not fetch ahead by
    // itself: ask for those of a record a few steps on.
    if (offset + (kPrefetchRecords + 1) * record_bytes <= image_size) {
      const std::uint8_t* ahead = session.MFTImage.data() + pos + kPrefetchRecords * record_bytes;
      for (std::int64_t line = 0; line < kPrefetchBytes; line += kCacheLineBytes) {
        __builtin_prefetch(ahead + line);
      }
    }
    if (!HasScanSignature(std::span<const std::uint8_t>(session.MFTImage).subspan(pos)) ||
        IsExtensionRecord(session.MFTImage, pos)) {
      continue;
    }
    ApplyFixups(session.MFTImage, pos, static_cast<std::uint64_t>(record_bytes));
    const std::span<const std::uint8_t> record =
        std::span<const std::uint8_t>(session.MFTImage)
            .subspan(pos, static_cast<std::size_t>(record_bytes));
    const TMFTFile* file = &walked;
    if (WalkData(record, session.Geometry, walked, no_pump) == Walked::NeedsDecoder) {
      // Pieces in extension records: joined as the restorer joins them.
      if (!DecodeFileRecord(session, offset, observer)) {
        continue;
      }
      file = &session.CurrentFile;
    }
    if (file->SizeDamaged) {
      // Its record claims more than the volume holds: it is listed and
      // restored with its size bounded, and nothing tells what is whole.
      session.States.Set(offset, {});
      AddUnknownReason(session.States, std::string(kSizeDamaged));
      continue;
    }
    if (const UnknownSpan* span = UnknownSpanOf(*file, cluster_bytes, today.Unknown)) {
      // Some of its bytes lie where what is written today is not known.
      session.States.Set(offset, {});
      AddUnknownReason(session.States, span->Reason);
      continue;
    }
    FileCondition condition = ConditionOf(*file, cluster_bytes, today.InUse);
    if (IsDamaged(condition) && ntfs_today && IsTodaysRecord(session, today.Mft, offset)) {
      // A file of today's volume: the clusters its volume has in use are its
      // own; only another partition lying over them can have overwritten them.
      condition = ConditionOf(*file, cluster_bytes, today.OtherInUse);
    }
    session.States.Set(offset, condition);
  }
  if (!session.States.Decided()) {
    // Nothing was found to decide: no file reads as unknown for a reason.
    session.States.UnknownReason.clear();
  }
}

FileStateCounts CountFileStates(const ScanSession& session) {
  FileStateCounts counts;
  for (const std::string& section : session.Catalog.ReadSections()) {
    for (const NamedEntry& file : session.Catalog.ReadEntries(section)) {
      if (file.Text && file.Text->empty()) {
        continue;  // a find.ini line without a value: no file, no row in the list
      }
      const FileCondition condition = session.States.Of(file.Entry.RecordOffset);
      if (condition.State == FileState::Intact) {
        ++counts.Intact;
      } else if (IsDamaged(condition)) {
        ++counts.Damaged;
      } else {
        ++counts.Unknown;
      }
    }
  }
  return counts;
}

std::string FileStatesLine(const ScanSession& session) {
  const FileStateCounts counts = CountFileStates(session);
  std::string line = "Files intact: " + std::to_string(counts.Intact) +
                     ", damaged (partly or wholly overwritten): " + std::to_string(counts.Damaged) +
                     ", unknown: " + std::to_string(counts.Unknown);
  if (counts.Unknown > 0 && !session.States.UnknownReason.empty()) {
    line += " (" + session.States.UnknownReason + ")";
  }
  return line;
}

}  // namespace kelvara::engine
