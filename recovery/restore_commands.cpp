#include "recovery/restore_commands.h"

#include <algorithm>
#include <optional>

#include "engine/file_record_decoder.h"
#include "engine/volume_reader.h"
#include "recovery/destination_check.h"

namespace kelvara::recovery {
namespace {

// A section begins with the drive letter, its colon and a backslash
// ("C:\"), which are not re-created below the destination.
constexpr std::size_t kDrivePrefixLength = 3;
constexpr char kSectionSeparator = '\\';
constexpr std::string_view kFallbackPrefix = "File ";

// Sets the busy flag for a command's run and clears it on every way out.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
};

// Opens the destination, or gives the reason in summary.Error. A
// destination on the volume being recovered, or holding its image, is refused.
std::optional<platform::OutputFolder> OpenDestination(const engine::ScanSession& session,
                                                      const std::string& destination,
                                                      RestoreSummary& summary) {
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  if (source != nullptr) {
    if (std::optional<std::string> refusal = DestinationRefusal(*source, destination)) {
      summary.Error = *refusal;
      summary.DestinationRefused = true;
      return std::nullopt;
    }
  }
  std::string error;
  std::optional<platform::OutputFolder> folder = platform::OutputFolder::Open(destination, &error);
  if (!folder) {
    summary.Error = "Cannot open the destination folder " + destination + ": " + error;
  }
  return folder;
}

// Writes each named stream of the file at offset beside written_name as
// "NAME:STREAM"; false when the command has to stop (a failed write).
bool RestoreStreams(engine::ScanSession& session, const platform::OutputFolder& folder,
                    std::string_view written_name, std::int64_t offset, const bool& results_busy,
                    RestoreObserver& observer, RestoreSummary& summary, CopyBuffer& buffer) {
  for (const std::string& stream : engine::NamedStreams(session, offset, observer)) {
    const std::string name = std::string(written_name) + ":" + stream;
    std::optional<platform::OutputFile> file = CreateRestoredFile(folder, name, std::nullopt);
    if (!file) {
      ++summary.NotCreated;
      continue;
    }
    const CopyResult result =
        CopyFileData(session, offset, *file, observer, results_busy, {}, stream, &buffer);
    observer.FileRestored(folder.Path(), name, result);
    if (result.Outcome == CopyOutcome::WriteFailed) {
      summary.Error = "Cannot write " + file->Path() + ": " + result.WriteError;
      return false;
    }
    summary.WithUnreadableParts += result.Incomplete() ? 1 : 0;
    ++summary.StreamsRestored;
  }
  return true;
}

// Writes one entry; false when the command has to stop (a failed write).
bool RestoreEntry(engine::ScanSession& session, const platform::OutputFolder& folder,
                  std::string_view name, std::string_view fallback, std::int64_t offset,
                  bool count_empty, const bool& results_busy, RestoreObserver& observer,
                  RestoreSummary& summary, bool with_progress, const RestoreOptions& options,
                  CopyBuffer& buffer) {
  const engine::FileCondition condition = session.States.Of(offset);
  if (options.IntactOnly && condition.State != engine::FileState::Intact) {
    ++summary.SkippedNotIntact;
    return true;
  }
  std::optional<platform::OutputFile> file =
      CreateRestoredFile(folder, name, std::optional<std::string_view>(fallback));
  if (!file) {
    ++summary.NotCreated;
    return true;
  }
  if (WasRenamed(*file, name, fallback)) {
    ++summary.Renamed;
  }
  CopyProgress progress;
  if (with_progress) {
    progress = [&observer](std::int64_t percent) { observer.Progress(percent); };
  }
  const CopyResult result =
      CopyFileData(session, offset, *file, observer, results_busy, progress, {}, &buffer);
  observer.FileRestored(folder.Path(), file->Name(), result);
  if (result.Outcome == CopyOutcome::WriteFailed) {
    summary.Error = "Cannot write " + file->Path() + ": " + result.WriteError;
    return false;
  }
  if (result.Incomplete()) {
    ++summary.WithUnreadableParts;
    summary.FilesWithGaps.push_back(file->Path());
  }
  if (result.Damage.Damaged()) {
    ++summary.WithDamagedRecord;
  }
  if (result.Outcome == CopyOutcome::Copied ||
      (count_empty && result.Outcome == CopyOutcome::EmptyData)) {
    ++summary.Restored;
    summary.RestoredIntact += condition.State == engine::FileState::Intact ? 1 : 0;
    summary.RestoredDamaged += engine::IsDamaged(condition) ? 1 : 0;
  }
  if (options.Streams && results_busy) {
    // The name the file was written under (its own or the fallback).
    const std::string& path = file->Path();
    const std::string written = path.substr(path.rfind('/') + 1);
    return RestoreStreams(session, folder, written, offset, results_busy, observer, summary,
                          buffer);
  }
  return true;
}

// The folders below the destination where sections' files go, each element
// created in turn below the one before (so a path of any length can be made).
// The first folders of the last section stay open, so that the next section,
// which mostly shares its first elements, creates and opens only those it
// does not share.
class SectionFolders {
 public:
  explicit SectionFolders(const platform::OutputFolder& destination) : destination_(destination) {}

