// kelvara-cli scan, restore and demo: the scan with its three steps, what it
// found as a tree, CSV or body file, restoring into a destination folder, and
// the demo volume.

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "cli/command.h"
#include "cli/progress.h"
#include "cli/volume_args.h"
#include "demo/demo_image.h"
#include "engine/scan/carving_stage.h"
#include "engine/scan/drive_info.h"
#include "engine/scan/file_conditions.h"
#include "engine/scan/scan_pipeline.h"
#include "platform/environment.h"
#include "platform/output_file.h"
#include "platform/size_text.h"
#include "platform/terminal.h"
#include "platform/volume_source.h"
#include "recovery/catalog_export.h"
#include "recovery/destination_check.h"
#include "recovery/restore_commands.h"
#include "recovery/results_commands.h"

namespace kelvara::cli {
namespace {

// Dates are written in a form other tools read back (and the body file turns
// into Unix seconds).
constexpr std::string_view kCliDateFormat = "%Y-%m-%d";
constexpr std::string_view kCliTimeFormat = "%H:%M:%S";

struct Options {
  std::vector<std::string> Positional;
  std::string Format = "tree";
  std::optional<std::string> Folder;
  std::vector<std::string> Files;
  bool Streams = false;
  bool IntactOnly = false;
  bool DeletedOnly = false;
  bool IncludeNew = false;
  bool UsedAfterFormat = false;
  bool SearchIndexBlocks = false;
  bool FullSearch = false;
  bool Carve = false;
};

// Splits args into positional arguments and the options allowed; false (with
// the message written) for an unknown option or a missing value.
bool ParseOptions(std::string_view command, const std::vector<std::string>& args,
                  const std::set<std::string_view>& allowed, Options& options, CommandIo io,
                  int& exit_code) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;  // everything after "--" is a name, even "-x"
      continue;
    }
    if (options_ended || !StartsWithDash(arg)) {
      options.Positional.push_back(arg);
      continue;
    }
    if (arg == "--streams" && allowed.count(arg) > 0) {
      options.Streams = true;
      continue;
    }
    if (arg == "--intact-only" && allowed.count(arg) > 0) {
      options.IntactOnly = true;
      continue;
    }
    if (arg == "--deleted-only" && allowed.count(arg) > 0) {
      options.DeletedOnly = true;
      continue;
    }
    if (arg == "--include-new" && allowed.count(arg) > 0) {
      options.IncludeNew = true;
      continue;
    }
    if (arg == "--search-index-blocks" && allowed.count(arg) > 0) {
      options.SearchIndexBlocks = true;
      continue;
    }
    if (arg == "--full-search" && allowed.count(arg) > 0) {
      options.FullSearch = true;
      continue;
    }
    if (arg == "--carve" && allowed.count(arg) > 0) {
      options.Carve = true;
      continue;
    }
    if (arg == "--used-after-format" && allowed.count(arg) > 0) {
      options.UsedAfterFormat = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (allowed.count(name) == 0) {
      exit_code = Fail(io, kExitUsage, std::string(command) + ": unknown option '" + arg + "'");
      return false;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        exit_code = Fail(io, kExitUsage, std::string(command) + ": " + name + " needs a value");
        return false;
      }
      value = args[++i];
    }
    if (name == "--format") {
      options.Format = *value;
    } else if (name == "--folder") {
      options.Folder = *value;
    } else if (name == "--file") {
      options.Files.push_back(*value);
    }
  }
  return true;
}

// What a scan that gave no results said, for the list of a disk's volumes.
struct ScanFailure {
  // Leaves "Deleted files not found!" unsaid: the list of the disk's
  // volumes says it of each volume.
  bool QuietWhenEmpty = false;
  bool Empty = false;   // it ran to its end and found no deleted file
  std::string Message;  // what was written on the error stream
};

// "Deleted files: 600, live: 900": what the files are on today's volume, and
// for a formatted one that the files written since are left out of a restore.
std::string FileLivesLine(const engine::ScanSession& session) {
  const engine::FileLifeCounts counts = engine::CountFileLives(session);
  std::string line = "Deleted files: " + std::to_string(counts.Deleted);
  if (session.States.Formatted) {
    line +=
        " (the volume was formatted: every old file counts as deleted), new files written "
        "after the format: " +
        std::to_string(counts.New) +
        (counts.New > 0 ? " (left out of a restore without --include-new)" : "");
  } else {
    line += ", live: " + std::to_string(counts.Live);
  }
  if (counts.Unknown > 0) {
    line += ", not known: " + std::to_string(counts.Unknown);
  }
  return line;
}

