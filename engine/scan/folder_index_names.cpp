#include "engine/scan/folder_index_names.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/base/checked_math.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/file_name.h"
#include "engine/ntfs/index_block.h"
#include "engine/ntfs/known_record.h"
#include "engine/records/mft_record.h"
#include "engine/scan/file_conditions.h"
#include "engine/scan/folder_discovery.h"
#include "engine/scan/index_block_search.h"
#include "engine/scan/step_pace.h"
#include "engine/scan/step_progress.h"
#include "engine/today/today_allocation.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {
namespace {

// A folder's index of file names is called "$I30" (UTF-16LE).
constexpr std::array<std::uint8_t, 8> kFileNameIndex = {'$', 0, 'I', 0, '3', 0, '0', 0};

// A folder number nobody lists that records give as a parent. A record
// stores its own number in 32 bits: a larger parent number names no record
// the folder list could hold.
bool IsMissing(const FolderList& folders, std::int64_t number) {
  return number >= RecordNumber(KnownRecord::FirstUser) && number <= std::int64_t{UINT32_MAX} &&
         folders.Find(number) == FolderList::kNotFound;
}

// The records that refer to folder `number`, if any, give it `sequence`: the
// naming takes an entry for a parent only then.
bool ReferencesAgree(const FolderList& folders, std::int64_t number, std::uint16_t sequence) {
  const auto& referred = folders.References.Parents();
  const auto it = referred.find(number);
  return it == referred.end() || (!it->second.Mixed && it->second.Number == sequence);
}

// The entries of folders met in the indexes read, by the child's record
// number; only folders that no listed folder record carries are kept. Counts
// the wanted folders (number and sequence number) met so far, so that reading
// can end once each has an entry. A wanted folder's entry whose parent is
// missing in turn makes that parent wanted too (with the sequence number the
// entry gives it, when the records referring to it agree).
class FolderEntries {
 public:
  FolderEntries(const FolderList& folders,
                const std::vector<std::pair<std::int64_t, std::uint16_t>>& wanted)
      : folders_(folders), wanted_(wanted.begin(), wanted.end()) {}

  void Keep(std::vector<IndexEntryName>& entries) {
    for (IndexEntryName& entry : entries) {
      const std::int64_t number = entry.Number();
      if (!entry.IsFolder() || number < RecordNumber(KnownRecord::FirstUser) ||
          folders_.Find(number) != FolderList::kNotFound) {
        continue;
      }
      const auto wanted = wanted_.find(number);
      if (wanted != wanted_.end() && wanted->second == entry.Sequence() &&
          met_.insert(number).second) {
        WantParentOf(entry);
      }
      kept_[number].push_back(std::move(entry));
    }
    entries.clear();
  }

  [[nodiscard]] bool AllWantedMet() const { return met_.size() == wanted_.size(); }
  [[nodiscard]] std::size_t WantedLeft() const { return wanted_.size() - met_.size(); }

  [[nodiscard]] const std::vector<IndexEntryName>* Of(std::int64_t number) const {
    const auto it = kept_.find(number);
    return it == kept_.end() ? nullptr : &it->second;
  }

 private:
  void WantParentOf(const IndexEntryName& entry) {
    const std::int64_t parent = entry.ParentNumber();
    const std::uint16_t sequence = entry.ParentSequence();
    if (!IsMissing(folders_, parent) || wanted_.contains(parent) ||
        !ReferencesAgree(folders_, parent, sequence)) {
      return;  // named already, wanted already, or the naming would refuse it
    }
    wanted_.emplace(parent, sequence);
    // An entry of the parent met already: the parent is met, and its own
    // parent is wanted in turn.
    const std::vector<IndexEntryName>* kept = Of(parent);
    if (kept == nullptr) {
      return;
    }
    const auto met = std::find_if(kept->begin(), kept->end(), [&](const IndexEntryName& other) {
      return other.Sequence() == sequence;
    });
    if (met != kept->end()) {
      met_.insert(parent);
      WantParentOf(*met);
    }
  }

  const FolderList& folders_;
  std::unordered_map<std::int64_t, std::uint16_t> wanted_;
  std::unordered_set<std::int64_t> met_;
  std::unordered_map<std::int64_t, std::vector<IndexEntryName>> kept_;
};

// One stretch of an index on the volume: index bytes [First, First + Bytes)
// lie from cluster Lcn on (or nowhere, for a hole).
struct IndexStretch {
  std::uint64_t First = 0;
  std::uint64_t Bytes = 0;
  std::int64_t Lcn = 0;
  bool Hole = false;
};

// Reads the index blocks of one folder. False when the scan was stopped or
// the step skipped.
class IndexReader {
 public:
  IndexReader(ScanSession& session, ScanObserver& observer, FolderEntries& kept)
      : session_(session), observer_(observer), kept_(kept) {}