  // The folder of section; nothing when one element cannot be made or the
  // section names no folder below the root, and the files then go into the
  // destination itself. An element longer than the destination takes is cut
  // to fit, and listed in summary.RenamedFolders.
  const platform::OutputFolder* Open(std::string_view section, RestoreSummary& summary) {
    const std::vector<std::string> elements = SectionFolderElements(section);
    std::size_t shared = 0;
    while (shared < elements.size() && shared < kept_.size() &&
           elements[shared] == elements_[shared]) {
      ++shared;
    }
    kept_.resize(shared);
    elements_.resize(shared);
    deeper_.reset();
    for (std::size_t i = shared; i < elements.size(); ++i) {
      const platform::OutputFolder& parent =
          deeper_ ? *deeper_ : (kept_.empty() ? destination_ : kept_.back());
      bool renamed = false;
      std::optional<platform::OutputFolder> next = parent.FittedChild(elements[i], &renamed);
      if (!next) {
        deeper_.reset();
        return nullptr;
      }
      if (renamed && std::find(summary.RenamedFolders.begin(), summary.RenamedFolders.end(),
                               next->Path()) == summary.RenamedFolders.end()) {
        summary.RenamedFolders.push_back(next->Path());
      }
      if (kept_.size() < kMostKeptFolders) {
        kept_.push_back(std::move(*next));
        elements_.push_back(elements[i]);
      } else {
        deeper_ = std::move(next);
      }
    }
    if (deeper_) {
      return &*deeper_;
    }
    return kept_.empty() ? nullptr : &kept_.back();
  }

 private:
  // Folders kept open at most: a deeper folder is opened from the deepest
  // kept one each time, so that a path of thousands of levels never runs the
  // process out of file handles.
  static constexpr std::size_t kMostKeptFolders = 32;

  const platform::OutputFolder& destination_;
  std::vector<std::string> elements_;  // the elements of the folders in kept_
  std::vector<platform::OutputFolder> kept_;
  std::optional<platform::OutputFolder> deeper_;  // the section's folder below kept_
};

}  // namespace

std::string SummaryText(std::string_view text, std::int32_t restored) {
  return std::string(text) + " " + std::to_string(restored);
}

