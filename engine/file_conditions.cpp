#include "engine/file_conditions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/file_record_decoder.h"
#include "engine/mft_record.h"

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

// The catalogue's record offsets, each once.
std::vector<std::int64_t> CatalogRecordOffsets(const ScanSession& session) {
  std::vector<std::int64_t> offsets;
  for (const std::string& section : session.Catalog.ReadSections()) {
    for (const NamedEntry& file : session.Catalog.ReadEntries(section)) {
      if (file.Entry.RecordOffset > 0 && file.Entry.RecordOffset < session.MFTImageSize) {
        offsets.push_back(file.Entry.RecordOffset);
      }
    }
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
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
  const std::int64_t size = std::max<std::int64_t>(file.DataSize, 0);
  std::int64_t file_at = 0;  // the file's byte where the run begins
  std::int64_t total = 0;
  std::int64_t used = 0;
  for (const DataRun& run : file.RunList) {
    if (file_at >= size) {
      break;
    }
    if (run.Clusters <= 0 || run.Clusters > (kLargest - file_at) / cluster_bytes) {
      break;
    }
    const std::int64_t run_bytes = std::min(run.Clusters * cluster_bytes, size - file_at);
    if (!run.Hole && run.StartCluster >= 0 && run.StartCluster <= kLargest / cluster_bytes) {
      total += run_bytes;
      used += in_use.InUseBytes(run.StartCluster * cluster_bytes, run_bytes);
    }
    file_at += run_bytes;
  }
  return FromShare(used, total);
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
    return;
  }
  const std::int64_t cluster_bytes = session.Geometry.BytesPerCluster;
  const bool ntfs_today = !today.Mft.Runs.empty();
  for (const std::int64_t offset : CatalogRecordOffsets(session)) {
    observer.ProcessMessages();
    if (!session.ScanRunning || session.SkipRequested) {
      session.States.UnknownReason = "the scan was stopped before every file's state was decided";
      return;
    }
    if (!DecodeFileRecord(session, offset, observer)) {
      continue;
    }
    FileCondition condition = ConditionOf(session.CurrentFile, cluster_bytes, today.InUse);
    if (IsDamaged(condition) && ntfs_today && IsTodaysRecord(session, today.Mft, offset)) {
      // A file of today's volume: the clusters in use are its own.
      condition = {FileState::Intact, 0};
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