// Runs the scan of the chosen volume into session; the exit code when it did
// not give results (and, with failure, what was said).
std::optional<int> Scan(engine::ScanSession& session, const ChosenVolume& volume,
                        const Options& options, CommandIo io, ScanFailure* failure = nullptr) {
  const auto Fail = [&](CommandIo to, int code, const std::string& message) {
    if (failure != nullptr) {
      failure->Message = message;
    }
    return cli::Fail(to, code, message);
  };
  if (options.SearchIndexBlocks) {
    session.SearchIndexBlocks = engine::IndexBlockSearch::AnySize;
  }
  if (options.FullSearch) {
    session.Search = engine::MFTSearch::Full;
  }
  session.Drives = &volume.Table;
  session.DateTimeFormats =
      platform::DateTimeFormat(std::string(kCliDateFormat), std::string(kCliTimeFormat));
  const std::string program_dir = platform::DirectoryPart(platform::ProgramFilePath());
  if (!program_dir.empty()) {
    session.FindIniPath = platform::WithTrailingSeparator(program_dir) + "find.ini";
  }
  std::string not_ntfs;
  const platform::VolumeSource* source = volume.Table.Find(volume.Drive);
  const std::string shown =
      source == nullptr
          ? volume.Drive
          : volume.Drive + " (" + recovery::PrintableText(source->DisplayPath()) + ")";
  engine::StartCheck start = engine::StartCheck::DriveNotFound;
  bool search_stopped = false;
  bool records_searched = false;
  {
    const RecordSearchProgress searching(session, io.Err, platform::StandardErrorIsTerminal());
    // A read of the boot sector that hangs is given up on at Ctrl-C.
    session.ProbeKeepWaiting = [] { return !platform::InterruptRequested(); };
    start = engine::CheckScanStart(session, volume.Drive, &not_ntfs);
    session.ProbeKeepWaiting = nullptr;
    search_stopped = searching.Stopped();
    records_searched = searching.Searched();
  }
  // Ctrl-C while the boot sector was read (before any search of the old
  // records): the command ends there.
  const bool probe_stopped = platform::InterruptRequested() && !records_searched;
  if (probe_stopped) {
    return Fail(io, kExitStopped,
                shown +
                    ": stopped while the boot sector was read: nothing "
                    "was found");
  }
  switch (start) {
    case engine::StartCheck::Ready:
      break;
    case engine::StartCheck::AlreadyRunning:
    case engine::StartCheck::DriveNotFound:
      return Fail(io, kExitNothingFound, shown + ": Drive not found!");
    case engine::StartCheck::BootSectorDenied:
      // Ctrl-C during the search of the source for its old records (or for
      // old volumes before it) stops the command there.
      if (search_stopped || platform::InterruptRequested()) {
        return Fail(io, kExitStopped,
                    shown +
                        ": stopped while the source was searched for its old MFT records: "
                        "nothing was found");
      }
      if (engine::BootSectorUnreadable(session)) {
        return Fail(io, kExitNoAccess, shown + ": unreadable: " + UnreadableReason(session));
      }
      if (!session.GeometryRefusal.empty()) {
        return Fail(io, kExitNothingFound,
                    shown + ": not an NTFS boot sector: " + session.GeometryRefusal);
      }
      return Fail(io, kExitNoAccess,
                  shown + ": Access to boot sector denied! (" + std::string(kAccessHint) + ")");
  }
  io.Err << "Scanning " << shown << "; Ctrl-C stops and keeps what was found.\n";
  if (volume.ReadsStoppable) {
    *volume.ReadsStoppable = false;
  }
  platform::CatchInterrupt();
  ScanProgress progress(session, io.Err, platform::StandardErrorIsTerminal(),
                        [bytes = volume.BytesRead] { return bytes ? *bytes : 0; });
  bool found = engine::RunScan(session, progress) == engine::ScanOutcome::Results &&
               !session.Catalog.ReadSections().empty();
  if (options.Carve && !progress.Stopped() && !platform::InterruptRequested()) {
    // The last resort: files back by their contents from the clusters no
    // file found by its record claims.
    const engine::carving::CarvingResult carved =
        engine::carving::CarveIntoCatalogue(session, progress, kCarvingLabel);
    progress.StepRowClosed(kCarvingLabel);
    found = found || !carved.Files.empty();
  }
  if (const std::string failed = engine::ReadFailuresNotice(session.ReadFailures);
      !failed.empty()) {
    io.Err << "kelvara-cli: " << failed << "\n";
  }
  if (const std::string unread = engine::RecordsUnreadNotice(session.MFTRecordsUnread);
      !unread.empty()) {
    io.Err << "kelvara-cli: " << unread << "\n";
  }
  // Which cluster size the old records were read in, and why.
  if (found && !session.GeometryDecision.empty() && !progress.Noticed(session.GeometryDecision)) {
    io.Err << "kelvara-cli: " << session.GeometryDecision << "\n";
  }
  if (!found) {
    if (progress.Stopped()) {
      return Fail(io, kExitStopped,
                  progress.LastStepStarted() <= 1
                      ? "stopped during step 1, before anything could be loaded: nothing was "
                        "found"
                      : "stopped before any deleted file was found");
    }
    if (failure != nullptr && failure->QuietWhenEmpty) {
      failure->Empty = true;
      return kExitNothingFound;
    }
    return Fail(io, kExitNothingFound, "Deleted files not found!");
  }
  // Step 1 ended where the MFT lies: the user is told why, and how to search it all.
  if (!session.SearchClosedBy.empty()) {
    io.Err << "kelvara-cli: " << session.SearchClosedBy << " (--full-search searches it all)\n";
  }
  io.Err << "Found " << recovery::FoundFileCount(session.Catalog) << " files in "
         << session.Tree.FolderCount() << " folders.\n";
  io.Err << engine::FileStatesLine(session) << "\n";
  io.Err << FileLivesLine(session) << "\n";
  return std::nullopt;
}