std::vector<std::string> SectionFolderElements(std::string_view section) {
  std::vector<std::string> elements;
  const std::string_view path =
      section.size() > kDrivePrefixLength ? section.substr(kDrivePrefixLength) : std::string_view();
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(kSectionSeparator, begin);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string element(path.substr(begin, end - begin));
    begin = end + 1;
    if (element.empty() || element == ".") {
      continue;
    }
    if (element == "..") {
      element = "__";
    }
    for (char& c : element) {
      if (c == '/' || c == '\0') {
        c = '_';
      }
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

std::string NameExtension(std::string_view name) {
  const std::size_t last = name.find_last_of(".\\/:");
  if (last == std::string_view::npos || name[last] != '.') {
    return {};
  }
  const std::string_view extension = name.substr(last);
  if (extension.find('\0') != std::string_view::npos) {
    return {};
  }
  return std::string(extension);
}

RestoreSummary RestoreFiles(engine::ScanSession& session, std::string_view section,
                            const std::vector<RestoreRow>& rows, const std::string& destination,
                            bool& results_busy, RestoreObserver& observer,
                            const RestoreOptions& options) {
  RestoreSummary summary;
  if (rows.empty()) {
    return summary;
  }
  const std::optional<platform::OutputFolder> folder =
      OpenDestination(session, destination, summary);
  if (!folder) {
    return summary;
  }
  std::int64_t checked = 0;
  for (const RestoreRow& row : rows) {
    checked += row.Checked ? 1 : 0;
  }
  if (checked == 0) {
    return summary;
  }
  BusyScope busy(results_busy);
  const platform::HeldReads held = engine::HoldSelectedVolume(session);
  CopyBuffer buffer;
  std::int64_t handled = 0;
  std::int64_t shown = -1;
  for (std::size_t position = 0; position < rows.size(); ++position) {
    observer.ProcessMessages();
    if (!results_busy) {
      summary.Cancelled = true;
      break;
    }
    const RestoreRow& row = rows[position];
    if (!row.Checked) {
      continue;
    }
    const std::int64_t percent = handled * 100 / checked;
    ++handled;
    if (percent != shown) {
      shown = percent;
      observer.Progress(percent);
    }
    const std::int64_t offset =
        UsableRecordOffset(session, session.Catalog.FindEntry(section, row.Caption));
    if (offset == 0) {
      continue;
    }
    const std::string fallback =
        std::string(kFallbackPrefix) + std::to_string(position) + NameExtension(row.Caption);
    if (!RestoreEntry(session, *folder, row.Caption, fallback, offset, false, results_busy,
                      observer, summary, false, options, buffer)) {
      break;
    }
  }
  if (!results_busy) {
    summary.Cancelled = true;
  }
  observer.Progress(100);
  return summary;
}

std::int32_t CountDamagedRows(const engine::ScanSession& session, std::string_view section,
                              const std::vector<RestoreRow>& rows) {
  std::int32_t damaged = 0;
  for (const RestoreRow& row : rows) {
    if (!row.Checked) {
      continue;
    }
    const engine::CatalogEntry* entry = session.Catalog.FindEntry(section, row.Caption);
    if (entry != nullptr && engine::IsDamaged(session.States.Of(entry->RecordOffset))) {
      ++damaged;
    }
  }
  return damaged;
}

std::int32_t CountDamagedInFolder(const engine::ScanSession& session,
                                  std::string_view current_section) {
  std::int32_t damaged = 0;
  if (current_section.empty()) {
    return damaged;
  }
  for (const std::string& section : session.Catalog.ReadSections()) {
    if (!section.starts_with(current_section)) {
      continue;
    }
    for (const engine::NamedEntry& file : session.Catalog.ReadEntries(section)) {
      if (engine::IsDamaged(session.States.Of(file.Entry.RecordOffset))) {
        ++damaged;
      }
    }
  }
  return damaged;
}

RestoreSummary RestoreFolder(engine::ScanSession& session, std::string_view current_section,
                             const std::string& destination, bool& results_busy,
                             RestoreObserver& observer, const RestoreOptions& options) {
  RestoreSummary summary;
  const std::optional<platform::OutputFolder> root = OpenDestination(session, destination, summary);
  if (!root) {
    return summary;
  }
  BusyScope busy(results_busy);
  const platform::HeldReads held = engine::HoldSelectedVolume(session);
  observer.Progress(0);
  SectionFolders folders(*root);
  CopyBuffer buffer;
  for (const std::string& section : session.Catalog.ReadSections()) {
    observer.ProcessMessages();
    if (!results_busy) {
      summary.Cancelled = true;
      break;
    }
    if (current_section.empty() || !section.starts_with(current_section)) {
      continue;
    }
    const platform::OutputFolder* made = folders.Open(section, summary);
    const platform::OutputFolder& target = made != nullptr ? *made : *root;
    const bool outside = made == nullptr && !SectionFolderElements(section).empty();
    for (const engine::NamedEntry& file : session.Catalog.ReadEntries(section)) {
      observer.ProcessMessages();
      if (!results_busy) {
        summary.Cancelled = true;
        break;
      }
      const std::string& key = file.Name;
      const std::int64_t offset = UsableRecordOffset(session, &file.Entry);
      if (offset == 0) {
        continue;
      }
      const std::string fallback = std::string(kFallbackPrefix) + std::to_string(summary.Restored);
      const std::int32_t restored_before = summary.Restored;
      if (!RestoreEntry(session, target, key, fallback, offset, true, results_busy, observer,
                        summary, true, options, buffer)) {
        return summary;
      }
      if (outside && summary.Restored != restored_before) {
        ++summary.FilesOutsideTheirFolder;
      }
    }
  }
  observer.Progress(100);
  return summary;
}

}  // namespace kelvara::recovery
