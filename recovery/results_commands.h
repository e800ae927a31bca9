#pragma once
// The commands of the results window without the window: showing a folder,
// the check commands, Preview, Restore (and Stop while it runs), Restore
// folder and the close rule. The window owns one instance for the program's
// run, gives it the file list it shows and answers its questions through
// ResultsWindowSide; tests answer them the same way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/scan_session.h"
#include "recovery/file_list.h"
#include "recovery/preview.h"
#include "recovery/restore_commands.h"
#include "recovery/restore_progress.h"

namespace kelvara::recovery {

// The texts the commands show; the window fills them from the language pack.
struct ResultsTexts {
  std::string FolderDialogTitle = "Please select folder to save restored files";
  std::string CancelOperation = "Cancel operation?";
  std::string FilesRestored = std::string(kFilesRestoredText);
  std::string ViewingImpossible = "Viewing impossible!";
  // A preview that the desktop would run, with no plain-text viewer to show
  // it in instead.
  std::string ProgramNotShown =
      "This file is a program and is shown only as text, but no plain-text viewer is set up.";
  // Asked once before a restore whose files include damaged ones; "%1" is
  // their number.
  std::string RestoreDamaged =
      "%1 of the chosen files are partly or wholly overwritten. Restore them too? (No: only the "
      "intact ones. Esc: none.)";
  // The summary's lines about them, each followed by one blank and a count.
  std::string DamagedRestored = "Of them partly or wholly overwritten:";
  std::string DamagedLeftOut = "Overwritten files left out:";
  // The same for files written after the format, left out unless asked.
  std::string NewLeftOut = "Files written after the format left out:";
  // Why a chosen destination is refused, before the folder dialog opens
  // again: "%1" is the folder, "%2" the volume, the image, or the system's
  // reason.
  std::string DestinationOnVolume =
      "The folder %1 lies on the volume being recovered (%2): every file written there may "
      "overwrite a file you want back. Please choose a folder on another disk.";
  std::string DestinationHoldsImage =
      "The folder %1 holds the image being recovered (%2). Please choose a folder that does not "
      "contain it.";
  std::string DestinationNotOpened =
      "The folder %1 cannot be used: %2. Please choose another folder.";
  // Asked when the destination has less room than the files need: "%1" its
  // free space, "%2" what the files need.
  std::string FreeSpaceShort =
      "The destination folder has %1 free, the chosen files need %2. Restore anyway?";
  // The summary of a stopped restore; "%1" is the number of files restored.
  std::string RestoreStopped = "The restore was stopped. Files restored: %1";
  // The progress view: files ("%1 of %2 files"), bytes ("%1 of %2"), the
  // time left ("about %1 left") and the time left before it can be told.
  std::string ProgressFiles = "%1 of %2 files";
  std::string ProgressBytes = "%1 of %2";
  std::string ProgressTimeLeft = "about %1 left";
  std::string ProgressTimeUnknown = "estimating the time left";
};

// The answers to the question before damaged files are restored.
enum class DamagedAnswer { RestoreAll, IntactOnly, Cancel };

// text with every "%1" replaced by first and every "%2" by second.
[[nodiscard]] std::string FillNumbers(std::string_view text, std::int64_t first,
                                      std::int64_t second = 0);
// The same with texts; what is put in is not looked at again (a folder named
// "%2" stays as it is).
[[nodiscard]] std::string FillTexts(std::string_view text, std::string_view first,
                                    std::string_view second = {});

// "12 of 40 files, 1.5 MiB of 10 MiB, about 3 s left" from the texts of the
// progress view.
[[nodiscard]] std::string RestoreProgressText(const RestoreFigures& figures,
                                              const ResultsTexts& texts);

enum class ResultsCommand { Restore, RestoreFolder };

// What the commands need from the window and the desktop.
class ResultsWindowSide {
 public:
  virtual ~ResultsWindowSide() = default;