// A volume of a whole disk and what its scan gave.
struct ScannedVolume {
  DiskVolume Disk;
  std::unique_ptr<engine::ScanSession> Session = std::make_unique<engine::ScanSession>();
  bool Scanned = false;       // its scan was begun (a Ctrl-C before it leaves the rest unscanned)
  std::optional<int> Failed;  // the exit code of a scan that gave no results
  ScanFailure Failure{true, false, {}};
  std::size_t Files = 0;
};

// Whether today's file system serves the volume's files: a partition of a
// sound table lists it. Of such a volume only the deleted files are to be
// recovered.
bool ServesItsFiles(const DiskVolume& volume) {
  return !volume.Lost && !volume.TableDamaged;
}

// Scans each volume of the disk in turn, each with its own handle held
// open; after a scan that Ctrl-C stopped, the volumes after it are left
// unscanned. stopped says whether one was.
std::vector<ScannedVolume> ScanDiskVolumes(std::vector<DiskVolume> volumes, const Options& options,
                                           CommandIo io, bool& stopped) {
  std::vector<ScannedVolume> scanned;
  // Each session points at its volume's table: the entries never move.
  scanned.reserve(volumes.size());
  stopped = false;
  for (DiskVolume& volume : volumes) {
    ScannedVolume& entry = scanned.emplace_back();
    entry.Disk = std::move(volume);
    if (stopped) {
      continue;
    }
    const ChosenVolume& chosen = entry.Disk.Volume;
    const platform::HeldReads held(chosen.Table.Find(chosen.Drive));
    entry.Scanned = true;
    entry.Failed = Scan(*entry.Session, chosen, options, io, &entry.Failure);
    if (!entry.Failed) {
      // What the volume holds to recover: of today's volume its deleted
      // files, not those its file system still serves; of a lost volume, or
      // one that only a damaged table lists, every file its own MFT has.
      // Files written after a format are left out of both.
      const engine::FileLifeCounts lives = engine::CountFileLives(*entry.Session);
      entry.Files = static_cast<std::size_t>(lives.Deleted + lives.Unknown +
                                             (ServesItsFiles(entry.Disk) ? 0 : lives.Live));
    }
    // Scan catches Ctrl-C afresh for each volume: one pressed during this
    // scan is still told here.
    stopped = platform::InterruptRequested();
  }
  return scanned;
}

// "D:  disk.img@1048576  15 MiB  lost volume, 240 files".
std::string VolumeLine(const ScannedVolume& volume) {
  const ChosenVolume& chosen = volume.Disk.Volume;
  const platform::VolumeSource* source = chosen.Table.Find(chosen.Drive);
  std::string line = chosen.Drive + "  " + recovery::PrintableText(source->DisplayPath());
  if (const std::optional<std::uint64_t> bytes = source->Size()) {
    line += "  " + platform::BinarySizeText(*bytes, platform::BinarySizeForm::Rounded);
  }
  line += volume.Disk.Lost ? "  lost volume, " : "  today's volume, ";
  if (!volume.Scanned) {
    return line + "not scanned: stopped";
  }
  if (!volume.Failed) {
    if (volume.Files == 0) {
      return line + "no deleted files";
    }
    return line + std::to_string(volume.Files) + (ServesItsFiles(volume.Disk) ? " deleted" : "") +
           (volume.Files == 1 ? " file" : " files");
  }
  if (volume.Failure.Empty) {
    // Why so little was there to read: a volume cut short, reads that failed.
    line += "no deleted files";
    const engine::ScanSession& session = *volume.Session;
    for (const std::string& note :
         {session.GeometryNote, engine::ReadFailuresNotice(session.ReadFailures)}) {
      if (!note.empty()) {
        line += "; " + note;
      }
    }
    return line;
  }
  if (*volume.Failed == kExitStopped) {
    return line + "stopped before anything was found";
  }
  // The scan's own message without the drive and source it begins with.
  std::string why = volume.Failure.Message;
  if (const std::size_t named = why.find("): "); named != std::string::npos && why[0] != ' ') {
    why.erase(0, named + 3);
  }
  return line + "cannot be scanned: " + why;
}

// The disk's volumes, one line each, under a line naming the disk.
void WriteVolumeList(std::ostream& out, const std::string& disk,
                     const std::vector<ScannedVolume>& volumes) {
  out << recovery::PrintableText(disk) << ", its volumes, today's and lost:\n";
  for (const ScannedVolume& volume : volumes) {
    out << "  " << VolumeLine(volume) << "\n";
  }
}

