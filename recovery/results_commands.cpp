/*
 * Runs the commands of the results window (showing a section, preview, restore, restore folder,
 * close) on a scan session and builds the texts they show. A restore settles the destination, asks
 * about damaged files, compares the free space, runs the command with a WindowObserver and ends in
 * FinishRestore, which reports to the user. results_busy_ ties them together: while it is set the
 * commands refuse to start, and clearing it from inside the message pump is how a running restore
 * is told to stop. target_dir_ is kept from one restore to the next, while last_options_ is built
 * afresh for each.
 */
#include "recovery/results_commands.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "engine/lost_volumes/lost_volume_search.h"
#include "platform/output_file.h"
#include "recovery/catalog_export.h"

namespace kelvara::recovery {
namespace {

// Carries a running command's pump and gauge to the window and notes the
// files written with unreadable parts.
class WindowObserver : public RestoreObserver {
 public:
  WindowObserver(ResultsWindowSide& window, engine::ProgressClock clock)
      : window_(window), tally_(std::move(clock)) {}

  // The Advance at zero counts as the first showing, so the next figures wait for kShowEvery
  // instead of following at once. Its answer does not matter here, because the totals are shown in
  // any case.
  void Planned(const RestorePlan& plan) override {
    tally_.Plan(plan);
    (void)tally_.Advance(0, 0);
    window_.ShowRestoreProgress(tally_.Figures());
  }
  void Advanced(std::int64_t files_done, std::int64_t bytes_done) override {
    if (tally_.Advance(files_done, bytes_done)) {
      window_.ShowRestoreProgress(tally_.Figures());
    }
  }

  void ProcessMessages() override { window_.ProcessMessages(); }
  void Progress(std::int64_t percent) override {
    // Only a change of the clamped value reaches the window. gauge_ starts at 0 for each observer,
    // so an opening report of 0 percent is not passed on.
    const int shown = static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
    if (shown != gauge_) {
      gauge_ = shown;
      window_.SetProgress(shown);
    }
  }
  // One file can land in both lists, when its record is damaged and some of its runs could not be
  // read. The path is joined with a single "/": "/media/out" and "/media/out/" both give
  // "/media/out/a.txt".
  void FileRestored(std::string_view folder_path, std::string_view name,
                    const CopyResult& result) override {
    if (result.UnreadableRuns == 0 && !result.Damage.Damaged()) {
      return;
    }
    std::string path(folder_path);
    if (!path.empty() && path.back() != '/') {
      path += '/';
    }
    path.append(name);
    if (result.Damage.Damaged()) {
      // Copied, not moved, because the path may be needed again for the unreadable runs below.
      damaged_records.push_back(path);
    }
    if (result.UnreadableRuns > 0) {
      // Where the file could not be read, beside its path.
      const std::string where = UnreadableText(result);
      damaged_files.push_back(where.empty() ? std::move(path) : path + "  (" + where + ")");
    }
  }

  std::vector<std::string> damaged_files;
  // Files whose record holds a size or run list that is not sound (see
  // CheckDataRuns): written only as far as it is.
  std::vector<std::string> damaged_records;

