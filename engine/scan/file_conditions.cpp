#include "engine/scan/file_conditions.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/ntfs/attribute.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/data_bounds.h"
#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/known_record.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/records/file_record_decoder.h"
#include "engine/records/mft_record.h"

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
    if (!IsUnnamedData(a)) {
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

// Today's MFT records, read a chunk at a time: on a volume that was not
// formatted the walk meets them in today's order, so one read serves many.
class TodayRecords {
 public:
  TodayRecords(const ScanSession& session, const TodayMft& mft)
      : session_(session), mft_(mft), mft_bytes_(RunBytes(mft.Runs, mft.ClusterBytes)) {}

  // True when the record of the image at offset is record `number` of
  // today's MFT as it stands there now, in use by today's record bitmap (see
  // IsTodaysRecord).
  [[nodiscard]] bool Matches(std::int64_t offset) {
    const std::int64_t record_bytes = session_.Geometry.BytesPerRecord;
    if (mft_.RecordBytes != record_bytes || record_bytes <= 0 || offset < 0 ||
        offset > static_cast<std::int64_t>(session_.MFTImage.size()) - record_bytes) {
      return false;
    }
    const std::span<const std::uint8_t> image(session_.MFTImage);
    const std::int64_t number = ReadRecordNumber(image, static_cast<ImagePos>(offset));
    if (!mft_.RecordInUse(number) || number > kLargest / record_bytes) {
      return false;
    }
    const std::int64_t at = number * record_bytes;
    std::span<std::uint8_t> today;
    if (Load(at)) {
      today = std::span<std::uint8_t>(chunk_).subspan(static_cast<std::size_t>(at - chunk_at_),
                                                      static_cast<std::size_t>(record_bytes));
    } else {
      single_.assign(static_cast<std::size_t>(record_bytes), 0);
      if (!ReadRunBytes(session_, mft_.Runs, mft_.ClusterBytes, at, single_)) {
        return false;
      }
      today = single_;
    }
    copy_.assign(today.begin(), today.end());
    ApplyFixups(copy_, 0, static_cast<std::uint64_t>(record_bytes));
    return std::equal(copy_.begin(), copy_.end(), image.begin() + offset);
  }

 private:
  // True when the chunk holding the record at byte `at` of today's MFT is
  // read (whole records only: a chunk is a multiple of the record size).
  bool Load(std::int64_t at) {
    const std::int64_t record_bytes = mft_.RecordBytes;
    const std::int64_t chunk_bytes =
        std::max(record_bytes, kAllocationChunkBytes / record_bytes * record_bytes);
    if (chunk_at_ >= 0 && at >= chunk_at_ &&
        at + record_bytes <= chunk_at_ + static_cast<std::int64_t>(chunk_.size())) {
      return true;
    }
    const std::int64_t start = at / chunk_bytes * chunk_bytes;
    const std::int64_t length = std::min(chunk_bytes, mft_bytes_ - start);
    if (at + record_bytes > start + length || failed_chunk_ == start) {
      return false;
    }
    chunk_.assign(static_cast<std::size_t>(length), 0);
    if (!ReadRunBytes(session_, mft_.Runs, mft_.ClusterBytes, start, chunk_)) {
      // A bad sector in the chunk: its records are read one by one.
      failed_chunk_ = start;
      chunk_at_ = -1;
      return false;
    }
    chunk_at_ = start;
    return true;
  }

  const ScanSession& session_;
  const TodayMft& mft_;
  std::int64_t mft_bytes_ = 0;
  std::vector<std::uint8_t> chunk_;
  std::int64_t chunk_at_ = -1;
  std::int64_t failed_chunk_ = -1;
  std::vector<std::uint8_t> single_;
  std::vector<std::uint8_t> copy_;
};

// A volume in use keeps a record in use that its record bitmap gives free
// only where a write was cut short (a crash), one or two at a time; a format
// leaves every file that lived then so. This many such records make the
// volume one that was formatted.
constexpr std::int64_t kFormatEvidenceRecords = 4;

// One of today's records in use, as the life of the files below it needs it.
struct TodayRecord {
  std::uint16_t Sequence = 0;
  std::vector<std::uint64_t> Parents;  // the parent references of its $FILE_NAMEs
};

// The parent references of the base record's $FILE_NAMEs.
std::vector<std::uint64_t> ParentReferencesOf(std::span<const std::uint8_t> record) {
  std::vector<std::uint64_t> parents;
  AttributeCursor cursor(record, CursorOptions{attribute_type::kFileName, false});
  RecordAttribute a;
  while (cursor.Next(a)) {
    if (a.Type != attribute_type::kFileName || a.NonResident) {
      continue;
    }
    const std::span<const std::uint8_t> value = a.Value();
    if (value.size() >= sizeof(std::uint64_t)) {
      parents.push_back(LoadU64(value, 0));
    }
  }
  return parents;
}

// Decides whether each of today's records lies in a chain of today's folders
// up to the root: a live file in a folder that is not live is deleted with it.
// A folder the image holds no record of at all (not read, or cut off by the
// memory at hand) tells nothing: the chain is taken as the record says.
class LiveChains {
 public:
  LiveChains(const std::unordered_map<std::int64_t, TodayRecord>& records,
             const std::unordered_set<std::int64_t>& not_today)
      : records_(records), not_today_(not_today) {}

  // True when one of the record's parents is a live folder (the root, or
  // one whose own parent is). A record whose names lie elsewhere (no parent
  // in its base record) is taken as its record says.
  [[nodiscard]] bool UnderLiveFolder(const TodayRecord& record) {
    if (record.Parents.empty()) {
      return true;
    }
    return std::any_of(record.Parents.begin(), record.Parents.end(),
                       [this](std::uint64_t parent) { return FolderLive(parent); });
  }

 private:
  // The folder a reference names is today's, of that sequence number (0:
  // any), and lies in a live chain. Walked upwards without recursion: a
  // damaged volume may chain folders very deep, or in a circle.
  bool FolderLive(std::uint64_t reference) {
    path_.clear();
    bool live = false;
    for (;;) {
      const auto number = static_cast<std::int64_t>(reference & kRecordNumberMask);
      const auto sequence = static_cast<std::uint16_t>(reference >> kSequenceShift);
      const auto known = live_.find(number);
      if (known != live_.end()) {
        live = known->second;
        break;
      }
      const auto it = records_.find(number);
      if (it == records_.end()) {
        live = !not_today_.contains(number);
        break;
      }
      if ((sequence != 0 && it->second.Sequence != sequence) || path_.size() > records_.size()) {
        live = false;
        break;
      }
      path_.push_back(number);
      live_.emplace(number, false);  // a circle back here finds it not live
      if (number == RecordNumber(KnownRecord::Root)) {
        live = true;
        break;
      }
      if (it->second.Parents.empty()) {
        live = true;  // its name lies in an extension record: taken as its record says
        break;
      }
      reference = it->second.Parents.front();  // a folder has one parent
    }
    for (const std::int64_t number : path_) {
      live_[number] = live;
    }
    return live;
  }

  const std::unordered_map<std::int64_t, TodayRecord>& records_;
  const std::unordered_set<std::int64_t>& not_today_;
  std::unordered_map<std::int64_t, bool> live_;
  std::vector<std::int64_t> path_;
};

// Every base record's life where today's MFT is not read: a record that
// says it is free was deleted; one that says it is in use is deleted where
// no NTFS is in use today (the volume was formatted, or lost: every old file
// counts as deleted) and unknown where today's NTFS could not be read.
void SetLivesByRecordFlags(ScanSession& session, bool ntfs_unread) {
  session.States.Formatted = !ntfs_unread;
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(session.Geometry));
  const std::int64_t image_size =
      std::min(session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  for (std::int64_t offset = 0; offset + record_bytes <= image_size; offset += record_bytes) {
    const std::span<const std::uint8_t> record =
        std::span<const std::uint8_t>(session.MFTImage)
            .subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(record_bytes));
    if (!HasScanSignature(record)) {
      continue;
    }
    session.States.SetLife(
        offset, ntfs_unread && RecordInUse(record) ? FileLife::Unknown : FileLife::Deleted);
  }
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
  TodayRecords today(session, mft);
  return today.Matches(offset);
}