// The exit code for a disk none of whose volumes gave a file: stopped, when
// Ctrl-C stopped it; unreadable, when every volume was; else nothing found.
int NothingOnDisk(const std::vector<ScannedVolume>& volumes, bool stopped, CommandIo io,
                  const std::string& disk) {
  const std::string shown = recovery::PrintableText(disk);
  if (stopped) {
    return Fail(io, kExitStopped, shown + ": stopped before any deleted file was found");
  }
  const bool all_unreadable =
      std::all_of(volumes.begin(), volumes.end(),
                  [](const ScannedVolume& v) { return v.Failed == kExitNoAccess; });
  return Fail(io, all_unreadable ? kExitNoAccess : kExitNothingFound,
              shown + ": no volume of the disk holds deleted files");
}

// A command line argument as a shell reads it back.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("/._-+@#:=,").find(c) != std::string_view::npos;
  });
  if (plain) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The command again with the disk replaced by one of its volumes.
std::string CommandFor(std::string_view command, const std::vector<std::string>& args,
                       const std::string& disk, const std::string& volume) {
  std::string line = "kelvara-cli " + std::string(command);
  bool replaced = false;
  for (const std::string& arg : args) {
    const bool is_disk = !replaced && arg == disk;
    replaced = replaced || is_disk;
    line += " " + ShellWord(recovery::PrintableText(is_disk ? volume : arg));
  }
  return line;
}

// Writes the files of one volume in the format asked for; with_header false
// leaves out the CSV's header line, written for the disk's first volume.
void WriteFiles(std::ostream& out, const engine::ScanSession& session, const Options& options,
                bool with_header) {
  if (options.Format == "csv" && with_header) {
    recovery::WriteCsv(out, session.Catalog, session.DateTimeFormats, session.States);
  } else if (options.Format == "csv") {
    recovery::WriteCsvRows(out, session.Catalog, session.DateTimeFormats, session.States);
  } else if (options.Format == "body") {
    recovery::WriteBodyFile(out, session);
  } else {
    recovery::WriteTree(out, session);
  }
}

// A Ctrl-C while the source's first sectors were read, before anything else.
int StoppedAtFirstSector(const std::string& source, CommandIo io) {
  return Fail(io, kExitStopped,
              recovery::PrintableText(source) +
                  ": stopped while its first sectors were read: nothing was found");
}

// kelvara-cli scan disk.img: every volume of the disk, then the files of
// each one that holds any, under its line. The list goes to standard output
// beside a tree, to standard error beside a CSV or body file, so that those
// stay one table.
int ScanDisk(const Options& options, CommandIo io) {
  const std::string& disk = options.Positional[0];
  int exit_code = kExitSuccess;
  std::optional<std::vector<DiskVolume>> volumes = VolumesOfDisk(
      disk, std::vector<std::string>(options.Positional.begin() + 1, options.Positional.end()), io,
      exit_code);
  if (!volumes) {
    return exit_code;
  }
  bool stopped = false;
  const std::vector<ScannedVolume> scanned =
      ScanDiskVolumes(std::move(*volumes), options, io, stopped);
  const bool tree = options.Format == "tree";
  WriteVolumeList(tree ? io.Out : io.Err, disk, scanned);
  bool first = true;
  for (const ScannedVolume& volume : scanned) {
    if (volume.Files == 0) {
      continue;
    }
    if (tree) {
      io.Out << "\n" << VolumeLine(volume) << "\n";
    }
    WriteFiles(io.Out, *volume.Session, options, first);
    first = false;
  }
  return first ? NothingOnDisk(scanned, stopped, io, disk) : kExitSuccess;
}

// A folder as the user names it ("Docs/Old", "C:\Docs\Old\", "." for the
// files of the root) as the catalogue section of the drive.
std::string FolderSection(const std::string& drive, std::string folder) {
  // Worked through for drive "C:" and folder "C:/Docs/Old/": the slashes turn into "C:\Docs\Old\",
  // the prefix goes and leaves "\Docs\Old\", trimming from index 1 to 8 gives "Docs\Old", and the
  // result is "C:\Docs\Old\".
  std::replace(folder.begin(), folder.end(), '/', '\\');
  if (folder.size() >= 2 && folder[1] == ':') {
    folder.erase(0, 2);
  }
  const std::size_t first = folder.find_first_not_of('\\');
  const std::size_t last = folder.find_last_not_of('\\');
  // An empty folder, or one made of separators only, has no first character to keep and becomes
  // empty. The result is then just the drive and a backslash, which as a prefix covers all
  // sections of the drive.
  folder = first == std::string::npos ? std::string() : folder.substr(first, last - first + 1);
  return drive + "\\" + (folder.empty() ? std::string() : folder + "\\");
}

