#pragma once
// The two commands that write restored files into a destination folder:
// Restore (the checked files of one catalogue section, side by side) and
// Restore folder (a section and every section below it, in a copy of their
// folder structure). The results window and kelvara-cli both run these; the
// window adds its dialogs and controls around them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"
#include "platform/output_file.h"
#include "recovery/destination_check.h"
#include "recovery/file_restorer.h"

namespace kelvara::recovery {

// The summary's built-in text; the window takes its own from the language pack.
constexpr std::string_view kFilesRestoredText = "Files restored:";

// What a restore will write: its files and their bytes, each file counted
// with the size its catalogue entry gives (resident and sparse files too).
// Entries that cannot be restored (no usable record) and those that
// RestoreOptions leave out (IntactOnly, DeletedOnly, new files without
// IncludeNew) are not in it.
struct RestorePlan {
  std::int64_t Files = 0;
  std::int64_t Bytes = 0;
};

// What a running command reports besides the message pump of ScanObserver.
class RestoreObserver : public engine::ScanObserver {
 public:
  // The gauge: the share of the whole restore done, by bytes (by files when
  // its files hold no bytes); told when it changes, 100 at the end.
  virtual void Progress(std::int64_t percent) { (void)percent; }
  // Once, before the first file is written: what the restore will write.
  virtual void Planned(const RestorePlan& plan) { (void)plan; }
  // How far the restore is: the files of the plan handled so far (written,
  // or skipped because they could not be created) and their bytes together
  // with the part copied of the file under way. Told at every file's end and
  // as the copies go on (after each run, and each piece of a long run), so an
  // observer that shows it paces itself.
  virtual void Advanced(std::int64_t files_done, std::int64_t bytes_done) {
    (void)files_done;
    (void)bytes_done;
  }
  // A file was written (or its write failed) under folder_path as name.
  virtual void FileRestored(std::string_view folder_path, std::string_view name,
                            const CopyResult& result) {
    (void)folder_path;
    (void)name;
    (void)result;
  }
};

// Choices of a restore beyond the design's.
struct RestoreOptions {
  // Each named stream of a file is also written beside it as "NAME:STREAM".
  bool Streams = false;
  // Only files whose state is intact are written; the others are counted in
  // RestoreSummary::SkippedNotIntact.
  bool IntactOnly = false;
  // Only deleted files are written (engine::FileLife::Deleted); live files
  // and those of unknown life are counted in RestoreSummary::SkippedNotDeleted.
  bool DeletedOnly = false;
  // Files written after the format (engine::FileLife::New) are written too;
  // without it they are left out and counted in RestoreSummary::SkippedNew.
  bool IncludeNew = false;
  // Helper threads that copy files' runs beside the command's thread; unset:
  // as many as the machine gives (CopyThreads::ThreadsFor). Streams are
  // always written from the command's thread.
  std::optional<unsigned> CopyHelpers = std::nullopt;
};

// A file written under its fallback name because its own name could not be
// created in the destination.
struct FallbackName {
  std::string Path;      // where it was written ("…/File 4.txt")
  std::string Original;  // its name as on the volume
};

struct RestoreSummary {
  std::int32_t Restored = 0;  // the count the summary shows
  // Entries skipped because neither their name nor the fallback could be created.
  std::int32_t NotCreated = 0;
  // Files written under a free variant "name (2).ext" because their name was
  // taken in the destination (by an earlier file or one of this restore).
  std::int32_t Renamed = 0;
  // Those files: where each was written and its name as on the volume, in
  // the order restored (names that differ from another only in letter case
  // land here on a destination that does not tell letter case apart).
  std::vector<FallbackName> RenamedFiles;
  // Folders of the re-created structure whose name is longer than the
  // destination takes, written under the name cut to fit. Their paths as
  // written, in the order made.
  std::vector<std::string> RenamedFolders;
  // The files restored under their fallback name ("File 4.txt"), in the
  // order restored.
  std::vector<FallbackName> FallbackNames;
  // Files written into the destination itself because their folder could not
  // be made there (a file stands at its name, denied access...).
  std::int32_t FilesOutsideTheirFolder = 0;
  // Files written with parts that could not be recovered (those bytes are
  // zeros): runs that could not be read, extension records missing from the
  // MFT image, compression units that could not be decompressed.
  std::int32_t WithUnreadableParts = 0;
  // Where those files were written, in the order restored, and for each
  // where its bytes could not be read ("unreadable: 4 KiB at offset 8192",
  // see UnreadableText; "" when only missing extension records or damaged
  // compression units made it incomplete).
  std::vector<std::string> FilesWithGaps;
  std::vector<std::string> GapsOfFiles;
  // Files whose record holds a run list or size that does not fit the volume,
  // or runs adding up past a 64-bit byte count (see CheckDataRuns): written as
  // far as it fits, or empty for a negative size.
  std::int32_t WithDamagedRecord = 0;
  // Of Restored, the files whose state (engine/today/file_state.h) was intact and
  // that were restored whole (none of WithUnreadableParts), those partly or
  // wholly overwritten, and those not overwritten but restored with parts
  // that could not be read; the rest were of unknown state.
  std::int32_t RestoredIntact = 0;
  std::int32_t RestoredDamaged = 0;
  std::int32_t RestoredUnreadable = 0;
  // Files left out by RestoreOptions::IntactOnly.
  std::int32_t SkippedNotIntact = 0;
  // Files left out by RestoreOptions::DeletedOnly, and files written after
  // the format left out without RestoreOptions::IncludeNew.
  std::int32_t SkippedNotDeleted = 0;
  std::int32_t SkippedNew = 0;
  // Named streams written beside their files (RestoreOptions::Streams).
  std::int32_t StreamsRestored = 0;
  bool Cancelled = false;  // results_busy was cleared while the command ran
  // Files (and named streams) whose copy a Stop cut before their end: they
  // were removed, never named; their paths as they were to be written, in
  // the order of the restore. No file that is not whole stands under its
  // name, and none of these is counted in Restored.
  std::vector<std::string> CutFiles;
  // Partial files left in the destination's folders by an earlier restore
  // that did not end (killed, a crash, a power cut), removed by this one.
  std::int32_t LeftoversRemoved = 0;
  // The destination folder is no longer what its path leads to (unmounted,
  // removed or replaced while the command ran): the command ended there,
  // and Error says so. What it wrote is not where the user will look.
  bool DestinationVanished = false;
  // Set when the command stopped early: the destination could not be opened,
  // or a file could not be written (destination full, device gone; that file
  // is removed, never left under its name). Files restored before it are
  // left as they are.
  std::string Error;
  // The destination lies on the volume being recovered or holds its image
  // (see DestinationRefusal); nothing was written. Error says why.
  bool DestinationRefused = false;
};

// "Files restored: 12": the summary text, one blank, the count.
[[nodiscard]] std::string SummaryText(std::string_view text, std::int32_t restored);

// One row of the file list: the file's name (a key of its section), its
// check mark and its section; an empty Section is the section the command is
// given (the folder shown). The rows of a search come from many folders.
struct RestoreRow {
  RestoreRow() = default;
  RestoreRow(std::string caption, bool checked, std::string section = {})
      : Caption(std::move(caption)), Checked(checked), Section(std::move(section)) {}

