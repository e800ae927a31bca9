#pragma once
// Every text the windows show, as the language pack looks it up: section, key
// and the built-in English default. A program without a language file shows
// exactly these defaults, and the shipped Languages/English.lng repeats them.

#include <array>
#include <cstddef>
#include <string_view>

namespace kelvara::shell {

struct TextEntry {
  std::string_view Section;
  std::string_view Key;
  std::string_view Default;
};

enum class TextId : std::size_t {
  ButtonsHelp,
  ButtonsMinimize,
  ButtonsClose,
  ButtonsStart,
  ButtonsSkip,
  ButtonsStop,
  ButtonsInformation,
  ButtonsConfirmation,
  ButtonsYes,
  ButtonsNo,
  ButtonsOk,
  ButtonsHint,
  ButtonsPreview,
  ButtonsRestore,
  AboutAbout,
  AboutVersion,
  AboutHomepage,
  AboutSupport,
  AboutMessage1,
  AboutMessage2,
  DriveMessage1,
  DriveMessage2,
  DriveMessage3,
  DriveMessage4,
  DriveMessage5,
  // The same entry as DriveMessage5, asked with its own default when Stop is
  // pressed during a restore.
  DriveMessage5Restore,
  DriveMessage6,
  // The status line while the disks are searched for old volumes.
  DriveMessage7,
  // The action beside the volume selector that searches the machine's disks
  // for lost volumes; the log line before a disk that could not be searched;
  // the log line before the count of old volumes the search found.
  DriveMessage8,
  DriveMessage9,
  DriveMessage10,
  DriveStep1,
  DriveStep2,
  DriveStep3,
  DriveHint1,
  DriveHint2,
  ErrorsMessage1,
  ErrorsMessage2,
  ErrorsMessage3,
  ErrorsMessage4,
  ErrorsMessage5,
  RestoreFile,
  RestoreSize,
  RestoreCreated,
  RestoreCheckOn,
  RestoreCheckOff,
  RestoreMessage1,
  RestoreMessage2,
  RestoreMessage3,
  RestoreMessage4,
  // The words of a found file's state (the percent follows "partly
  // overwritten"), the question before damaged files are restored, the
  // summary's lines about them, the note under the tree once the states are
  // known, and a marked folder's tooltip. "%1" and "%2" stand for numbers.
  RestoreStateIntact,
  RestoreStatePartly,
  RestoreStateOverwritten,
  RestoreStateUnknown,
  RestoreMessage5,
  RestoreMessage6,
  RestoreMessage7,
  RestoreMessage8,
  RestoreMessage9,
  RestoreMessage10,
  RestoreMessage11,
  BrisquelMessage1,
  BrisquelMessage2,
  BrisquelMessage3,
  BrisquelMessage4,
  LumivexMessage1,
  LumivexMessage2,
  LumivexMessage3,
  // The results window's search, filters, preview pane, restore progress
  // and empty states. "%1" to "%4" stand for numbers and sizes.
  ResultsSearchName,
  ResultsFilters,
  ResultsPane,
  ResultsDateAny,
  ResultsClearFilters,
  ResultsSizeHelp,
  ResultsEmptyFolder,
  ResultsKindName,
  ResultsStateName,
  ResultsSortName,
  ResultsSortSize,
  ResultsSortCreated,
  ResultsSortFolder,
  ResultsSearchHelp,
  // Texts that were written into the windows' code. The About window's line
  // under the product's name (painted with its artwork); the words put before
  // the reason a boot sector's geometry is refused; the time a step row's
  // tooltip says is left ("%1" is "3 min 05 s"); the results window's title
  // and the names a screen reader gives its folder tree and file list.
  AboutMessage3,
  DriveMessage11,
  DriveMessage12,
  RestoreTitle,
  RestoreFolders,
  RestoreFiles,
  // What a screen reader is told beside what a window shows: a marked
  // folder's damaged files here and in the folders below ("%1" the count),
  // an item of the volume selector ("%1" the drive; its size and file system
  // follow), and the name of the results window's restore progress bar.
  AccessDamagedHere,
  AccessDamagedBelow,
  AccessVolume,
  AccessRestoreProgress,
  // The results window's preview pane: its name for screen readers, its empty
  // state, the line over a text or hex view that shows only the beginning
  // ("%1": KiB shown), a picture's size ("%1" by "%2" pixels), and why a
  // file's contents are not shown ("%1" in PreviewTooLarge: MiB), a file
  // whose clusters today's files hold, and the line over a file that is
  // partly overwritten ("%1": the percent overwritten).
  PreviewName,
  PreviewEmpty,
  PreviewOnlyBeginning,
  PreviewPictureSize,
  PreviewTooLarge,
  PreviewNotDecoded,
  PreviewNoData,
  PreviewNoRecord,
  PreviewUnsound,
  PreviewUnreadable,
  PreviewOverwritten,
  PreviewPartlyOverwritten,
  // The restore commands: why a chosen destination is refused ("%1" the
  // folder, "%2" the volume, the image or the system's reason), the question
  // when the destination has too little room ("%1" free, "%2" needed), the
  // summary of a stopped restore ("%1" files restored), and the progress
  // view: files ("%1 of %2 files"), bytes ("%1 of %2"), the time left
  // ("about %1 left") and the words before it is known.
  RestoreRefusedOnVolume,
  RestoreRefusedImage,
  RestoreRefusedOpen,
  RestoreFreeSpace,
  RestoreStopped,
  RestoreProgressFiles,
  RestoreProgressBytes,
  RestoreProgressLeft,
  RestoreProgressUnknown,
  // Finding and choosing files: the list's folder column, the search field's
  // hint and empty result, the filters' choices and labels, going back to
  // disk order, the check commands over the rows shown, the line of checked
  // files ("%1" their count, "%2" their size), the check box's state as
  // spoken, and the words and marks of sizes ("10.5 MB", "10,485,760 bytes").
  SearchFolder,
  SearchField,
  SearchNoMatch,
  SearchKindAll,
  SearchKindPictures,
  SearchKindDocuments,
  SearchKindAudio,
  SearchKindVideo,
  SearchKindArchives,
  SearchKindOther,
  SearchStateAll,
  SearchStateIntact,
  SearchStateDamaged,
  SearchStateUnknown,
  SearchDeletedAll,
  SearchDeletedOnly,
  SearchNotDeletedOnly,
  SearchSizeFrom,
  SearchSizeTo,
  SearchDateFrom,
  SearchDateTo,
  SearchDiskOrder,
  SearchCheckAllShown,
  SearchUncheckAllShown,
  SearchCheckedOne,
  SearchCheckedMany,
  SearchChecked,
  SearchNotChecked,
  SearchByte,
  SearchBytes,
  SearchDecimalPoint,
  SearchThousands,
  // The main window's lines on an old volume it selected: after the search
  // found it ("%1" its letter, "%2" its source), and after a scan that found
  // nothing on another volume of its disk ("%1" that volume, "%2" and "%3"
  // the old one's letter and source).
  LostVolumesSelected,
  LostVolumesNextOnDisk,
  // What each file is on today's volume: deleted, live, written after the format.
  DeletedNewOnly,
  DeletedMarkDeleted,
  DeletedMarkNew,
  DeletedRestoreOnly,
  DeletedIncludeNew,
  DeletedNewLeftOut,
  // The main window's choice of carving under the step rows, the line saying
  // why it is on after a scan found no record at all, the status line while
  // it runs (a percentage follows), and a carved file's state in the results.
  CarvingSearchContents,
  CarvingNoRecord,
  CarvingSearching,
  CarvingStateCarved,
  CarvingStateEndUnknown,
  Count,
};

// Indexed by TextId, in its order.
inline constexpr std::array<TextEntry, static_cast<std::size_t>(TextId::Count)> kTexts = {{
    {"Buttons", "Help", "Help"},
    {"Buttons", "Minimize", "Minimize"},
    {"Buttons", "Close", "Close"},
    {"Buttons", "Start", "Start"},
    {"Buttons", "Skip", "Skip"},
    {"Buttons", "Stop", "Stop"},
    {"Buttons", "Information", "Information"},
    {"Buttons", "Confirmation", "Confirmation"},
    {"Buttons", "Yes", "Yes"},
    {"Buttons", "No", "No"},
    {"Buttons", "Ok", "Ok"},
    {"Buttons", "Hint", "Hint"},
    {"Buttons", "Preview", "Preview"},
    {"Buttons", "Restore", "Restore"},
    {"About", "About", "About"},
    {"About", "Version", "Version:"},
    {"About", "Homepage", "Homepage:"},
    {"About", "Support", "Support:"},
    {"About", "Message1", "Visit to homepage"},
    {"About", "Message2", "Send letter to support"},
    {"Drive", "Message1",
     "Kelvara can help you restore all files from accidentally formatted drive. Software does its "
     "job completely automatically, re-creating original directory structures. Drive scanning "
     "takes time depending on its size."},
    {"Drive", "Message2", "Please select a drive and click \"Start\" button"},
    {"Drive", "Message3", "Drive scanning takes time depending on its size"},
    {"Drive", "Message4", "Skip current step?"},
    {"Drive", "Message5", "Cancel scanning?"},
    {"Drive", "Message5", "Cancel operation?"},
    {"Drive", "Message6",
     "Note: some deleted files may be damaged. Their undeleting is impossible."},
    {"Drive", "Message7", "Searching the disk for old volumes:"},
    {"Drive", "Message8", "Search for lost volumes..."},
    {"Drive", "Message9", "This disk cannot be read and was not searched:"},
    {"Drive", "Message10", "Old volumes found:"},
    {"Drive", "Step1", "1. Scan drive"},
    {"Drive", "Step2", "2. Find folders"},
    {"Drive", "Step3", "3. Find files"},
    {"Drive", "Hint1", "If scanning will be more 20%, you can skip to the next step."},
    {"Drive", "Hint2",
     "Use context menu (right mouse button) to restore folder or check all files."},
    {"Errors", "Message1", "Drive not found!"},
    {"Errors", "Message2", "Access to boot sector denied!"},
    {"Errors", "Message3", "Help file not found!"},
    {"Errors", "Message4", "Viewing impossible!"},
    {"Errors", "Message5",
     "This file is a program and is shown only as text, but no plain-text viewer is set up."},
    {"Restore", "File", "File"},
    {"Restore", "Size", "Size"},
    {"Restore", "Created", "Created"},
    {"Restore", "CheckOn", "Check on"},
    {"Restore", "CheckOff", "Check off"},
    {"Restore", "Message1", "Deleted files found:"},
    {"Restore", "Message2", "Deleted files not found!"},
    {"Restore", "Message3", "Please select folder to save restored files"},
    {"Restore", "Message4", "Files restored:"},
    {"Restore", "StateIntact", "intact"},
    {"Restore", "StatePartly", "partly overwritten"},
    {"Restore", "StateOverwritten", "overwritten"},
    {"Restore", "StateUnknown", "unknown"},
    {"Restore", "Message5",
     "%1 of the chosen files are partly or wholly overwritten. Restore them too? (No: only the "
     "intact ones. Esc: none.)"},
    {"Restore", "Message6", "Of them partly or wholly overwritten:"},
    {"Restore", "Message7", "Overwritten files left out:"},
    {"Restore", "Message8",
     "Note: %1 of the %2 files found are partly or wholly overwritten and cannot come back whole."},
    {"Restore", "Message9", "Partly or wholly overwritten files here: %1"},
    {"Restore", "Message10", "In folders below: %1"},
    {"Restore", "Message11",
     "Note: none of the %1 files found is overwritten by the files on the volume today."},
    {"Brisquel", "Message1", "Useful utilities for you-work with maximum performance!"},
    {"Brisquel", "Message2",
     "Brisquel is a set of system tools for each day: fix registry errors, clean and accelerate "
     "your PC!"},
    {"Brisquel", "Message3", "Download Brisquel now!"},
    {"Brisquel", "Message4", "Do not show this window again"},
    {"Lumivex", "Message1", "Do you need to recover deleted files from a flash drive?"},
    {"Lumivex", "Message2",
     "Try Lumivex: it allow easily recover deleted jpg-files from any type of digital photo "
     "cameras and flash drives (mmc,sd,xd,u3,flash card,etc)."},
    {"Lumivex", "Message3", "Download Lumivex now!"},
    {"Results", "SearchName", "Search file names"},
    {"Results", "Filters", "Filters"},
    {"Results", "Pane", "Preview pane"},
    {"Results", "DateAny", "any"},
    {"Results", "ClearFilters", "Clear"},
    {"Results", "SizeHelp", "A size such as 500 KB, 10 MB or 2.5 GB; empty for none"},
    {"Results", "EmptyFolder", "This folder holds no files."},
    {"Results", "KindName", "Kind of file"},
    {"Results", "StateName", "State of file"},
    {"Results", "SortName", "Sort by name"},
    {"Results", "SortSize", "Sort by size"},
    {"Results", "SortCreated", "Sort by creation time"},
    {"Results", "SortFolder", "Sort by folder"},
    {"Results", "SearchHelp",
     "Part of a name, or a pattern: * stands for any characters, ? for one character"},
    {"About", "Message3", "Files back from a formatted NTFS drive"},
    {"Drive", "Message11", "Not an NTFS boot sector:"},
    {"Drive", "Message12", "about %1 left"},
    {"Restore", "Title", "Kelvara results"},
    {"Restore", "Folders", "Folders"},
    {"Restore", "Files", "Files"},
    {"Access", "DamagedHere", "damaged files here: %1"},
    {"Access", "DamagedBelow", "damaged files in folders below: %1"},
    {"Access", "Volume", "Volume %1"},
    {"Access", "RestoreProgress", "Restore progress"},
    {"Preview", "Name", "Preview"},
    {"Preview", "Empty", "Select a file to see its contents"},
    {"Preview", "OnlyBeginning", "Only the first %1 KiB of the file are shown."},
    {"Preview", "PictureSize", "%1 x %2 pixels"},
    {"Preview", "TooLarge",
     "This picture is larger than %1 MiB and is not shown; its first bytes:"},
    {"Preview", "NotDecoded", "This picture cannot be decoded; its first bytes:"},
    {"Preview", "NoData", "This file holds no data."},
    {"Preview", "NoRecord",
     "The record of this file cannot be found: its contents cannot be shown."},
    {"Preview", "Unsound", "The record of this file is damaged: its contents cannot be shown."},
    {"Preview", "Unreadable",
     "Parts of this file cannot be read from the volume: its contents are not shown."},
    {"Preview", "Overwritten",
     "This file's clusters now hold files written after the format: its contents cannot be "
     "shown."},
    {"Preview", "PartlyOverwritten",
     "%1% of this file is overwritten by files written after the format: what is shown may be "
     "their data."},
    {"Restore", "RefusedOnVolume",
     "The folder %1 lies on the volume being recovered (%2): every file written there may "
     "overwrite a file you want back. Please choose a folder on another disk."},
    {"Restore", "RefusedImage",
     "The folder %1 holds the image being recovered (%2). Please choose a folder that does not "
     "contain it."},
    {"Restore", "RefusedOpen", "The folder %1 cannot be used: %2. Please choose another folder."},
    {"Restore", "FreeSpace",
     "The destination folder has %1 free, the chosen files need %2. Restore anyway?"},
    {"Restore", "Stopped", "The restore was stopped. Files restored: %1"},
    {"Restore", "ProgressFiles", "%1 of %2 files"},
    {"Restore", "ProgressBytes", "%1 of %2"},
    {"Restore", "ProgressLeft", "about %1 left"},
    {"Restore", "ProgressUnknown", "estimating the time left"},
    {"Search", "Folder", "Folder"},
    {"Search", "Field", "Search all folders"},
    {"Search", "NoMatch", "No file matches the search and filters."},
    {"Search", "KindAll", "All kinds"},
    {"Search", "KindPictures", "Pictures"},
    {"Search", "KindDocuments", "Documents"},
    {"Search", "KindAudio", "Audio"},
    {"Search", "KindVideo", "Video"},
    {"Search", "KindArchives", "Archives"},
    {"Search", "KindOther", "Other"},
    {"Search", "StateAll", "Any state"},
    {"Search", "StateIntact", "Intact"},
    {"Search", "StateDamaged", "Damaged"},
    {"Search", "StateUnknown", "Unknown"},
    {"Search", "DeletedAll", "Deleted or not"},
    {"Search", "DeletedOnly", "Deleted only"},
    {"Search", "NotDeletedOnly", "Not deleted only"},
    {"Search", "SizeFrom", "Size from"},
    {"Search", "SizeTo", "to"},
    {"Search", "DateFrom", "Created from"},
    {"Search", "DateTo", "to"},
    {"Search", "DiskOrder", "Disk order"},
    {"Search", "CheckAllShown", "Check all shown"},
    {"Search", "UncheckAllShown", "Uncheck all shown"},
    {"Search", "CheckedOne", "%1 file, %2 checked"},
    {"Search", "CheckedMany", "%1 files, %2 checked"},
    {"Search", "Checked", "checked"},
    {"Search", "NotChecked", "not checked"},
    {"Search", "Byte", "byte"},
    {"Search", "Bytes", "bytes"},
    {"Search", "DecimalPoint", "."},
    {"Search", "Thousands", ","},
    {"LostVolumes", "Selected", "Old volume %1 found on %2 and selected: Start scans it."},
    {"LostVolumes", "NextOnDisk",
     "Nothing was found on %1. Old volume %2 of the same disk (%3) is selected: Start scans it."},
    {"Deleted", "NewOnly", "Written after the format only"},
    {"Deleted", "MarkDeleted", "deleted"},
    {"Deleted", "MarkNew", "written after the format"},
    {"Deleted", "RestoreOnly", "Deleted files only"},
    {"Deleted", "IncludeNew", "Restore files written after the format too"},
    {"Deleted", "NewLeftOut", "Files written after the format left out:"},
    {"Carving", "SearchContents", "Also search file contents"},
    {"Carving", "NoRecord", "No MFT record was found: the next scan also searches file contents."},
    {"Carving", "Searching", "Searching file contents:"},
    {"Carving", "StateCarved", "found by its contents"},
    {"Carving", "StateEndUnknown", "found by its contents; its end is unknown"},
}};

[[nodiscard]] constexpr const TextEntry& EntryOf(TextId id) {
  return kTexts[static_cast<std::size_t>(id)];
}

// The table follows the enumeration; a slip in either shows at these seams.
static_assert(EntryOf(TextId::ButtonsRestore).Key == "Restore");
static_assert(EntryOf(TextId::AboutMessage2).Default == "Send letter to support");
static_assert(EntryOf(TextId::DriveMessage5Restore).Default == "Cancel operation?");
static_assert(EntryOf(TextId::DriveHint2).Key == "Hint2");
static_assert(EntryOf(TextId::ErrorsMessage4).Default == "Viewing impossible!");
static_assert(EntryOf(TextId::RestoreMessage4).Default == "Files restored:");
static_assert(EntryOf(TextId::RestoreMessage11).Key == "Message11");
static_assert(EntryOf(TextId::BrisquelMessage4).Section == "Brisquel");
static_assert(EntryOf(TextId::LumivexMessage3).Default == "Download Lumivex now!");
static_assert(EntryOf(TextId::AboutMessage3).Key == "Message3");
static_assert(EntryOf(TextId::RestoreFiles).Default == "Files");
static_assert(EntryOf(TextId::AccessRestoreProgress).Key == "RestoreProgress");
static_assert(EntryOf(TextId::PreviewUnreadable).Key == "Unreadable");
static_assert(EntryOf(TextId::PreviewPartlyOverwritten).Key == "PartlyOverwritten");
static_assert(EntryOf(TextId::RestoreRefusedOnVolume).Key == "RefusedOnVolume");
static_assert(EntryOf(TextId::RestoreProgressUnknown).Default == "estimating the time left");

static_assert(EntryOf(TextId::SearchFolder).Key == "Folder");
static_assert(EntryOf(TextId::SearchThousands).Default == ",");

// Texts that never come from the language pack: they are shown before the
// pack exists or keep their form in every language.
namespace fixed_text {
inline constexpr std::string_view kApplicationTitle = "Kelvara";
// The version the About window shows after its "Version:" text.
inline constexpr std::string_view kVersionNumber = "2.1";
inline constexpr std::string_view kWarningCaption = "Warning";
inline constexpr std::string_view kWrongPlatform = "Program run under Windows 2000 or later!";
inline constexpr std::string_view kAlreadyRunning = "Program already running!";
}  // namespace fixed_text

}  // namespace kelvara::shell