int ScanCommand(const std::vector<std::string>& args, CommandIo io) {
  Options options;
  int exit_code = kExitSuccess;
  if (!ParseOptions("scan", args, {"--format", "--search-index-blocks", "--full-search", "--carve"},
                    options, io, exit_code)) {
    return exit_code;
  }
  if (options.Positional.empty()) {
    return Fail(io, kExitUsage, "scan: which drive or source? (kelvara-cli scan DRIVE|SOURCE)");
  }
  if (options.Format != "tree" && options.Format != "csv" && options.Format != "body") {
    return Fail(io, kExitUsage,
                "scan: --format is tree, csv or body, not '" + options.Format + "'");
  }
  const bool whole_disk = NamesWholeDisk(options.Positional[0]);
  if (platform::InterruptRequested()) {
    return StoppedAtFirstSector(options.Positional[0], io);
  }
  if (whole_disk) {
    return ScanDisk(options, io);
  }
  std::optional<ChosenVolume> volume = ChooseVolume(
      options.Positional[0],
      std::vector<std::string>(options.Positional.begin() + 1, options.Positional.end()), io,
      exit_code);
  if (!volume) {
    return exit_code;
  }
  // One open handle for every read of the command.
  const platform::HeldReads held(volume->Table.Find(volume->Drive));
  engine::ScanSession session;
  if (const std::optional<int> failed = Scan(session, *volume, options, io)) {
    return *failed;
  }
  WriteFiles(io.Out, session, options, true);
  return kExitSuccess;
}

// The files a Stop cut, which were removed: named one by one up to
// recovery::kListedDamagedFiles, then counted.
std::string CutFilesLines(const std::vector<std::string>& paths) {
  std::string text = std::to_string(paths.size()) +
                     (paths.size() == 1 ? " file was" : " files were") +
                     " cut by the stop and not kept (a file is written under its name only "
                     "whole; restore again to get it):";
  const std::size_t listed = std::min(paths.size(), recovery::kListedDamagedFiles);
  for (std::size_t i = 0; i < listed; ++i) {
    text += "\n  " + recovery::PrintableText(paths[i]);
  }
  if (paths.size() > listed) {
    text += "\n  and " + std::to_string(paths.size() - listed) + " more";
  }
  return text;
}

// How many files the restore of section (or of the files of it that options
// name) takes on, for its progress.
long FilesToRestore(const engine::ScanSession& session, const std::vector<std::string>& sections,
                    const std::string& section, const Options& options) {
  if (!options.Files.empty()) {
    return static_cast<long>(options.Files.size());
  }
  long files = 0;
  for (const std::string& name : sections) {
    if (name.starts_with(section)) {
      files += static_cast<long>(session.Catalog.ReadSection(name).size());
    }
  }
  return files;
}

// Restores section with the folders below it, or the files of it that
// options name, into destination with its progress on the error stream;
// nothing, with exit_code set, when none of the files named is there.
std::optional<recovery::RestoreSummary> RestoreSection(
    engine::ScanSession& session, const ChosenVolume& chosen, const Options& options,
    const std::vector<std::string>& sections, const std::string& section,
    const std::string& destination, CommandIo io, int& exit_code) {
  bool busy = false;
  const long files = FilesToRestore(session, sections, section, options);
  RestoreProgress progress(
      busy, io.Err, platform::StandardErrorIsTerminal(), files,
      [bytes = chosen.BytesRead, before = chosen.BytesRead ? *chosen.BytesRead : 0] {
        return bytes ? *bytes - before : 0;
      });
  recovery::RestoreOptions restore_options;
  restore_options.Streams = options.Streams;
  restore_options.IntactOnly = options.IntactOnly;
  restore_options.DeletedOnly = options.DeletedOnly;
  restore_options.IncludeNew = options.IncludeNew;
  // A read of the files' data that hangs is given up on at Ctrl-C; the file
  // it was read for is cut.
  if (chosen.ReadsStoppable) {
    *chosen.ReadsStoppable = true;
  }
  recovery::RestoreSummary summary;
  if (options.Files.empty()) {
    summary =
        recovery::RestoreFolder(session, section, destination, busy, progress, restore_options);
  } else {
    std::vector<recovery::RestoreRow> rows;
    std::set<std::string> wanted(options.Files.begin(), options.Files.end());
    for (const std::string& key : session.Catalog.ReadSection(section)) {
      rows.push_back({key, wanted.erase(key) > 0});
    }
    for (const std::string& missing : wanted) {
      io.Err << "kelvara-cli: no file " << recovery::PrintableText(missing) << " in "
             << recovery::PrintableText(section) << "\n";
    }
    if (std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.Checked; })) {
      exit_code = Fail(io, kExitNothingFound, "none of the files named was found");
      return std::nullopt;
    }
    summary = recovery::RestoreFiles(session, section, rows, destination, busy, progress,
                                     restore_options);
  }
  progress.Finish();
  return summary;
}

