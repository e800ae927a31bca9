#include "recovery/restore_commands.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "engine/base/checked_math.h"
#include "engine/records/file_record_decoder.h"
#include "engine/volume/volume_reader.h"
#include "recovery/copy_threads.h"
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
std::shared_ptr<const platform::OutputFolder> OpenDestination(const engine::ScanSession& session,
                                                              const std::string& destination,
                                                              RestoreSummary& summary) {
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  if (source != nullptr) {
    if (std::optional<std::string> refusal = DestinationRefusal(*source, destination)) {
      summary.Error = *refusal;
      summary.DestinationRefused = true;
      return nullptr;
    }
  }
  std::string error;
  std::optional<platform::OutputFolder> folder = platform::OutputFolder::Open(destination, &error);
  if (!folder) {
    summary.Error = "Cannot open the destination folder " + destination + ": " + error;
    return nullptr;
  }
  summary.LeftoversRemoved += folder->RemoveLeftovers();
  return std::make_shared<const platform::OutputFolder>(std::move(*folder));
}

// Whether the destination is still what its path leads to; when it is not
// (unmounted, removed, replaced), the summary says so and the command ends.
bool DestinationStays(const platform::OutputFolder& destination, RestoreSummary& summary) {
  if (summary.DestinationVanished) {
    return false;
  }
  if (destination.StillAtItsPath()) {
    return true;
  }
  summary.DestinationVanished = true;
  summary.Error = "The destination folder " + destination.Path() +
                  " is gone (unmounted, removed or replaced while the files were written): the "
                  "files restored are not there";
  return false;
}

// The bytes a file counts with in a plan: its size, 0 for a damaged
// negative one.
std::int64_t PlannedBytes(const engine::CatalogEntry& entry) {
  return std::max<std::int64_t>(entry.Size, 0);
}

// Why options leave out the file whose record lies at offset.
enum class LeftOut { No, NotIntact, NotDeleted, New };

LeftOut LeftOutBy(const engine::ScanSession& session, std::int64_t offset,
                  const RestoreOptions& options) {
  const engine::FileLife life = session.States.LifeOf(offset);
  if (life == engine::FileLife::New && !options.IncludeNew) {
    return LeftOut::New;
  }
  if (options.DeletedOnly && life != engine::FileLife::Deleted) {
    return LeftOut::NotDeleted;
  }
  if (options.IntactOnly && session.States.Of(offset).State != engine::FileState::Intact) {
    return LeftOut::NotIntact;
  }
  return LeftOut::No;
}

// A damaged file that options (their life choices; IntactOnly is what the
// count asks about) let through.
bool DamagedAndWritten(const engine::ScanSession& session, std::int64_t offset,
                       RestoreOptions options) {
  options.IntactOnly = false;
  return engine::IsDamaged(session.States.Of(offset)) &&
         LeftOutBy(session, offset, options) == LeftOut::No;
}

// Whether the entry is written under options, and so counts in the plan.
bool Planned(const engine::ScanSession& session, const engine::CatalogEntry* entry,
             const RestoreOptions& options) {
  const std::int64_t offset = UsableRecordOffset(session, entry);
  return offset != 0 && LeftOutBy(session, offset, options) == LeftOut::No;
}

void AddToPlan(RestorePlan& plan, const engine::CatalogEntry& entry) {
  ++plan.Files;
  plan.Bytes = engine::CheckedAdd(plan.Bytes, PlannedBytes(entry)).value_or(INT64_MAX);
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
    if (result.Stopped) {
      // Discarded by the copy: it never takes its name.
      summary.CutFiles.push_back(file->Path());
      return true;
    }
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

// The sink of a file written on the command's thread: the copy's close
// leaves it open (it is closed, and so named, when it is reported in its
// turn); a discard removes it at once.
class KeptOpen final : public CopySink {
 public:
  explicit KeptOpen(platform::OutputFile& file) : file_(file) {}
  bool Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes); }
  bool Close() override { return true; }
  void Discard() override { file_.Discard(); }
  std::string Error() const override { return file_.Error(); }
  std::optional<platform::FileIdentity> Identity() const override { return file_.Identity(); }

 private:
  platform::OutputFile& file_;
};

