// kelvara-cli list and info: the NTFS volumes and their drive-info lines.

#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/progress.h"
#include "cli/volume_args.h"
#include "engine/scan/boot_sector.h"
#include "engine/scan/cluster_size_check.h"
#include "engine/scan/drive_info.h"
#include "engine/scan/scan_session.h"
#include "platform/drive_discovery.h"
#include "platform/read_pattern.h"
#include "platform/terminal.h"
#include "recovery/catalog_export.h"

namespace kelvara::cli {
namespace {

// The arguments of a command without options: "--" ends the options, so a
// name after it may begin with "-". False (usage error written) for an option.
bool NamesOnly(std::string_view command, const std::vector<std::string>& args,
               std::vector<std::string>& names, CommandIo io, int& exit_code) {
  // Once this is set, everything that follows is a name, a second "--" included: the arguments "--
  // -- -a" give the names "--" and "-a". Only the first "--" is dropped.
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && StartsWithDash(arg)) {
      // Names collected before the bad option stay in the vector, so a caller has to go by the
      // result and return exit_code, as List and Info do.
      exit_code = Fail(io, kExitUsage, std::string(command) + ": unknown option '" + arg + "'");
      return false;
    } else {
      names.push_back(arg);
    }
  }
  return true;
}

// Takes --search out of the arguments itself, lets NamesOnly sort the remainder, then has
// TableOfSources build the drive table from which FillDriveBox makes the items. The list goes to
// io.Out and failures go to io.Err through Fail, so redirected output holds volumes only.
int List(const std::vector<std::string>& args, CommandIo io) {
  int exit_code = kExitSuccess;
  // --search: the machine's own whole disks are searched for old volumes too
  // (minutes on a large disk, so only when asked).
  bool machine_disks = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      // The "--" is copied along with what follows it, because NamesOnly must still see where the
      // options end. Without it a source named "-x.img" would be refused as an option. A
      // "--search" behind it stays a name.
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (args[i] == "--search") {
      machine_disks = true;
    } else {
      // Other options land here too; NamesOnly then reports them as unknown, so this loop needs no
      // error path of its own.
      rest.push_back(args[i]);
    }
  }
  std::vector<std::string> sources;
  if (!NamesOnly("list", rest, sources, io, exit_code)) {
    return exit_code;
  }
  const std::optional<platform::DriveTable> listed = TableOfSources(
      sources, io, exit_code, true, [](const platform::DriveTable&) { return true; },
      machine_disks);
  // exit_code still says success at this point unless TableOfSources changed it, so the return
  // relies on that call having set it along with the empty result.
  if (!listed) {
    return exit_code;
  }
  const platform::DriveTable& table = *listed;
  const auto items = engine::FillDriveBox(table);
  if (items.empty()) {
    return Fail(io, kExitNothingFound, "no NTFS volume found; " + std::string(kAccessHint));
  }
  for (const auto& item : items) {
    io.Out << item.Drive << "  " << recovery::PrintableText(item.SourcePath);
    if (!item.Note.empty()) {
      io.Out << "  (" << item.Note << ")";
    }
    io.Out << "\n";
  }
  return kExitSuccess;
}

// The switch has no default label, so a compiler that checks switches can point out a newly added
// origin. BootSector breaks out to the text at the end, which any value without a case gets too.
std::string GeometrySourceText(engine::GeometryOrigin origin) {
  switch (origin) {
    case engine::GeometryOrigin::BackupBootSector:
      return "the NTFS backup boot sector (the volume's first sector holds none)";
    case engine::GeometryOrigin::Records:
      return "the old MFT records";
    case engine::GeometryOrigin::BootSector:
      break;
  }
  return "the NTFS boot sector";
}