// What was restored: the counts, the files left out, and the names that
// changed on the way.
void WriteRestoredCounts(const recovery::RestoreSummary& summary, std::ostream& out) {
  out << recovery::SummaryText(recovery::kFilesRestoredText, summary.Restored) << "\n";
  out << "Of them intact: " << summary.RestoredIntact
      << ", damaged (partly or wholly overwritten since the format): " << summary.RestoredDamaged
      << ", with parts unreadable: " << summary.RestoredUnreadable << ", of unknown state: "
      << summary.Restored - summary.RestoredIntact - summary.RestoredDamaged -
             summary.RestoredUnreadable
      << "\n";
  if (summary.SkippedNotIntact > 0) {
    out << "Files left out by --intact-only: " << summary.SkippedNotIntact
        << " (damaged or of unknown state)\n";
  }
  if (summary.SkippedNotDeleted > 0) {
    out << "Files left out by --deleted-only: " << summary.SkippedNotDeleted
        << " (live on today's volume, or not known to be deleted)\n";
  }
  if (summary.SkippedNew > 0) {
    out << "Files left out as written after the format: " << summary.SkippedNew
        << " (today's files; --include-new restores them too)\n";
  }
  if (summary.Renamed > 0) {
    out << "Files renamed: " << summary.Renamed
        << " (their name was taken in the destination; they are written as \"name (2).ext\"):\n";
    for (const recovery::FallbackName& file : summary.RenamedFiles) {
      out << "  " << recovery::PrintableText(file.Path) << ": "
          << recovery::PrintableText(file.Original) << "\n";
    }
  }
  if (!summary.RenamedFolders.empty()) {
    out << "Folders renamed: " << summary.RenamedFolders.size()
        << " (their name was too long for the destination; written with their name cut):\n";
    for (const std::string& path : summary.RenamedFolders) {
      out << "  " << recovery::PrintableText(path) << "\n";
    }
  }
  if (!summary.FallbackNames.empty()) {
    out << "Files written under another name: " << summary.FallbackNames.size()
        << " (their own name could not be created in the destination):\n";
    for (const recovery::FallbackName& file : summary.FallbackNames) {
      out << "  " << recovery::PrintableText(file.Path) << ": "
          << recovery::PrintableText(file.Original) << "\n";
    }
  }
}

// What did not go as it should, on the error stream: files out of their
// folder, streams, files incomplete or damaged, leftovers removed, files cut.
void WriteRestoreNotices(const recovery::RestoreSummary& summary, std::ostream& err) {
  if (summary.FilesOutsideTheirFolder > 0) {
    err << "kelvara-cli: " << summary.FilesOutsideTheirFolder
        << " files were written into the destination itself: their folder could not be "
           "made there\n";
  }
  if (summary.StreamsRestored > 0) {
    err << "kelvara-cli: " << summary.StreamsRestored
        << " named streams written beside their files as NAME:STREAM\n";
  }
  if (summary.WithUnreadableParts > 0) {
    err << "kelvara-cli: " << summary.WithUnreadableParts
        << " files are incomplete (parts that could not be read from the volume, extension "
           "records no longer in the MFT, or damaged compression units); those bytes are "
           "zeros:\n";
    for (std::size_t i = 0; i < summary.FilesWithGaps.size(); ++i) {
      err << "  " << recovery::PrintableText(summary.FilesWithGaps[i]);
      if (i < summary.GapsOfFiles.size() && !summary.GapsOfFiles[i].empty()) {
        err << "  (" << summary.GapsOfFiles[i] << ")";
      }
      err << "\n";
    }
  }
  if (summary.WithDamagedRecord > 0) {
    err << "kelvara-cli: " << summary.WithDamagedRecord
        << " files have a damaged size, run list or compression unit (it does not fit the "
           "volume, its runs add up past what a file can hold, or its units are larger than "
           "NTFS makes); they are written only as far as it fits\n";
  }
  if (summary.LeftoversRemoved > 0) {
    err << "kelvara-cli: removed " << summary.LeftoversRemoved
        << " partial files left in the destination by an earlier restore that did not end\n";
  }
  if (!summary.CutFiles.empty()) {
    err << "kelvara-cli: " << CutFilesLines(summary.CutFiles) << "\n";
  }
}

// The restore's exit code, told on the error stream when it is not success.
int RestoreExitCode(const recovery::RestoreSummary& summary, const std::string& destination,
                    CommandIo io) {
  if (summary.DestinationVanished) {
    return Fail(io, kExitCannotWrite, summary.Error + "; the restore stopped there");
  }
  if (!summary.Error.empty()) {
    return Fail(io, kExitCannotWrite, summary.Error + "; the restore stopped there");
  }
  if (summary.NotCreated > 0) {
    return Fail(io, kExitCannotWrite,
                std::to_string(summary.NotCreated) + " files could not be created in " +
                    destination + (summary.Restored == 0 ? " (none at all)" : ""));
  }
  if (summary.Cancelled) {
    return Fail(io, kExitStopped, "stopped by the user");
  }
  if (summary.WithUnreadableParts > 0 || summary.WithDamagedRecord > 0) {
    return Fail(io, kExitIncomplete,
                "not every file came back whole: " + std::to_string(summary.WithUnreadableParts) +
                    " incomplete, " + std::to_string(summary.WithDamagedRecord) +
                    " with a damaged record (see above)");
  }
  return kExitSuccess;
}