 private:
  ResultsWindowSide& window_;
  RestoreTally tally_;
  int gauge_ = 0;
};

// The folder above path (its trailing "/" ignored); the root stays itself.
std::string ParentFolder(const std::string& path) {
  std::string folder = path;
  // Without this, parent_path of "/media/out/" would be "/media/out" and not "/media". The size
  // test keeps "/" from becoming empty.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
  // A bare name such as "out" has no parent and comes back as it is.
  return parent.empty() ? folder : parent.string();
}

// The message of the default error report for a text that is not a number.
std::string InvalidIntegerText(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

}  // namespace

namespace {

// heading, then the first paths one a line and how many more there are.
std::string PathListText(std::string text, const std::vector<std::string>& paths) {
  // The cap limits only the lines written; the closing count comes from the full size of paths.
  // Entries beyond the cap are never read, which WrittenAsLines relies on. A list 5 longer than
  // kListedDamagedFiles ends with "and 5 more".
  const std::size_t listed = std::min(paths.size(), kListedDamagedFiles);
  for (std::size_t i = 0; i < listed; ++i) {
    text += "\n" + paths[i];
  }
  if (paths.size() > listed) {
    text += "\nand " + std::to_string(paths.size() - listed) + " more";
  }
  return text;
}

}  // namespace

// A single pass from left to right: "%1 of %2" with 3 and 12 gives "3 of 12". A "%" before
// anything else, or at the very end, is kept as it stands, and a marker may occur more than once
// or not at all.
std::string FillNumbers(std::string_view text, std::int64_t first, std::int64_t second) {
  std::string filled;
  filled.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      filled += std::to_string(text[i + 1] == '1' ? first : second);
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

// Works as FillNumbers does. Inserted text is not scanned again, so a folder whose name holds "%2"
// comes out unchanged; replacing the markers one after the other would break that.
std::string FillTexts(std::string_view text, std::string_view first, std::string_view second) {
  std::string filled;
  filled.reserve(text.size() + first.size() + second.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      filled += text[i + 1] == '1' ? first : second;
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

std::string RestoreProgressText(const RestoreFigures& figures, const ResultsTexts& texts) {
  const auto bytes = [](std::int64_t count) {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into an
    // enormous unsigned size.
    return engine::ByteSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)));
  };
  std::string text =
      FillNumbers(texts.ProgressFiles, figures.FilesDone, figures.FilesTotal) + ", " +
      FillTexts(texts.ProgressBytes, bytes(figures.BytesDone), bytes(figures.BytesTotal)) + ", ";
  // TimeLeft is unset until the tally can estimate it, so the line then ends with the text for an
  // unknown time instead of a made-up figure.
  if (figures.TimeLeft) {
    text += FillTexts(texts.ProgressTimeLeft, engine::DurationText(*figures.TimeLeft));
  } else {
    text += texts.ProgressTimeUnknown;
  }
  return text;
}

// An empty list gives an empty text, which FinishRestore takes as no message to show. The other
// list texts below keep the same rule.
std::string DamagedFilesText(const std::vector<std::string>& files) {
  if (files.empty()) {
    return {};
  }
  return PathListText("Parts of " + std::to_string(files.size()) +
                          (files.size() == 1 ? " file" : " files") +
                          " could not be read from the volume and were written as zeros:",
                      files);
}

namespace {

// "PATH: NAME" for each of the first files, the list as long as all of them.
std::vector<std::string> WrittenAsLines(const std::vector<FallbackName>& files) {
  std::vector<std::string> lines;
  lines.reserve(std::min(files.size(), kListedDamagedFiles));
  // Only the lines that PathListText will print are built. The resize below fills the rest with
  // empty strings, so both functions must use the same cap or blank lines would be listed.
  for (std::size_t i = 0; i < files.size() && i < kListedDamagedFiles; ++i) {
    lines.push_back(files[i].Path + ": " + PrintableText(files[i].Original));
  }
  lines.resize(files.size());  // counted beyond the listed ones
  return lines;
}

}  // namespace

std::string FallbackNamesText(const std::vector<FallbackName>& files) {
  if (files.empty()) {
    return {};
  }
  return PathListText(std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") +
                          " could not be created under their own name and were written as:",
                      WrittenAsLines(files));
}

std::string RenamedFilesText(const std::vector<FallbackName>& files) {
  if (files.empty()) {
    return {};
  }
  return PathListText("Files renamed: " + std::to_string(files.size()) +
                          " (their name was taken in the destination; written as):",
                      WrittenAsLines(files));
}

std::string DamagedRecordsText(const std::vector<std::string>& files) {
  if (files.empty()) {
    return {};
  }
  return PathListText(std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") +
                          " had a damaged size, run list or compression unit in the MFT and were "
                          "written only as far as it is sound:",
                      files);
}

std::string CutFilesText(const std::vector<std::string>& files) {
  if (files.empty()) {
    return {};
  }
  return PathListText(std::to_string(files.size()) +
                          (files.size() == 1 ? " file was" : " files were") +
                          " cut by the stop and not kept (a file is written under its name only "
                          "whole; restore again to get it):",
                      files);
}

std::string RenamedFoldersText(const std::vector<std::string>& folders) {
  if (folders.empty()) {
    return {};
  }
  return PathListText(std::to_string(folders.size()) +
                          (folders.size() == 1 ? " folder" : " folders") +
                          " had names too long for the destination and were written "
                          "with their names cut:",
                      folders);
}

ResultsCommands::ResultsCommands(engine::ScanSession& session, FileList& list,
                                 ResultsWindowSide& window, std::string temp_dir,
                                 ResultsTexts texts)
    : session_(session),
      list_(list),
      window_(window),
      temp_dir_(std::move(temp_dir)),
      texts_(std::move(texts)) {}

// Returns false and leaves section and list as they were while a command is busy or when node lies
// outside the tree: with 5 nodes, 0 to 4 are taken. results_busy_ is set during the fill so that
// no command that tests it starts on a half-filled list.
bool ResultsCommands::DListChange(int node) {
  if (results_busy_ || node < 0 || static_cast<std::size_t>(node) >= session_.Tree.NodeCount()) {
    return false;
  }
  results_busy_ = true;
  current_section_ = session_.Tree.SectionOf(node);
  list_.Fill(session_.Catalog, current_section_);
  results_busy_ = false;
  return true;
}

void ResultsCommands::SetAllChecked(bool checked) {
  if (results_busy_ || list_.Empty()) {
    return;
  }
  results_busy_ = true;
  list_.SetAllChecked(checked);
  results_busy_ = false;
}

// Writes the selected row to the temporary folder and has the window open it. Caption, size and
// section are copied out of the list first, so the preview does not depend on the list while the
// observer lets the window handle its messages.
void ResultsCommands::Button1Click(std::optional<std::size_t> selected_row) {
  if (results_busy_ || list_.Empty() || !selected_row || *selected_row >= list_.RowCount()) {
    return;
  }
  const std::string caption(list_.Caption(*selected_row));
  const std::string size_text(list_.SizeText(*selected_row));
  WindowObserver observer(window_, clock_);
  // A search's rows come from many folders: each is read from its own.
  const std::string section(list_.Section(*selected_row));
  const PreviewResult preview =
      WritePreviewFile(session_, section, caption, size_text, temp_dir_, results_busy_, observer);
  switch (preview.Outcome) {
    case PreviewOutcome::Ready: {
      // The choice rests on the caption, on whether the window knows the file type, and on whether
      // the opener would run the written file instead of showing it.
      const PreviewViewer viewer = ChoosePreviewViewer(
          caption, [this](std::string_view extension) { return window_.FileTypeKnown(extension); },
          window_.OpenerWouldRun(preview.Path));
      if (!window_.OpenPreview(preview.Path, viewer)) {
        window_.ShowMessage(texts_.ProgramNotShown);
      }
      break;
    }
    case PreviewOutcome::ViewingImpossible:
      window_.ShowMessage(texts_.ViewingImpossible);
      break;
    case PreviewOutcome::InvalidSize:
      // The size comes from the list as text, and the message quotes that same text back.
      window_.ShowMessage(InvalidIntegerText(size_text));
      break;
    case PreviewOutcome::NoTempFolder:
    case PreviewOutcome::NotCreated:
      break;
  }
}

// Serves both to start a restore and to stop one. A click during a run arrives through the
// observer's ProcessMessages, with the call that started the run still on the stack. This inner
// call only clears results_busy_ and returns; the outer one then sees its command end and goes on
// to FinishRestore.
void ResultsCommands::Button2Click(std::optional<std::size_t> selected_row) {
  if (list_.Empty()) {
    return;
  }
  if (results_busy_) {
    if (window_.Confirm(texts_.CancelOperation)) {
      results_busy_ = false;
      window_.ShowWaitCursor();
    }
    return;
  }
  // With no usable selection the first row stands in, in the window as well. Row 0 exists because
  // an empty list was turned away above.
  if (!selected_row || *selected_row >= list_.RowCount()) {
    selected_row = 0;
    window_.SelectRow(0);
  }
  if (!EnsureTargetDir()) {
    return;
  }
  // With nothing checked, the selected row is what gets restored. It is checked only after a
  // destination was chosen, so backing out of that dialog leaves the marks alone.
  if (list_.CheckedCount() == 0) {
    list_.SetChecked(*selected_row, true);
  }
  // Read after the mark above is set, or a row checked there would be missing from the restore.
  const std::vector<RestoreRow> rows = list_.RestoreRows();
  // The order counts: AskAboutDamaged fills last_options_, and the plan is made from it. If the
  // user chooses intact files only, the space check then weighs just those files. Calling the plan
  // first would use the options of the previous restore.
  if (!AskAboutDamaged(CountDamagedRows(session_, current_section_, rows, LifeChoices())) ||
      !RoomSuffices(PlanRestoreFiles(session_, current_section_, rows, last_options_))) {
    return;
  }
  // The window enters its running state only once no question is left that could end the command.
  // From here on the path leads to FinishRestore, which calls the matching LeaveRunning.
  window_.EnterRunning(ResultsCommand::Restore);
  WindowObserver observer(window_, clock_);
  // results_busy_ is passed by reference: the command sets it and watches it, and a click handled
  // in the message pump can clear it.
  const RestoreSummary summary = RestoreFiles(session_, current_section_, rows, target_dir_,
                                              results_busy_, observer, last_options_);
  FinishRestore(ResultsCommand::Restore, summary, observer, observer.damaged_files,
                observer.damaged_records);
}

void ResultsCommands::FolderItemClick() {
  if (results_busy_ || session_.Tree.NodeCount() == 0) {
    return;
  }
  if (!EnsureTargetDir()) {
    return;
  }
  // "/media/out" becomes "/media/out/" and stays so for later restores; ParentFolder and
  // FileRestored cope with either form. back() needs a non-empty string, which EnsureTargetDir
  // guarantees whenever it returns true.
  if (target_dir_.back() != '/') {
    target_dir_ += '/';
  }
  // As in Button2Click, the question has to come before the plan because it settles last_options_.
  if (!AskAboutDamaged(CountDamagedInFolder(session_, current_section_, LifeChoices())) ||
      !RoomSuffices(PlanRestoreFolder(session_, current_section_, last_options_))) {
    return;
  }
  window_.EnterRunning(ResultsCommand::RestoreFolder);
  WindowObserver observer(window_, clock_);
  const RestoreSummary summary = RestoreFolder(session_, current_section_, target_dir_,
                                               results_busy_, observer, last_options_);
  FinishRestore(ResultsCommand::RestoreFolder, summary, observer, observer.damaged_files,
                observer.damaged_records);
}

// Returns false and changes nothing while a command runs, since the catalogue emptied below is
// what a restore reads from. After true the session has no catalogue entries left.
bool ResultsCommands::CloseForm() {
  if (results_busy_) {
    return false;
  }
  session_.Catalog.Clear();
  session_.CurrentFile.RunList.clear();
  return true;
}

// Returns true only with a non-empty target_dir_ that DestinationProblem has just accepted. A
// folder kept from an earlier restore is checked again each time, because the volume or the folder
// may have changed since.
bool ResultsCommands::EnsureTargetDir() {
  std::string preselect;
  if (!target_dir_.empty()) {
    const std::optional<Refusal> refusal = DestinationProblem(session_, target_dir_);
    if (!refusal) {
      return true;
    }
    // The folder of an earlier restore cannot take files any more (another
    // volume is scanned now, or the folder is gone): it is asked for again.
    window_.ShowMessage(RefusalMessage(*refusal, target_dir_));
    // The next dialog starts one level up: if "/mnt/usb/out" was refused, it opens at "/mnt/usb".
    // The kept folder is cleared before asking, so dismissing the dialog leaves no destination
    // instead of the refused one.
    preselect = ParentFolder(target_dir_);
    target_dir_.clear();
  }
  for (;;) {
    std::optional<std::string> chosen =
        window_.ChooseDestination(texts_.FolderDialogTitle, session_.SelectedDrive, preselect);
    if (!chosen || chosen->empty()) {
      return false;
    }
    // A refused choice is explained and asked for again. The loop ends with an accepted folder or
    // when the user gives none.
    if (const std::optional<Refusal> refusal = DestinationProblem(session_, *chosen)) {
      window_.ShowMessage(RefusalMessage(*refusal, *chosen));
      preselect = ParentFolder(*chosen);
      continue;
    }
    target_dir_ = std::move(*chosen);
    return true;
  }
}

std::string ResultsCommands::RefusalMessage(const Refusal& refusal,
                                            const std::string& destination) const {
  switch (refusal.Kind) {
    case RefusalKind::OnVolume:
      return FillTexts(texts_.DestinationOnVolume, destination, refusal.Detail);
    case RefusalKind::HoldsImage:
      return FillTexts(texts_.DestinationHoldsImage, destination, refusal.Detail);
    // Leaves the switch for the general text below, which also serves as the function's final
    // return.
    case RefusalKind::CannotOpen:
      break;
  }
  return FillTexts(texts_.DestinationNotOpened, destination, refusal.Detail);
}

bool ResultsCommands::RoomSuffices(const RestorePlan& plan) {
  const std::optional<std::uint64_t> free = platform::FreeBytes(target_dir_);
  // Unknown free space does not hold up the restore, and neither does a plan without bytes. The
  // test for zero or less comes before the cast, which would turn a negative total into a huge
  // one. A plan that fits exactly passes; 5 GiB against 4 GiB free asks, and the user may still go
  // ahead.
  if (!free || plan.Bytes <= 0 || static_cast<std::uint64_t>(plan.Bytes) <= *free) {
    return true;
  }
  return window_.Confirm(FillTexts(texts_.FreeSpaceShort, engine::ByteSizeText(*free),
                                   engine::ByteSizeText(static_cast<std::uint64_t>(plan.Bytes))));
}

// Leaves IntactOnly off, because these options are used to count the damaged files before the user
// has decided about them.
RestoreOptions ResultsCommands::LifeChoices() const {
  RestoreOptions options;
  options.DeletedOnly = deleted_only_;
  options.IncludeNew = include_new_;
  return options;
}

bool ResultsCommands::AskAboutDamaged(std::int32_t damaged) {
  // Rebuilt for every restore, even when nothing is damaged, so that an "intact only" answer given
  // earlier does not carry over to this one.
  last_options_ = LifeChoices();
  last_options_.CopyHelpers = copy_helpers_;
  if (damaged <= 0) {
    return true;
  }
  switch (window_.AskRestoreDamaged(FillNumbers(texts_.RestoreDamaged, damaged))) {
    case DamagedAnswer::RestoreAll:
      return true;
    case DamagedAnswer::IntactOnly:
      last_options_.IntactOnly = true;
      return true;
    case DamagedAnswer::Cancel:
      break;
  }
  return false;
}

// Brings the window back from its running state and then shows the results one message at a time.
// The two damaged lists belong to the caller's observer, the other lists to the summary.
void ResultsCommands::FinishRestore(ResultsCommand command, const RestoreSummary& summary,
                                    RestoreObserver& observer,
                                    const std::vector<std::string>& damaged_files,
                                    const std::vector<std::string>& damaged_records) {
  results_busy_ = false;
  // The gauge ends at 100 after a stop or an error too. Going through the observer drops the call
  // when 100 is already shown.
  observer.Progress(100);
  window_.LeaveRunning(command);
  window_.ProcessMessages();
  // An error does not replace the count below: files restored before it are still there, so the
  // user gets both messages.
  if (!summary.Error.empty()) {
    window_.ShowMessage(summary.Error);
  }
  if (summary.DestinationRefused) {
    // Refused after it was accepted (it changed meanwhile): the next restore
    // asks again.
    target_dir_.clear();
  }
  // A stopped restore has its own text, with the count put in at its marker; a finished one has
  // the count appended, as in "Files restored: 12".
  std::string text = summary.Cancelled ? FillNumbers(texts_.RestoreStopped, summary.Restored)
                                       : SummaryText(texts_.FilesRestored, summary.Restored);
  // Once the states are decided the damaged count is shown even when it is 0, while the lines for
  // files left out appear only above 0.
  if (session_.States.Decided()) {
    // What the user was asked about: how many of the files written are not
    // their own bytes, and how many were left out for it.
    text += "\n" + SummaryText(texts_.DamagedRestored, summary.RestoredDamaged);
    if (summary.SkippedNotIntact > 0) {
      text += "\n" + SummaryText(texts_.DamagedLeftOut, summary.SkippedNotIntact);
    }
  }
  if (summary.SkippedNew > 0) {
    text += "\n" + SummaryText(texts_.NewLeftOut, summary.SkippedNew);
  }
  window_.ShowMessage(text);
  if (const std::string damaged = DamagedFilesText(damaged_files); !damaged.empty()) {
    window_.ShowMessage(damaged);
  }
  if (const std::string records = DamagedRecordsText(damaged_records); !records.empty()) {
    window_.ShowMessage(records);
  }
  if (const std::string renamed = RenamedFilesText(summary.RenamedFiles); !renamed.empty()) {
    window_.ShowMessage(renamed);
  }
  if (const std::string renamed = RenamedFoldersText(summary.RenamedFolders); !renamed.empty()) {
    window_.ShowMessage(renamed);
  }
  if (const std::string cut = CutFilesText(summary.CutFiles); !cut.empty()) {
    window_.ShowMessage(cut);
  }
  if (const std::string fallback = FallbackNamesText(summary.FallbackNames); !fallback.empty()) {
    window_.ShowMessage(fallback);
  }
  // target_dir_ is empty here when the destination was refused above, and then no folder is
  // opened. After a stop or another error it still is, since files restored earlier may be in it.
  if (!target_dir_.empty()) {
    window_.OpenFolder(target_dir_);
  }
}

}  // namespace kelvara::recovery