// The file created as written stands under the fallback name (or its free
// variant "File 4 (2).txt") because name itself could not be created: it is
// neither name nor a free variant of name.
bool UnderFallback(std::string_view written, std::string_view name, std::string_view fallback) {
  if (written == name || fallback.empty()) {
    return false;
  }
  const auto stem = [](std::string_view text) {
    return std::string(text.substr(0, text.size() - NameExtension(text).size()));
  };
  if (written.starts_with(stem(name) + " (")) {
    return false;
  }
  return written == fallback || written.starts_with(stem(fallback) + " (");
}

// Once this many files are created ahead of the oldest one whose copy is not
// yet reported, the command's thread copies files itself or waits: enough to
// keep every helper busy while it decodes and creates the next.
constexpr std::size_t kMostFilesAhead = 16;
// Files open at most at once; with this many the command's thread waits for
// the oldest copy. Far below the process's limit of open files.
constexpr std::size_t kMostFilesOpen = 2 * kMostFilesAhead;
// While it waits for a helper's copy, the command's thread processes pending
// messages this often, so that the window and Stop answer.
constexpr std::chrono::milliseconds kPumpInterval{25};

// Writes a command's entries: each is created and decoded in the order
// given; its plain runs are copied by a helper thread where there are
// helpers, or by this thread when it is kMostFilesAhead files ahead (the
// other kinds of data are written at once), and each file is reported,
// counted and closed in the order given, once its copy is over.
// So what the observer and the summary see is what one thread copying file
// after file would give them:
//   - a write that fails stops the command: the files created after that one
//     are taken back (removed, each only while its name still leads to the
//     file this command made) and never reported;
//   - a Stop (results_busy clear) ends the copies under way between two
//     pieces and takes back the files they were writing, and those whose
//     copy had not begun; the files whose copy was over stay and count.
// It tells the observer the progress of the whole restore against the plan
// given to Start.
class EntryWriter {
 public:
  EntryWriter(engine::ScanSession& session, const bool& results_busy, RestoreObserver& observer,
              RestoreSummary& summary, const RestoreOptions& options, bool count_empty,
              std::shared_ptr<const platform::OutputFolder> destination)
      : destination_(std::move(destination)),
        session_(session),
        results_busy_(results_busy),
        observer_(observer),
        summary_(summary),
        options_(options),
        count_empty_(count_empty) {
    // Streams are written right after their file, from this thread.
    const unsigned threads = options.Streams
                                 ? 0
                                 : options.CopyHelpers.value_or(CopyThreads::ThreadsFor(
                                       std::max(std::thread::hardware_concurrency(), 1u)));
    if (threads > 0) {
      threads_ = std::make_unique<CopyThreads>(session, threads);
    }
  }
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;
  ~EntryWriter() { (void)Complete(); }

  // What the command will write: told to the observer, with the progress
  // at 0.
  void Start(const RestorePlan& plan) {
    plan_ = plan;
    observer_.Planned(plan);
    Advance();
  }

  // The files counted as restored so far, those written but not yet
  // reported included.
  [[nodiscard]] std::int32_t RestoredSoFar() const { return summary_.Restored + counted_ahead_; }