  // The folder dialog with the given title, opened with the folder preselect
  // selected; an empty preselect: at the scanned volume selected_drive (the
  // first time). After a refused folder the dialog opens again at the refused
  // folder's parent. Nothing when it is cancelled. The default asks
  // ChooseFolder, which knows no preselected folder.
  virtual std::optional<std::string> ChooseDestination(std::string_view title,
                                                       std::string_view selected_drive,
                                                       std::string_view preselect) {
    (void)preselect;
    return ChooseFolder(title, selected_drive);
  }
  // The folder dialog opened at the scanned volume; nothing when cancelled.
  // Only ChooseDestination's default calls it.
  virtual std::optional<std::string> ChooseFolder(std::string_view title,
                                                  std::string_view selected_drive) {
    (void)title;
    (void)selected_drive;
    return std::nullopt;
  }
  // A question in the Confirmation box; true for Yes.
  virtual bool Confirm(std::string_view question) = 0;
  // A message in the Information box.
  virtual void ShowMessage(std::string_view text) = 0;
  // The question whether damaged files are restored too: Yes all of them, No
  // only the intact ones, Cancel none.
  virtual DamagedAnswer AskRestoreDamaged(std::string_view question) {
    (void)question;
    return DamagedAnswer::RestoreAll;
  }

  // Lets the window handle pending events (repaint, Stop).
  virtual void ProcessMessages() {}
  // The window's running look: the tree, the list and the other buttons
  // disabled, the gauge at 0 and the progress view shown, the hint hidden;
  // for both commands the Restore button reads "Stop" and stays enabled
  // (Button2Click then asks whether to cancel). LeaveRunning brings the
  // window back to rest (the gauge and the progress view hidden, the default
  // cursor).
  virtual void EnterRunning(ResultsCommand command) { (void)command; }
  virtual void LeaveRunning(ResultsCommand command) { (void)command; }
  // The gauge, 0 to 100: the share of the whole restore's bytes done.
  virtual void SetProgress(int percent) { (void)percent; }
  // The progress view of a running restore (see RestoreProgressText): told
  // when the restore starts, at most ten times a second while it runs, and
  // when its last file is done. The time left is unknown at first.
  virtual void ShowRestoreProgress(const RestoreFigures& figures) { (void)figures; }
  // Stop was confirmed: the wait cursor until the command has ended.
  virtual void ShowWaitCursor() {}
  // The file list's selection moves to row.
  virtual void SelectRow(std::size_t row) { (void)row; }

  // The desktop's "open" on a folder (the file manager) and on a preview file.
  // OpenPreview is false only when the viewer asked for does not exist and
  // nothing else may stand in for it (PlainTextOnly).
  virtual void OpenFolder(const std::string& path) { (void)path; }
  virtual bool OpenPreview(const std::string& path, PreviewViewer viewer) {
    (void)path;
    (void)viewer;
    return true;
  }
  // Whether the desktop's default opener would run the file at path (a
  // program, a script, ...) instead of showing it.
  virtual bool OpenerWouldRun(const std::string& path) {
    (void)path;
    return true;
  }
  // Whether the desktop knows a type for the extension (with its dot).
  virtual bool FileTypeKnown(std::string_view extension) {
    (void)extension;
    return true;
  }
};

// Paths (files with unreadable parts, renamed folders) named one by one in a
// report after a restore;
// beyond this many only their number is given.
constexpr std::size_t kListedDamagedFiles = 10;

// The report of files whose unreadable runs were written as zeros; empty when
// there are none.
[[nodiscard]] std::string DamagedFilesText(const std::vector<std::string>& files);

// The report of files written under their fallback name ("File 4.txt")
// because their own name could not be created, each with the name it stands
// for; empty when there are none.
[[nodiscard]] std::string FallbackNamesText(const std::vector<FallbackName>& files);

// The report of files whose record holds a damaged size, run list or
// compression unit (see CheckDataRuns and CopyFileData), written only as far
// as it is sound; empty when there are none.
[[nodiscard]] std::string DamagedRecordsText(const std::vector<std::string>& files);

// The report of files a Stop cut before their end (RestoreSummary::CutFiles),
// which were removed and not kept under their names; empty for none.
[[nodiscard]] std::string CutFilesText(const std::vector<std::string>& files);

// The report of files written under a free variant of their name
// ("name (2).ext") because the name was taken in the destination, each with
// its name as on the volume (see RestoreSummary::RenamedFiles); empty for none.
[[nodiscard]] std::string RenamedFilesText(const std::vector<FallbackName>& files);

// The message for folders written under another name than their own (see
// RestoreSummary::RenamedFolders), the first of them listed; empty for none.
[[nodiscard]] std::string RenamedFoldersText(const std::vector<std::string>& folders);

class ResultsCommands {
 public:
  // temp_dir is the private temporary folder ("" when there is none).
  ResultsCommands(engine::ScanSession& session, FileList& list, ResultsWindowSide& window,
                  std::string temp_dir, ResultsTexts texts = {});