  [[nodiscard]] std::int64_t BlocksRead() const { return blocks_read_; }

  bool ReadFolder(ImagePos p) {
    if (!PumpAndContinue(session_, observer_)) {
      return false;
    }
    const std::span<const std::uint8_t> image(session_.MFTImage);
    const std::uint64_t record_size = RecordBytes(session_.Geometry);
    if (!InBounds(image, p, record_size)) {
      return true;
    }
    // The folder record was fixed up when folder discovery listed it.
    AttributeCursor cursor(image.subspan(static_cast<std::size_t>(p), record_size), kDecoderCursor);
    RecordAttribute attribute;
    std::span<const std::uint8_t> root;
    RecordAttribute allocation;
    bool has_allocation = false;
    while (cursor.Next(attribute)) {
      // The root says itself what it indexes (ReadIndexRoot); the blocks of
      // the file-name index are those of the allocation named "$I30".
      if (attribute.Type == attribute_type::kIndexRoot && !attribute.NonResident) {
        root = attribute.Value();
      } else if (attribute.Type == attribute_type::kIndexAllocation && attribute.NonResident &&
                 attribute.NameIs(kFileNameIndex)) {
        allocation = attribute;
        has_allocation = true;
      }
    }
    if (ReadIndexRoot(root, entries_)) {
      kept_.Keep(entries_);
    }
    if (!has_allocation) {
      return true;
    }
    const std::int64_t stated = IndexRootBlockBytes(root);
    return ReadBlocks(allocation, stated != 0 ? stated : kUsualIndexBlock);
  }

 private:
  // The stretches of the allocation's runs, cut at kMaxIndexBytesPerFolder and
  // at its real size; nothing when its first VCN puts no block where a block
  // can begin.
  std::vector<IndexStretch> StretchesOf(const RecordAttribute& allocation,
                                        std::int64_t cluster_bytes, std::int64_t block_bytes) {
    std::vector<IndexStretch> stretches;
    const std::optional<std::int64_t> first =
        CheckedMul(static_cast<std::int64_t>(std::min<std::uint64_t>(
                       allocation.StartVcn(), static_cast<std::uint64_t>(INT64_MAX))),
                   cluster_bytes);
    if (!first || *first % block_bytes != 0 || *first >= kMaxIndexBytesPerFolder) {
      return stretches;
    }
    std::int64_t end = kMaxIndexBytesPerFolder;
    if (allocation.RealSize() > 0) {
      end = std::min(end, CheckedAdd(*first, allocation.RealSize()).value_or(end));
    }
    auto at = static_cast<std::uint64_t>(*first);
    const std::vector<DataRun> runs = DecodeDataRuns(
        allocation.Bytes, LoadU16(allocation.Bytes, attribute_field::kRunListOffset), observer_);
    for (const DataRun& run : runs) {
      if (at >= static_cast<std::uint64_t>(end)) {
        break;
      }
      const std::optional<std::int64_t> bytes = CheckedMul(run.Clusters, cluster_bytes);
      if (!bytes || *bytes <= 0) {
        break;
      }
      const std::uint64_t taken =
          std::min(static_cast<std::uint64_t>(*bytes), static_cast<std::uint64_t>(end) - at);
      stretches.push_back({at, taken, run.StartCluster.Value(), run.Hole});
      at += taken;
    }
    return stretches;
  }