  // Writes the entry at offset into folder as name or, when name cannot be
  // made, fallback. outside: the entry belongs in a folder that could not be
  // made. False when the command has to stop (a failed write).
  // bytes: the file's size in the plan.
  bool Write(const std::shared_ptr<const platform::OutputFolder>& folder, std::string_view name,
             std::string_view fallback, std::int64_t offset, std::int64_t bytes, bool outside) {
    const engine::FileCondition condition = session_.States.Of(offset);
    switch (LeftOutBy(session_, offset, options_)) {
      case LeftOut::No:
        break;
      case LeftOut::NotIntact:
        ++summary_.SkippedNotIntact;
        return true;
      case LeftOut::NotDeleted:
        ++summary_.SkippedNotDeleted;
        return true;
      case LeftOut::New:
        ++summary_.SkippedNew;
        return true;
    }
    std::optional<platform::OutputFile> file =
        CreateRestoredFile(*folder, name, std::optional<std::string_view>(fallback));
    if (!file) {
      ++summary_.NotCreated;
      Handled(bytes);
      // A file that cannot be made may mean the destination went away.
      return DestinationStays(*destination_, summary_);
    }
    Pending entry{
        folder,  file->Path(),      file->Name(),          condition,   offset, bytes, outside, {},
        nullptr, std::string(name), std::string(fallback), std::nullopt};
    const CopyProgress progress = [this, bytes](std::int64_t percent) { Part(bytes, percent); };
    // Every file stays open and unnamed until it is reported, so that files
    // take their names in the order given, whichever copy ends first.
    PreparedCopy prepared;
    {
      KeptOpen sink(*file);
      prepared = PrepareCopy(session_, offset, sink, observer_, results_busy_, progress);
      if (prepared.Runs && !threads_) {
        MessagePace pace(observer_, results_busy_, progress);
        (void)CopyRuns(session_, *prepared.Runs, sink, pace, buffer_, prepared.Result);
        prepared.Result = Finish(sink, std::move(prepared.Result));
        prepared.Runs.reset();
      }
    }
    if (prepared.Runs) {
      entry.Job = std::make_shared<RunsCopyJob>(std::move(*file), std::move(*prepared.Runs),
                                                std::move(prepared.Result));
      threads_->Add(entry.Job);
    } else {
      entry.Result = std::move(prepared.Result);
      entry.File = std::move(*file);
    }
    counted_ahead_ += Counts(entry) ? 1 : 0;
    pending_.push_back(std::move(entry));
    if (!ReportDone()) {
      return false;
    }
    if (threads_ && pending_.size() >= kMostFilesAhead) {
      // This thread is ahead of the helpers: it copies a file itself, the
      // one added last, unless the helpers have taken every one or the
      // oldest copy holds back too many files (a helper copying a large
      // file while this thread copies every small one after it).
      if (const std::shared_ptr<RunsCopyJob> job =
              pending_.size() < kMostFilesOpen ? threads_->TakeLast() : nullptr) {
        MessagePace pace(observer_, results_busy_, {});
        (void)CopyRuns(session_, job->Runs, job->File, pace, buffer_, job->Result);
        job->Done = true;
        return ReportDone();
      }
      // Half the files ahead are waited for at once, so this thread sleeps
      // and wakes once for them, not once a file.
      while (pending_.size() > kMostFilesAhead / 2) {
        WaitUntilReportable(pending_.size() - kMostFilesAhead / 2 - 1);
        if (!ReportDone()) {
          return false;
        }
      }
    }
    return true;
  }

  // Waits for every copy and reports it (see the class); when results_busy is
  // clear, the copies end first. False when a write failed. The copies are
  // waited for one by one, so that the progress moves file by file to the
  // end.
  bool Complete() {
    while (!pending_.empty()) {
      WaitFor(0);
      if (!ReportDone()) {
        return false;
      }
    }
    return true;
  }

  // The end of a command whose copies are all reported: the names given to
  // the files are flushed, and the destination is checked to be still there.
  bool Close() {
    if (!destination_) {
      return true;
    }
    (void)destination_->SyncFileSystem();
    return DestinationStays(*destination_, summary_);
  }

 private:
  struct Pending {
    std::shared_ptr<const platform::OutputFolder> Folder;
    std::string Path;  // as created, for messages
    std::string Name;  // as created in Folder
    engine::FileCondition Condition;
    std::int64_t Offset = 0;
    std::int64_t Bytes = 0;  // its size in the plan
    bool Outside = false;
    CopyResult Result;                 // when written on this thread
    std::shared_ptr<RunsCopyJob> Job;  // when copied by a helper
    std::string Asked;                 // the name asked for
    std::string Fallback;              // and its fallback
    // The file written on this thread, open and unnamed until reported.
    std::optional<platform::OutputFile> File;