// Restores what the scan of volume found into destination, which exists.
int RestoreScanned(engine::ScanSession& session, const ChosenVolume& chosen, const Options& options,
                   const std::string& destination, CommandIo io) {
  const std::string section = FolderSection(chosen.Drive, options.Folder.value_or(std::string()));
  const std::vector<std::string> sections = session.Catalog.ReadSections();
  if (std::none_of(sections.begin(), sections.end(),
                   [&section](const std::string& s) { return s.starts_with(section); })) {
    return Fail(io, kExitNothingFound,
                "no folder " + recovery::PrintableText(section) +
                    " among what was found (letter case counts; see kelvara-cli scan)");
  }
  int exit_code = kExitSuccess;
  const std::optional<recovery::RestoreSummary> summary =
      RestoreSection(session, chosen, options, sections, section, destination, io, exit_code);
  if (!summary) {
    return exit_code;
  }
  if (summary->DestinationRefused) {
    return Fail(io, kExitCannotWrite, summary->Error);
  }
  WriteRestoredCounts(*summary, io.Out);
  WriteRestoreNotices(*summary, io.Err);
  return RestoreExitCode(*summary, destination, io);
}

// kelvara-cli restore disk.img DESTINATION: the one volume of the disk that
// holds files is restored. Where several do, nothing is written: the list
// names them with the command that restores each.
int RestoreDisk(const std::vector<std::string>& args, const Options& options, CommandIo io) {
  const std::string& disk = options.Positional[0];
  const std::string& destination = options.Positional[1];
  int exit_code = kExitSuccess;
  std::optional<std::vector<DiskVolume>> volumes = VolumesOfDisk(
      disk, std::vector<std::string>(options.Positional.begin() + 2, options.Positional.end()), io,
      exit_code);
  if (!volumes) {
    return exit_code;
  }
  // Nothing is scanned or written while the destination lies on a volume of the disk.
  for (const DiskVolume& volume : *volumes) {
    const platform::VolumeSource* source = volume.Volume.Table.Find(volume.Volume.Drive);
    if (const std::optional<std::string> refusal =
            recovery::DestinationRefusal(*source, destination)) {
      return Fail(io, kExitCannotWrite, *refusal);
    }
  }
  bool stopped = false;
  std::vector<ScannedVolume> scanned = ScanDiskVolumes(std::move(*volumes), options, io, stopped);
  WriteVolumeList(io.Err, disk, scanned);
  std::vector<ScannedVolume*> holding;
  for (ScannedVolume& volume : scanned) {
    if (volume.Files > 0) {
      holding.push_back(&volume);
    }
  }
  if (stopped) {
    return Fail(io, kExitStopped,
                "stopped by the user before every volume was scanned: nothing was restored");
  }
  if (holding.empty()) {
    return NothingOnDisk(scanned, stopped, io, disk);
  }
  if (holding.size() > 1) {
    std::string text = std::to_string(holding.size()) + " volumes of " +
                       recovery::PrintableText(disk) +
                       " hold files; nothing was restored. Restore one of them:";
    for (const ScannedVolume* volume : holding) {
      const ChosenVolume& chosen = volume->Disk.Volume;
      text += "\n  " +
              CommandFor("restore", args, disk, chosen.Table.Find(chosen.Drive)->DisplayPath());
      if (ServesItsFiles(volume->Disk) && !options.DeletedOnly) {
        text += " --deleted-only";
      }
    }
    return Fail(io, kExitUsage, text);
  }
  const ScannedVolume& volume = *holding.front();
  const ChosenVolume& chosen = volume.Disk.Volume;
  io.Err << "kelvara-cli: restoring " << VolumeLine(volume) << "\n";
  const platform::HeldReads held(chosen.Table.Find(chosen.Drive));
  std::string error;
  if (!platform::OutputFolder::CreateWithParents(destination, &error)) {
    return Fail(io, kExitCannotWrite,
                "cannot create the destination " + destination + ": " + error);
  }
  // Of a volume its file system still serves, what it holds to recover are
  // its deleted files: those are what its line counted.
  Options restored = options;
  if (ServesItsFiles(volume.Disk) && !options.DeletedOnly) {
    restored.DeletedOnly = true;
    io.Err << "kelvara-cli: its deleted files only: today's file system still holds the others\n";
  }
  return RestoreScanned(*volume.Session, chosen, restored, destination, io);
}