  // Set while the list is filled, the checks change, or a preview or a restore
  // copies files; every command does nothing while it is set (Restore asks
  // whether to cancel instead).
  [[nodiscard]] bool ResultsBusy() const { return results_busy_; }
  // The catalogue section of the folder the list shows ("C:\Docs\Old\"); kept
  // across closing the window and new scans.
  [[nodiscard]] const std::string& CurrentSection() const { return current_section_; }
  // The destination folder, asked for once per program run.
  [[nodiscard]] const std::string& TargetDir() const { return target_dir_; }
  // The texts the commands show.
  [[nodiscard]] const ResultsTexts& Texts() const { return texts_; }
  // The options the last restore ran with.
  [[nodiscard]] const RestoreOptions& LastRestoreOptions() const { return last_options_; }

  // The window's restore choices: only deleted files (RestoreOptions::
  // DeletedOnly), and files written after the format too (IncludeNew).
  void SetRestoreChoices(bool deleted_only, bool include_new) {
    deleted_only_ = deleted_only;
    include_new_ = include_new;
  }

  // The helper threads of the restores (RestoreOptions::CopyHelpers); unset:
  // as many as the machine gives.
  void SetCopyHelpers(std::optional<unsigned> helpers) { copy_helpers_ = helpers; }
  // The clock the time left is measured by (a test moves its own).
  void SetClock(engine::ProgressClock clock) { clock_ = std::move(clock); }

  // The window was shown: no command is running.
  void ActivateForm() { results_busy_ = false; }

  // A node of the session's folder tree was selected: the list shows its
  // section. False when nothing happened (busy, no such node).
  bool DListChange(int node);

  // Check on / Check off over every row.
  void SelectallClick() { SetAllChecked(true); }
  void UncheckallClick() { SetAllChecked(false); }

  // Preview of the selected row.
  void Button1Click(std::optional<std::size_t> selected_row);
  // Restore, or Stop while a command copies files.
  void Button2Click(std::optional<std::size_t> selected_row);
  // Restore folder: the shown folder and everything below it.
  void FolderItemClick();

  // A close request: refused (false) while busy; otherwise the catalogue and
  // the run list are cleared and the window may close.
  [[nodiscard]] bool CloseForm();

 private:
  void SetAllChecked(bool checked);
  // Asks for the destination when none was accepted yet (or the one kept
  // from an earlier restore cannot take files any more): a refused folder is
  // said with its reason and the dialog opens again at its parent. False
  // when the dialog was cancelled.
  bool EnsureTargetDir();
  // Whether the restore of plan goes on as far as the destination's free
  // space is concerned: a shortfall is asked about.
  bool RoomSuffices(const RestorePlan& plan);
  // The message for a refused destination.
  [[nodiscard]] std::string RefusalMessage(const Refusal& refusal,
                                           const std::string& destination) const;
  // Asks once whether the damaged files among those chosen are restored too
  // (none: no question); the answer goes into last_options_. False when
  // nothing is to be restored.
  bool AskAboutDamaged(std::int32_t damaged);
  // The options of the window's restore choices (SetRestoreChoices).
  [[nodiscard]] RestoreOptions LifeChoices() const;
  // The end of both restore commands: back at rest, then the messages and the
  // destination opened.
  // observer carries the gauge; damaged_files are the files written with
  // unreadable parts, damaged_records those whose record's size or run list
  // is not sound.
  void FinishRestore(ResultsCommand command, const RestoreSummary& summary,
                     RestoreObserver& observer, const std::vector<std::string>& damaged_files,
                     const std::vector<std::string>& damaged_records);

  engine::ScanSession& session_;
  FileList& list_;
  ResultsWindowSide& window_;
  std::string temp_dir_;
  ResultsTexts texts_;

  bool results_busy_ = false;
  std::string current_section_;
  std::string target_dir_;
  RestoreOptions last_options_;
  bool deleted_only_ = false;
  bool include_new_ = false;
  std::optional<unsigned> copy_helpers_;
  engine::ProgressClock clock_ = std::chrono::steady_clock::now;
};

}  // namespace kelvara::recovery