  bool ReadBlocks(const RecordAttribute& allocation, std::int64_t block_bytes) {
    const VolumeGeometry& g = session_.Geometry;
    const std::int64_t cluster_bytes = g.BytesPerCluster;
    if (cluster_bytes <= 0 || g.BytesPerSector <= 0 || cluster_bytes % g.BytesPerSector != 0) {
      return true;
    }
    const std::vector<IndexStretch> stretches = StretchesOf(allocation, cluster_bytes, block_bytes);
    if (stretches.empty()) {
      return true;
    }
    // Batches are a multiple of a cluster and of a block (both powers of
    // two), so every read starts on a sector and every block lies in one batch.
    const auto batch =
        static_cast<std::uint64_t>(std::max({kIndexReadBatchBytes, block_bytes, cluster_bytes}));
    buffer_.resize(batch);
    const std::uint64_t end = stretches.back().First + stretches.back().Bytes;
    for (std::uint64_t from = stretches.front().First; from < end; from += batch) {
      if (!PumpAndContinue(session_, observer_)) {
        return false;
      }
      const std::uint64_t to = std::min(end, from + batch);
      std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
      reads_.clear();
      for (const IndexStretch& stretch : stretches) {
        const std::uint64_t lo = std::max(from, stretch.First);
        const std::uint64_t hi = std::min(to, stretch.First + stretch.Bytes);
        if (stretch.Hole || lo >= hi) {
          continue;
        }
        const std::optional<std::int64_t> run_byte = CheckedMul(stretch.Lcn, cluster_bytes);
        const std::optional<std::int64_t> byte =
            run_byte ? CheckedAdd(*run_byte, static_cast<std::int64_t>(lo - stretch.First))
                     : std::nullopt;
        if (!byte || *byte < 0) {
          continue;  // no volume holds it: those bytes stay zero
        }
        reads_.push_back({SectorNumber(*byte / g.BytesPerSector), buffer_.data() + (lo - from),
                          static_cast<std::int32_t>(hi - lo), false});
      }
      ReadSectorsMany(session_, reads_);
      for (const SectorRead& read : reads_) {
        if (!read.Read) {
          CountReadFailure(session_, read.Sector);
        }
      }
      const auto block = static_cast<std::uint64_t>(block_bytes);
      for (std::uint64_t b = 0; b + block <= to - from; b += block) {
        ++blocks_read_;
        const std::span<std::uint8_t> bytes(buffer_.data() + b, block);
        if (ReadIndexBlock(bytes, IndexBlockVcnAt(from + b, cluster_bytes, block_bytes),
                           entries_) == IndexBlockCheck::Good) {
          kept_.Keep(entries_);
        }
        entries_.clear();
      }
    }
    return true;
  }

  ScanSession& session_;
  ScanObserver& observer_;
  FolderEntries& kept_;
  std::vector<IndexEntryName> entries_;
  std::vector<std::uint8_t> buffer_;
  std::vector<SectorRead> reads_;
  std::int64_t blocks_read_ = 0;
};

// The entry that names folder (number, sequence) among its kept entries: a
// long name over a short one. Nothing when no entry has that sequence number
// or those that have it disagree on the parent or on the name of their kind.
const IndexEntryName* ChooseEntry(const std::vector<IndexEntryName>& entries,
                                  std::uint16_t sequence) {
  const IndexEntryName* long_name = nullptr;
  const IndexEntryName* short_name = nullptr;
  for (const IndexEntryName& entry : entries) {
    if (entry.Sequence() != sequence) {
      continue;
    }
    const IndexEntryName* other = long_name != nullptr ? long_name : short_name;
    if (other != nullptr && other->ParentReference != entry.ParentReference) {
      return nullptr;
    }
    const IndexEntryName*& slot =
        entry.NameSpace == file_name_value::kShortNameSpace ? short_name : long_name;
    if (slot != nullptr && slot->Name != entry.Name) {
      return nullptr;
    }
    slot = &entry;
  }
  return long_name != nullptr ? long_name : short_name;
}

// Searches the data area for the blocks of the wanted folders still without
// an entry, where the volume's size and the session's setting allow it.
void SearchDataArea(ScanSession& session, ScanObserver& observer, FolderEntries& kept,
                    IndexNamingResult& result) {
  if (kept.AllWantedMet() || session.SearchIndexBlocks == IndexBlockSearch::Off ||
      !PumpAndContinue(session, observer)) {
    return;
  }
  const std::int64_t volume_bytes = VolumeByteCount(session.Geometry).value_or(INT64_MAX);
  const std::string left = std::to_string(kept.WantedLeft());
  if (session.SearchIndexBlocks == IndexBlockSearch::UpToBound &&
      volume_bytes > kAutomaticIndexSearchBytes) {
    constexpr int kGiBShift = 30;
    observer.Notice(
        left + " missing folders have no entry in the surviving folders' indexes; the " +
        std::to_string((volume_bytes >> kGiBShift) +
                       ((volume_bytes & ((std::int64_t{1} << kGiBShift) - 1)) != 0)) +
        " GiB volume is larger than " + std::to_string(kAutomaticIndexSearchBytes >> kGiBShift) +
        " GiB, the size searched on its own for their index blocks (kelvara-cli scan "
        "--search-index-blocks searches a volume of any size)");
    return;
  }
  observer.Log("Searching the volume for the index blocks of " + left +
               " missing folders (Skip ends the search)...");
  const auto started = std::chrono::steady_clock::now();
  // Today's own index blocks name today's folders, which may carry an old
  // folder's number and sequence number: what today's file system has
  // allocated is left out of the search (nothing, where it cannot be read).
  const TodayAllocation today = ReadAndLogTodayAllocation(session, observer);
  if (!PumpAndContinue(session, observer)) {
    return;
  }
  const IndexSearchFigures figures = SearchIndexBlocks(
      session, observer,
      [&kept](std::vector<IndexEntryName>& entries) {
        kept.Keep(entries);
        return kept.AllWantedMet();
      },
      today.Known ? &today.InUse : nullptr);
  result.Searched = true;
  result.SearchEnded = figures.Ended;
  result.BytesSearched = figures.BytesSearched;
  result.VolumeBytes = figures.VolumeBytes;
  result.BlocksFound = figures.BlocksFound;
  result.BlocksOfToday = figures.BlocksOfToday;
  result.SearchTime = std::chrono::steady_clock::now() - started;
}

// "Index blocks searched for: 1024.0 of 1024.0 MiB in 3 s, 57 blocks found".
std::string SearchLine(const IndexNamingResult& result) {
  constexpr double kMiB = 1024.0 * 1024.0;
  char figures[96];
  std::snprintf(figures, sizeof figures, "%.1f of %.1f MiB",
                static_cast<double>(result.BytesSearched) / kMiB,
                static_cast<double>(result.VolumeBytes) / kMiB);
  return std::string("Index blocks searched for: ") + figures + " in " +
         DurationText(result.SearchTime) + ", " + std::to_string(result.BlocksFound) +
         " blocks found (" + std::to_string(result.BlocksOfToday) +
         " of them in use today, passed over)" +
         (result.SearchEnded ? "" : " (the search was ended early)");
}

}  // namespace