int RestoreCommand(const std::vector<std::string>& args, CommandIo io) {
  Options options;
  int exit_code = kExitSuccess;
  if (!ParseOptions("restore", args,
                    {"--folder", "--file", "--streams", "--intact-only", "--deleted-only",
                     "--include-new", "--search-index-blocks", "--full-search", "--carve"},
                    options, io, exit_code)) {
    return exit_code;
  }
  if (options.Positional.size() < 2) {
    return Fail(io, kExitUsage,
                "restore: which volume and where to? (kelvara-cli restore DRIVE|SOURCE "
                "DESTINATION)");
  }
  if (!options.Files.empty() && !options.Folder) {
    return Fail(io, kExitUsage, "restore: --file needs the --folder that holds the files");
  }
  const bool whole_disk = NamesWholeDisk(options.Positional[0]);
  if (platform::InterruptRequested()) {
    return StoppedAtFirstSector(options.Positional[0], io);
  }
  if (whole_disk) {
    return RestoreDisk(args, options, io);
  }
  const std::string destination = options.Positional[1];
  std::vector<std::string> sources(options.Positional.begin() + 2, options.Positional.end());
  std::optional<ChosenVolume> volume = ChooseVolume(options.Positional[0], sources, io, exit_code);
  if (!volume) {
    return exit_code;
  }
  // Nothing is written, not even the destination folder, before it is known
  // not to lie on the volume being recovered.
  const platform::VolumeSource* source = volume->Table.Find(volume->Drive);
  if (source == nullptr) {
    return Fail(io, kExitNothingFound, volume->Drive + ": Drive not found!");
  }
  if (const std::optional<std::string> refusal =
          recovery::DestinationRefusal(*source, destination)) {
    return Fail(io, kExitCannotWrite, *refusal);
  }
  const platform::HeldReads held(source);
  std::string error;
  if (!platform::OutputFolder::CreateWithParents(destination, &error)) {
    return Fail(io, kExitCannotWrite,
                "cannot create the destination " + destination + ": " + error);
  }
  engine::ScanSession session;
  if (const std::optional<int> failed = Scan(session, *volume, options, io)) {
    return *failed;
  }
  return RestoreScanned(session, *volume, options, destination, io);
}

int DemoCommand(const std::vector<std::string>& args, CommandIo io) {
  Options options;
  int exit_code = kExitSuccess;
  if (!ParseOptions("demo", args, {"--used-after-format"}, options, io, exit_code)) {
    return exit_code;
  }
  if (options.Positional.size() != 1) {
    return Fail(io, kExitUsage,
                "demo: where shall the image go? (kelvara-cli demo [--used-after-format] IMAGE)");
  }
  const std::string& path = options.Positional[0];
  std::string error;
  // The file is created before the image is built, so a path that is already taken fails at once
  // and its content stays as it was.
  std::optional<platform::OutputFile> file = platform::OutputFile::CreateNew(path, &error);
  if (!file) {
    return Fail(io, kExitCannotWrite,
                "cannot create " + path + ": " + error + " (an existing file is never replaced)");
  }
  demo::DemoLayout layout;
  layout.UsedAfterFormat = options.UsedAfterFormat;
  const std::vector<std::uint8_t> image = demo::BuildDemoImage(layout);
  // Close runs only if the write succeeded, and its result counts too: success is reported only
  // when both have worked.
  if (!file->Write(image) || !file->Close()) {
    return Fail(io, kExitCannotWrite, "cannot write " + path + ": " + file->Error());
  }
  io.Out << "Wrote " << path << ": an 8 MiB NTFS volume that was formatted by accident"
         << (layout.UsedAfterFormat ? ", then used: a new file took clusters of two old files" : "")
         << ".\n"
         << "Try:\n"
         << "  kelvara-cli scan " << path << "\n"
         << "  kelvara-cli restore " << path << " restored\n";
  return kExitSuccess;
}

constexpr Command kCommands[] = {
    {"scan",
     "DRIVE|SOURCE [--format tree|csv|body] [--search-index-blocks] [--full-search] [--carve] "
     "[SOURCE...]",
     "scan a volume and print what was found (tree, CSV or mactime body file) and whether each "
     "file's clusters are still its own and whether it was deleted (or written after a format); "
     "--search-index-blocks searches a volume of any size "
     "for the index blocks of folders whose records are gone (else only volumes up to 64 GiB); "
     "--full-search searches the whole volume for the old MFT even on a spinning disk where "
     "the records at the MFT cluster account for every record they refer to; "
     "--carve also searches the clusters no found file claims for files by their contents "
     "(listed in \"Carved files\")",
     ScanCommand},
    {"restore",
     "DRIVE|SOURCE DESTINATION [--folder FOLDER [--file NAME]...] [--streams] [--intact-only] "
     "[--deleted-only] [--include-new] [--search-index-blocks] [--full-search] [--carve] "
     "[SOURCE...]",
     "scan a volume and restore everything, one folder with all below it, or named files of "
     "one folder; --streams also writes each named stream beside its file as NAME:STREAM; "
     "--intact-only leaves out files whose clusters are in use today (or of unknown state); "
     "--deleted-only restores only deleted files; files written after a format are left out "
     "unless --include-new; --carve also restores the files found by their contents",
     RestoreCommand},
    {"demo", "[--used-after-format] IMAGE",
     "write a small demo volume that was formatted by accident (--used-after-format: and then "
     "used, so that two of its files are damaged)",
     DemoCommand},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run, and its
// length follows the table when a command is added.
std::span<const Command> RecoveryCommands() {
  return kCommands;
}

}  // namespace kelvara::cli