// Runs in a fixed order: choose the volume, load its geometry into the session, check the cluster
// size, then print. Remarks on how the geometry was found go to io.Err, the drive-info lines to
// io.Out.
int Info(const std::vector<std::string>& args, CommandIo io) {
  int exit_code = kExitSuccess;
  std::vector<std::string> names;
  if (!NamesOnly("info", args, names, io, exit_code)) {
    return exit_code;
  }
  if (names.empty()) {
    return Fail(io, kExitUsage, "info: which drive or source? (kelvara-cli info DRIVE|SOURCE)");
  }
  // The first name is the choice and the others are further sources: "info D: a.img b.img" passes
  // "D:" and {a.img, b.img}. The empty check above is what makes names[0] and begin() + 1 valid.
  std::optional<ChosenVolume> volume = ChooseVolume(
      names[0], std::vector<std::string>(names.begin() + 1, names.end()), io, exit_code);
  if (!volume) {
    return exit_code;
  }
  const platform::DriveTable& table = volume->Table;
  const std::optional<std::string> drive = volume->Drive;

  engine::ScanSession session;
  // The session keeps a pointer into volume, which is declared earlier and therefore destroyed
  // later. Keep that order.
  session.Drives = &table;
  std::vector<std::string> lines;
  {
    // The block ends the progress object's life before anything else is printed: its destructor
    // takes its callback out of the session and ends the bar's line.
    const RecordSearchProgress searching(session, io.Err, platform::StandardErrorIsTerminal());
    lines = engine::DriveBoxChange(session, *drive);
  }
  // A single line is a message and not geometry, so every path in this block returns a failure.
  // The order of the tests picks the exit code: a missing root and a refused boot sector count as
  // nothing found, an unreadable one as no access, and what remains reports the message itself
  // with no access.
  if (lines.size() == 1) {
    if (!platform::RootExists(table, *drive)) {
      return Fail(io, kExitNothingFound, lines[0]);
    }
    if (engine::BootSectorUnreadable(session)) {
      return Fail(io, kExitNoAccess,
                  *drive + " (" + recovery::PrintableText(table.Find(*drive)->DisplayPath()) +
                      "): unreadable: " + UnreadableReason(session));
    }
    // The boot sector was read but is no NTFS boot sector, or it could not be read.
    if (!session.GeometryRefusal.empty()) {
      return Fail(io, kExitNothingFound,
                  *drive + " (" + recovery::PrintableText(table.Find(*drive)->DisplayPath()) +
                      "): not an NTFS boot sector: " + session.GeometryRefusal);
    }
    return Fail(io, kExitNoAccess, lines[0]);
  }
  if (!session.GeometryNote.empty()) {
    io.Err << "kelvara-cli: " << session.GeometryNote << "\n";
  }
  // Where the geometry comes from, and the records check a scan makes before
  // it lists anything: its decision, and the geometry it reads with.
  io.Err << "kelvara-cli: geometry from " << GeometrySourceText(session.Origin) << " ("
         << engine::ClusterSizeText(session.Geometry.BytesPerCluster) << " clusters)\n";
  // The check wants an observer; a plain ScanObserver is given in place of ScanProgress, so no
  // step rows are drawn here.
  engine::ScanObserver quiet;
  // A failed check does not end the command. The figures are still printed, and the result only
  // decides the exit code at the end.
  const bool agreed = engine::CheckClusterSizeAtMftStart(session, quiet);
  io.Err << "kelvara-cli: " << session.GeometryDecision << "\n";
  io.Out << *drive << "  " << table.Find(*drive)->DisplayPath() << "\n";
  for (const platform::DriveEntry& entry : table.Entries()) {
    if (entry.Drive == *drive && !entry.Note.empty()) {
      io.Out << "Note=" << entry.Note << "\n";
    }
  }
  for (const std::string& line : engine::DriveInfoLines(session.Geometry)) {
    io.Out << line << "\n";
  }
  // A volume that starts at byte 0 of its source gets no such line, so its absence means 0.
  if (session.Geometry.StartByte.Value() != 0) {
    io.Out << "VolumeStart=" << session.Geometry.StartByte.Value() << "\n";
  }
  // An entry may have no location; the read pattern line is then left out, since there is no path
  // to choose a pattern for.
  if (const platform::SourceLocation* location = table.Find(*drive)->Location();
      location != nullptr) {
    io.Out << platform::DescribeReadPattern(
                  platform::ChooseReadPattern(location->Path, platform::SysfsRoot{}))
           << "\n";
  }
  return agreed ? kExitSuccess : kExitNothingFound;
}

constexpr Command kCommands[] = {
    {"list", "[--search] [SOURCE...]",
     "list the NTFS volumes: drive letter and source (--search: lost ones too)", List},
    {"info", "DRIVE|SOURCE [SOURCE...]", "print a volume's geometry (drive-info lines)", Info},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for as long as the program
// runs.
std::span<const Command> VolumeCommands() {
  return kCommands;
}

}  // namespace kelvara::cli