    // The file was closed: a whole one has taken its final name.
    void Named(const platform::OutputFile& file) {
      Path = file.Path();
      Name = file.Name();
    }
  };

  // Whether a file copied with outcome counts as restored.
  [[nodiscard]] bool Restores(CopyOutcome outcome) const {
    return outcome == CopyOutcome::Copied || (count_empty_ && outcome == CopyOutcome::EmptyData);
  }

  // Whether the entry counts as restored, as far as is known before it is
  // reported: a helper's copy gives Copied (a failed write stops the command
  // anyway).
  [[nodiscard]] bool Counts(const Pending& entry) const {
    return entry.Job || Restores(entry.Result.Outcome);
  }

  [[nodiscard]] bool Done(const Pending& entry) const {
    return !entry.Job || threads_->WaitFor(*entry.Job, std::chrono::milliseconds(0));
  }

  // The copy of a done entry was ended by a Stop before the file's end.
  [[nodiscard]] static bool Cut(const Pending& entry) {
    return entry.Job ? entry.Job->Result.Stopped : entry.Result.Stopped;
  }

  // A read that hung and was given up on at a Stop (the source's reads wait
  // in slices and fail once the user stopped) reads as unreadable: a copy
  // with unreadable parts that is done once the restore is stopped is taken
  // for cut, not for a file whose parts are zeros.
  [[nodiscard]] bool CutByAStop(const Pending& entry) {
    const CopyResult& result = entry.Job ? entry.Job->Result : entry.Result;
    if (result.UnreadableRuns == 0) {
      return false;
    }
    observer_.ProcessMessages();
    return !results_busy_;
  }

  // A file of the plan of bytes bytes was handled.
  void Handled(std::int64_t bytes) {
    ++files_done_;
    bytes_done_ = engine::CheckedAdd(bytes_done_, bytes).value_or(INT64_MAX);
    part_ = 0;
    Advance();
  }

  // The copy under way, of a file of bytes bytes, has reached percent of it.
  void Part(std::int64_t bytes, std::int64_t percent) {
    const std::int64_t shown = std::clamp<std::int64_t>(percent, 0, 100);
    part_ = bytes / 100 * shown + bytes % 100 * shown / 100;
    Advance();
  }

  // Tells the observer where the restore is. The part under way is that of
  // the copy looked at last (with helpers, several are under way), so the
  // bytes told never go back.
  void Advance() {
    told_bytes_ = std::max(told_bytes_, engine::CheckedAdd(bytes_done_, part_).value_or(INT64_MAX));
    const std::int64_t bytes = told_bytes_;
    observer_.Advanced(files_done_, bytes);
    double share = 0.0;
    if (plan_.Bytes > 0) {
      share = static_cast<double>(bytes) / static_cast<double>(plan_.Bytes);
    } else if (plan_.Files > 0) {
      share = static_cast<double>(files_done_) / static_cast<double>(plan_.Files);
    }
    const auto percent = static_cast<std::int64_t>(std::clamp(share, 0.0, 1.0) * 100.0);
    if (percent != shown_percent_) {
      shown_percent_ = percent;
      observer_.Progress(percent);
    }
  }

  // Waits until the copy of the entry at index is over, processing messages
  // meanwhile and showing the progress of the oldest copy; a Stop seen then
  // ends the copies.
  void WaitFor(std::size_t index) {
    if (!results_busy_ && threads_) {
      threads_->Stop();
    }
    const Pending& awaited = pending_[index];
    if (!awaited.Job) {
      return;
    }
    std::int64_t shown = -1;
    while (!threads_->WaitFor(*awaited.Job, kPumpInterval)) {
      observer_.ProcessMessages();
      if (!results_busy_) {
        threads_->Stop();
      }
      const Pending& oldest = pending_.front();
      const std::int64_t percent =
          oldest.Job ? oldest.Job->Percent.load(std::memory_order_relaxed) : 100;
      if (percent != shown) {
        shown = percent;
        Part(oldest.Bytes, percent);
      }
    }
  }