TodayAllocation ReadAndLogTodayAllocation(const Volume& volume, ScanObserver& observer) {
  TodayAllocation today = ReadTodayAllocation(volume, observer);
  for (const std::string& line : today.LogLines) {
    observer.Log(line);
  }
  return today;
}

void DecideFileStates(ScanSession& session, ScanObserver& observer) {
  session.States.Reset(session.Geometry.BytesPerRecord);
  const TodayAllocation today = ReadAndLogTodayAllocation(session, observer);
  if (!today.Known) {
    session.States.UnknownReason = today.UnknownReason;
    observer.Log("Each file's state is unknown: " + today.UnknownReason);
    SetLivesByRecordFlags(session, today.FileSystem == "NTFS");
    return;
  }
  observer.Log("Clusters in use today read from the new " + today.FileSystem + "'s allocation");
  for (const UnknownSpan& span : today.Unknown) {
    observer.Log("Files with bytes in part of the volume read unknown: " + span.Reason);
  }
  const std::int64_t cluster_bytes = session.Geometry.BytesPerCluster;
  const bool ntfs_today = !today.Mft.Runs.empty();
  if (!ntfs_today) {
    SetLivesByRecordFlags(session, false);
  }
  TodayRecords today_records(session, today.Mft);
  // Today's records in use, by number, and where they lie in the image.
  std::unordered_map<std::int64_t, TodayRecord> in_use_today;
  std::vector<std::pair<std::int64_t, std::int64_t>> todays_at;  // (offset, number)
  std::unordered_set<std::int64_t> not_today;                    // numbers of the other records
  std::int64_t abandoned = 0;  // records in use that today's MFT does not hold
  const auto record_bytes = static_cast<std::int64_t>(RecordBytes(session.Geometry));
  const std::int64_t image_size =
      std::min(session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  // Every base record of the image, so that each file the catalogue lists
  // (by its record's offset) finds its condition; folders and records the
  // scan did not list get one too, which nothing looks up.
  TMFTFile walked;
  TMFTFile decoded;  // a record whose data lies in extension records, decoded
  ScanObserver no_pump;
  std::int64_t count = 0;
  bool stopped = false;
  for (std::int64_t offset = 0; offset + record_bytes <= image_size; offset += record_bytes) {
    if (++count % kRecordsPerPump == 0) {
      observer.ProcessMessages();
    }
    if (!session.ScanRunning || session.SkipRequested) {
      stopped = true;
      break;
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
    // One of today's live records, or a file deleted from today's volume or
    // left by a format: decided after the walk, with its folders.
    const bool in_use = RecordInUse(record);
    const bool todays = ntfs_today && in_use && today_records.Matches(offset);
    if (todays) {
      const std::int64_t number = ReadRecordNumber(session.MFTImage, pos);
      in_use_today.emplace(number, TodayRecord{LoadU16(record, record_header::kSequenceNumber),
                                               ParentReferencesOf(record)});
      todays_at.emplace_back(offset, number);
    } else if (ntfs_today) {
      session.States.SetLife(offset, FileLife::Deleted);
      const std::int64_t number = ReadRecordNumber(session.MFTImage, pos);
      not_today.insert(number);
      // Records below FirstUser are the file system's own, those of them the
      // mirror holds ($MFTMirr) copied twice.
      if (in_use && number >= RecordNumber(KnownRecord::FirstUser)) {
        ++abandoned;
      }
    }
    const TMFTFile* file = &walked;
    if (WalkData(record, session.Geometry, walked, no_pump) == Walked::NeedsDecoder) {
      // Pieces in extension records: joined as the restorer joins them.
      if (!DecodeFileRecord(session, offset, observer, decoded)) {
        continue;
      }
      file = &decoded;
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
    if (IsDamaged(condition) && todays) {
      // A file of today's volume: the clusters its volume has in use are its
      // own; only another partition lying over them can have overwritten them.
      condition = ConditionOf(*file, cluster_bytes, today.OtherInUse);
    }
    session.States.Set(offset, condition);
  }
  // Old records that were in use when today's MFT gave them up: the volume
  // was formatted, and today's records are the files written since.
  session.States.Formatted = !ntfs_today || abandoned >= kFormatEvidenceRecords;
  LiveChains chains(in_use_today, not_today);
  const FileLife todays_life = session.States.Formatted ? FileLife::New : FileLife::Live;
  for (const auto& [offset, number] : todays_at) {
    session.States.SetLife(
        offset, chains.UnderLiveFolder(in_use_today.at(number)) ? todays_life : FileLife::Deleted);
  }
  if (stopped) {
    session.States.UnknownReason = kStatesNotDecided;
    return;
  }
  if (!session.States.Decided()) {
    // Nothing was found to decide: no file reads as unknown for a reason.
    session.States.UnknownReason.clear();
  }
}

namespace {

// visit(entry) for every file of the catalogue: the rows the window's file
// list shows.
template <typename Visit>
void ForEachListedFile(const ScanSession& session, Visit visit) {
  session.Catalog.VisitAllEntries([&](FindCatalog::SectionId, std::string_view,
                                      const CatalogEntry& entry,
                                      std::optional<std::string_view> text) {
    if (text && text->empty()) {
      return;  // a find.ini line without a value: no file, no row in the list
    }
    visit(entry);
  });
}

}  // namespace

FileStateCounts CountFileStates(const ScanSession& session) {
  FileStateCounts counts;
  ForEachListedFile(session, [&](const CatalogEntry& entry) {
    const FileCondition condition = session.States.Of(entry.RecordOffset);
    if (condition.State == FileState::Intact) {
      ++counts.Intact;
    } else if (IsDamaged(condition)) {
      ++counts.Damaged;
    } else if (IsCarved(condition)) {
      ++counts.Carved;
    } else {
      ++counts.Unknown;
    }
  });
  return counts;
}

FileLifeCounts CountFileLives(const ScanSession& session) {
  FileLifeCounts counts;
  ForEachListedFile(session, [&](const CatalogEntry& entry) {
    switch (session.States.LifeOf(entry.RecordOffset)) {
      case FileLife::Deleted:
        ++counts.Deleted;
        break;
      case FileLife::Live:
        ++counts.Live;
        break;
      case FileLife::New:
        ++counts.New;
        break;
      case FileLife::Unknown:
        ++counts.Unknown;
        break;
    }
  });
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
  if (counts.Carved > 0) {
    line += ", found by their contents (carved): " + std::to_string(counts.Carved);
  }
  return line;
}

}  // namespace kelvara::engine