  std::string Caption;
  bool Checked = false;
  std::string Section;
};

// Restore: the checked rows (each from its own section, see RestoreRow), in
// list order, each written into the
// destination folder under its own name or, failing that, "File " + its
// 0-based position in rows + the extension of its name. A row counts when its
// copy gives Copied. results_busy is set for the run and cleared at its end;
// clearing it from the observer's message pump (Stop) ends the copies under
// way before their next run or piece and removes the files they were writing
// (taken back: only while the name still leads to the file this command
// made); the files whose copy was over stay and count.
[[nodiscard]] RestoreSummary RestoreFiles(engine::ScanSession& session, std::string_view section,
                                          const std::vector<RestoreRow>& rows,
                                          const std::string& destination, bool& results_busy,
                                          RestoreObserver& observer,
                                          const RestoreOptions& options = {});

// Restore folder: every section whose name begins with current_section (exact
// letter case; an empty current_section takes none), each into the
// destination followed by the section without its first three characters
// (the drive letter, colon and backslash), re-created one element at a time;
// when that folder cannot be made the files go into the destination itself.
// A file is written under its own name or "File " + the count restored so far,
// and counts when its copy gives Copied or EmptyData. A Stop ends it as it
// ends Restore.
[[nodiscard]] RestoreSummary RestoreFolder(engine::ScanSession& session,
                                           std::string_view current_section,
                                           const std::string& destination, bool& results_busy,
                                           RestoreObserver& observer,
                                           const RestoreOptions& options = {});

// What Restore (the checked rows of section) and Restore folder (every file
// of the sections it takes) would write with options: the free space of the
// destination is held against it, and the progress counts it.
[[nodiscard]] RestorePlan PlanRestoreFiles(const engine::ScanSession& session,
                                           std::string_view section,
                                           const std::vector<RestoreRow>& rows,
                                           const RestoreOptions& options = {});
[[nodiscard]] RestorePlan PlanRestoreFolder(const engine::ScanSession& session,
                                            std::string_view current_section,
                                            const RestoreOptions& options = {});

// Why the folder destination cannot take the files restored from the
// session's selected volume: it lies on that volume or holds its image (see
// DestinationRefusal), or it cannot be opened. Nothing when it can.
[[nodiscard]] std::optional<Refusal> DestinationProblem(const engine::ScanSession& session,
                                                        const std::string& destination);

// How many of the files Restore would write (the checked rows of section) and
// Restore folder would write (every file of the sections it takes) are partly
// or wholly overwritten: the window asks once before it writes those.
// Files that options leave out for their life (DeletedOnly, new files
// without IncludeNew) are not counted: they are not written.
[[nodiscard]] std::int32_t CountDamagedRows(const engine::ScanSession& session,
                                            std::string_view section,
                                            const std::vector<RestoreRow>& rows,
                                            const RestoreOptions& options = {});
[[nodiscard]] std::int32_t CountDamagedInFolder(const engine::ScanSession& session,
                                                std::string_view current_section,
                                                const RestoreOptions& options = {});

// The host folder elements of a section below the destination: the section
// without its first three characters split at "\". Empty elements and "." (the
// root folder's own name) stay in the same folder. Names come from the scanned
// volume, so an element is made safe: every "/" and NUL becomes "_", and ".."
// becomes "__".
[[nodiscard]] std::vector<std::string> SectionFolderElements(std::string_view section);

// The extension of a file name with its dot ("File 4.txt"), taken after the
// last "\", "/" or ":"; empty when the name has none or it holds a NUL.
[[nodiscard]] std::string NameExtension(std::string_view name);

}  // namespace kelvara::recovery