  // Waits for the entry at index (those before it mostly end first), then
  // for the oldest when it is still under way, so that at least the oldest
  // can be reported.
  void WaitUntilReportable(std::size_t index) {
    WaitFor(index);
    if (!Done(pending_.front())) {
      WaitFor(0);
    }
  }

  // Reports the entries at the front whose copies are over; false, with every
  // later entry taken back, when one of them failed to write.
  bool ReportDone() {
    while (!pending_.empty() && Done(pending_.front())) {
      Pending entry = std::move(pending_.front());
      pending_.pop_front();
      counted_ahead_ -= Counts(entry) ? 1 : 0;
      const bool cut = Cut(entry) || CutByAStop(entry);
      if ((entry.Job && !entry.Job->Begun) || cut) {
        // Stopped before its copy began or before it ended: the file goes
        // again. One whose copy had begun is told as cut.
        if (cut) {
          summary_.CutFiles.push_back(entry.Path);
        }
        TakeBack(entry);
        continue;
      }
      if (!Report(entry)) {
        if (threads_) {
          threads_->Stop();
        }
        while (!pending_.empty()) {
          WaitFor(0);
          TakeBack(pending_.front());
          pending_.pop_front();
        }
        counted_ahead_ = 0;
        return false;
      }
    }
    return true;
  }

  // A file that is not reported was never named: it is discarded.
  static void TakeBack(Pending& entry) {
    if (entry.Job) {
      entry.Job->File.Discard();
    } else if (entry.File) {
      entry.File->Discard();
    }
  }

  // Reports one entry whose copy is over; false when its write failed.
  bool Report(Pending& entry) {
    CopyResult result = entry.Result;
    if (entry.Job) {
      result = Finish(entry.Job->File, std::move(entry.Job->Result));
      entry.Named(entry.Job->File);
    } else if (entry.File) {
      result = Finish(*entry.File, std::move(result));
      entry.Named(*entry.File);
    }
    Handled(entry.Bytes);
    observer_.FileRestored(entry.Folder->Path(), entry.Name, result);
    if (result.Outcome == CopyOutcome::WriteFailed) {
      // The file was removed, not left under its name cut.
      summary_.Error =
          "Cannot write " + entry.Path + ": " + result.WriteError + " (the file was not kept)";
      (void)DestinationStays(*destination_, summary_);
      return false;
    }
    if (entry.Name != entry.Asked && entry.Name != entry.Fallback) {
      ++summary_.Renamed;
      summary_.RenamedFiles.push_back({entry.Path, entry.Asked});
    }
    if (result.Incomplete()) {
      ++summary_.WithUnreadableParts;
      summary_.FilesWithGaps.push_back(entry.Path);
      summary_.GapsOfFiles.push_back(UnreadableText(result));
    }
    if (result.Damage.Damaged()) {
      ++summary_.WithDamagedRecord;
    }
    if (Restores(result.Outcome)) {
      ++summary_.Restored;
      // A file with zeros where its bytes could not be read is not intact,
      // whatever the volume's allocation says of its clusters.
      const bool overwritten = engine::IsDamaged(entry.Condition);
      summary_.RestoredIntact +=
          entry.Condition.State == engine::FileState::Intact && !result.Incomplete() ? 1 : 0;
      summary_.RestoredDamaged += overwritten ? 1 : 0;
      summary_.RestoredUnreadable += result.Incomplete() && !overwritten ? 1 : 0;
      summary_.FilesOutsideTheirFolder += entry.Outside ? 1 : 0;
      if (UnderFallback(entry.Name, entry.Asked, entry.Fallback)) {
        summary_.FallbackNames.push_back({entry.Path, entry.Asked});
      }
    }
    if (options_.Streams && results_busy_) {
      return RestoreStreams(session_, *entry.Folder, entry.Name, entry.Offset, results_busy_,
                            observer_, summary_, buffer_);
    }
    return true;
  }