IndexNamingResult NameFoldersFromIndexEntries(ScanSession& session, ScanObserver& observer) {
  IndexNamingResult result;
  FolderList& folders = session.Folders;
  const auto& parents = folders.References.Parents();
  std::vector<std::pair<std::int64_t, std::uint16_t>> wanted;
  for (const auto& [number, sequence] : parents) {
    if (IsMissing(folders, number)) {
      ++result.Missing;
      if (!sequence.Mixed) {
        wanted.emplace_back(number, sequence.Number);
      }
    }
  }
  if (result.Missing == 0) {
    return result;
  }
  std::sort(wanted.begin(), wanted.end());  // the same names in the same order on every run

  // Every surviving folder's index may hold the entries wanted; reading ends
  // once each wanted folder has one (entries that would disagree with it in
  // the indexes not read are then not seen).
  FolderEntries kept(folders, wanted);
  IndexReader reader(session, observer, kept);
  for (const ImagePos p : folders.References.FolderRecords()) {
    if (kept.AllWantedMet() || !reader.ReadFolder(p)) {
      break;
    }
  }
  result.BlocksRead = reader.BlocksRead();
  SearchDataArea(session, observer, kept, result);

  // Named folders whose parents are missing in turn are named the same way;
  // each number is tried once, so a circle of parents ends.
  std::deque<std::pair<std::int64_t, std::uint16_t>> queue(wanted.begin(), wanted.end());
  std::unordered_set<std::int64_t> tried;
  while (!queue.empty()) {
    const auto [number, sequence] = queue.front();
    queue.pop_front();
    if (!tried.insert(number).second || !IsMissing(folders, number)) {
      continue;
    }
    const std::vector<IndexEntryName>* entries = kept.Of(number);
    const IndexEntryName* entry = entries == nullptr ? nullptr : ChooseEntry(*entries, sequence);
    if (entry == nullptr) {
      continue;
    }
    std::string name = entry->Name;
    if (!AcceptFolderName(name)) {
      continue;
    }
    folders.Append(number, entry->ParentNumber(), std::move(name));
    ++result.Named;
    const std::int64_t parent = entry->ParentNumber();
    if (!IsMissing(folders, parent) || tried.contains(parent)) {
      continue;
    }
    if (!ReferencesAgree(folders, parent, entry->ParentSequence())) {
      continue;
    }
    if (!parents.contains(parent)) {
      ++result.Missing;  // no record refers to it: only the entry tells of it
    }
    queue.emplace_back(parent, entry->ParentSequence());
  }
  if (result.Searched) {
    observer.Log(SearchLine(result));
  }
  observer.Log("Folders named from index entries: " + std::to_string(result.Named) + " of " +
               std::to_string(result.Missing) + " missing (" + std::to_string(result.BlocksRead) +
               " index blocks read)");
  return result;
}

}  // namespace kelvara::engine