  std::shared_ptr<const platform::OutputFolder> destination_;
  engine::ScanSession& session_;
  const bool& results_busy_;
  RestoreObserver& observer_;
  RestoreSummary& summary_;
  const RestoreOptions& options_;
  const bool count_empty_;
  CopyBuffer buffer_;
  std::deque<Pending> pending_;
  std::int32_t counted_ahead_ = 0;
  RestorePlan plan_;
  std::int64_t files_done_ = 0;
  std::int64_t bytes_done_ = 0;  // of the files handled
  std::int64_t part_ = 0;        // copied of the file under way
  std::int64_t told_bytes_ = 0;  // the most told to the observer
  std::int64_t shown_percent_ = -1;
  std::unique_ptr<CopyThreads> threads_;
};

// The folders below the destination where sections' files go, each element
// created in turn below the one before (so a path of any length can be made).
// The first folders of the last section stay open, so that the next section,
// which mostly shares its first elements, creates and opens only those it
// does not share.
class SectionFolders {
 public:
  explicit SectionFolders(std::shared_ptr<const platform::OutputFolder> destination)
      : destination_(std::move(destination)) {}

  // The folder of section; nothing when one element cannot be made or the
  // section names no folder below the root, and the files then go into the
  // destination itself. An element longer than the destination takes is cut
  // to fit, and listed in summary.RenamedFolders. A folder stays open while
  // the files written into it are.
  std::shared_ptr<const platform::OutputFolder> Open(std::string_view section,
                                                     RestoreSummary& summary) {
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
          deeper_ ? *deeper_ : (kept_.empty() ? *destination_ : *kept_.back());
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
      // Partial files an earlier restore left here go before new ones come.
      summary.LeftoversRemoved += next->RemoveLeftovers();
      auto opened = std::make_shared<const platform::OutputFolder>(std::move(*next));
      if (kept_.size() < kMostKeptFolders) {
        kept_.push_back(std::move(opened));
        elements_.push_back(elements[i]);
      } else {
        deeper_ = std::move(opened);
      }
    }
    if (deeper_) {
      return deeper_;
    }
    return kept_.empty() ? nullptr : kept_.back();
  }

 private:
  // Folders kept open at most: a deeper folder is opened from the deepest
  // kept one each time, so that a path of thousands of levels never runs the
  // process out of file handles.
  static constexpr std::size_t kMostKeptFolders = 32;

  std::shared_ptr<const platform::OutputFolder> destination_;
  std::vector<std::string> elements_;  // the elements of the folders in kept_
  std::vector<std::shared_ptr<const platform::OutputFolder>> kept_;
  std::shared_ptr<const platform::OutputFolder> deeper_;  // the section's folder below kept_
};

// The section a row's file is looked up in.
std::string_view SectionOf(const RestoreRow& row, std::string_view shown_section) {
  return row.Section.empty() ? shown_section : std::string_view(row.Section);
}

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
  const std::shared_ptr<const platform::OutputFolder> folder =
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
  EntryWriter writer(session, results_busy, observer, summary, options, false, folder);
  writer.Start(PlanRestoreFiles(session, section, rows, options));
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
    const engine::CatalogEntry* entry =
        session.Catalog.FindEntry(SectionOf(row, section), row.Caption);
    const std::int64_t offset = UsableRecordOffset(session, entry);
    if (offset == 0) {
      continue;
    }
    const std::string fallback =
        std::string(kFallbackPrefix) + std::to_string(position) + NameExtension(row.Caption);
    if (!writer.Write(folder, row.Caption, fallback, offset, PlannedBytes(*entry), false)) {
      break;
    }
  }
  if (!writer.Complete() || !writer.Close()) {
    return summary;
  }
  if (!results_busy) {
    summary.Cancelled = true;
  } else {
    observer.Progress(100);
  }
  return summary;
}

RestorePlan PlanRestoreFiles(const engine::ScanSession& session, std::string_view section,
                             const std::vector<RestoreRow>& rows, const RestoreOptions& options) {
  RestorePlan plan;
  for (const RestoreRow& row : rows) {
    if (!row.Checked) {
      continue;
    }
    const engine::CatalogEntry* entry =
        session.Catalog.FindEntry(SectionOf(row, section), row.Caption);
    if (Planned(session, entry, options)) {
      AddToPlan(plan, *entry);
    }
  }
  return plan;
}

RestorePlan PlanRestoreFolder(const engine::ScanSession& session, std::string_view current_section,
                              const RestoreOptions& options) {
  RestorePlan plan;
  if (current_section.empty()) {
    return plan;
  }
  for (const std::string& section : session.Catalog.ReadSections()) {
    if (!section.starts_with(current_section)) {
      continue;
    }
    for (const engine::NamedEntry& file : session.Catalog.ReadEntries(section)) {
      if (Planned(session, &file.Entry, options)) {
        AddToPlan(plan, file.Entry);
      }
    }
  }
  return plan;
}

std::optional<Refusal> DestinationProblem(const engine::ScanSession& session,
                                          const std::string& destination) {
  const platform::VolumeSource* source =
      session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
  if (source != nullptr) {
    if (std::optional<Refusal> refusal = CheckDestination(*source, destination)) {
      return refusal;
    }
  }
  std::string error;
  if (!platform::OutputFolder::Open(destination, &error)) {
    return Refusal{RefusalKind::CannotOpen, error,
                   "Cannot open the destination folder " + destination + ": " + error};
  }
  return std::nullopt;
}

std::int32_t CountDamagedRows(const engine::ScanSession& session, std::string_view section,
                              const std::vector<RestoreRow>& rows, const RestoreOptions& options) {
  std::int32_t damaged = 0;
  for (const RestoreRow& row : rows) {
    if (!row.Checked) {
      continue;
    }
    const engine::CatalogEntry* entry =
        session.Catalog.FindEntry(SectionOf(row, section), row.Caption);
    if (entry != nullptr && DamagedAndWritten(session, entry->RecordOffset, options)) {
      ++damaged;
    }
  }
  return damaged;
}

std::int32_t CountDamagedInFolder(const engine::ScanSession& session,
                                  std::string_view current_section, const RestoreOptions& options) {
  std::int32_t damaged = 0;
  if (current_section.empty()) {
    return damaged;
  }
  for (const std::string& section : session.Catalog.ReadSections()) {
    if (!section.starts_with(current_section)) {
      continue;
    }
    for (const engine::NamedEntry& file : session.Catalog.ReadEntries(section)) {
      if (DamagedAndWritten(session, file.Entry.RecordOffset, options)) {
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
  const std::shared_ptr<const platform::OutputFolder> root =
      OpenDestination(session, destination, summary);
  if (!root) {
    return summary;
  }
  BusyScope busy(results_busy);
  const platform::HeldReads held = engine::HoldSelectedVolume(session);
  SectionFolders folders(root);
  EntryWriter writer(session, results_busy, observer, summary, options, true, root);
  writer.Start(PlanRestoreFolder(session, current_section, options));
  for (const std::string& section : session.Catalog.ReadSections()) {
    observer.ProcessMessages();
    if (!results_busy) {
      summary.Cancelled = true;
      break;
    }
    if (current_section.empty() || !section.starts_with(current_section)) {
      continue;
    }
    const std::shared_ptr<const platform::OutputFolder> made = folders.Open(section, summary);
    const std::shared_ptr<const platform::OutputFolder>& target = made ? made : root;
    const bool outside = !made && !SectionFolderElements(section).empty();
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
      const std::string fallback =
          std::string(kFallbackPrefix) + std::to_string(writer.RestoredSoFar());
      if (!writer.Write(target, key, fallback, offset, PlannedBytes(file.Entry), outside)) {
        return summary;
      }
    }
  }
  if (!writer.Complete() || !writer.Close()) {
    return summary;
  }
  if (!results_busy) {
    summary.Cancelled = true;
  } else {
    observer.Progress(100);
  }
  return summary;
}

}  // namespace kelvara::recovery
