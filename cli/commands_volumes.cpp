// kelvara-cli list and info: the NTFS volumes and their drive-info lines.

#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/volume_args.h"
#include "engine/drive_info.h"
#include "engine/scan_session.h"
#include "platform/drive_discovery.h"

namespace kelvara::cli {
namespace {

int List(const std::vector<std::string>& args, CommandIo io) {
  for (const std::string& arg : args) {
    if (StartsWithDash(arg)) {
      return Fail(io, kExitUsage, "list: unknown option '" + arg + "'");
    }
  }
  const platform::DriveTable table = platform::DiscoverDrives(platform::SystemPaths{}, args);
  for (const std::string& source : args) {
    if (!DriveOfSource(table, source)) {
      io.Err << "kelvara-cli: " << source
             << ": no NTFS volume (another file system, or it cannot be read)\n";
    }
  }
  const auto items = engine::FillDriveBox(table);
  if (items.empty()) {
    return Fail(io, kExitNothingFound, "no NTFS volume found; " + std::string(kAccessHint));
  }
  for (const auto& item : items) {
    io.Out << item.Drive << "  " << item.SourcePath << "\n";
  }
  return kExitSuccess;
}

int Info(const std::vector<std::string>& args, CommandIo io) {
  if (args.empty()) {
    return Fail(io, kExitUsage, "info: which drive or source? (kelvara-cli info DRIVE|SOURCE)");
  }
  for (const std::string& arg : args) {
    if (StartsWithDash(arg)) {
      return Fail(io, kExitUsage, "info: unknown option '" + arg + "'");
    }
  }
  int exit_code = kExitSuccess;
  std::optional<ChosenVolume> volume =
      ChooseVolume(args[0], std::vector<std::string>(args.begin() + 1, args.end()), io, exit_code);
  if (!volume) {
    return exit_code;
  }
  const platform::DriveTable& table = volume->Table;
  const std::optional<std::string> drive = volume->Drive;

  engine::ScanSession session;
  session.Drives = &table;
  const std::vector<std::string> lines = engine::DriveBoxChange(session, *drive);
  if (lines.size() == 1) {
    if (!session.GeometryRefusal.empty()) {
      return Fail(io, kExitNoAccess, lines[0] + " (" + session.GeometryRefusal + ")");
    }
    const bool found = platform::RootExists(table, *drive);
    return Fail(io, found ? kExitNoAccess : kExitNothingFound, lines[0]);
  }
  if (!session.GeometryNote.empty()) {
    io.Err << "kelvara-cli: " << session.GeometryNote << "\n";
  }
  io.Out << *drive << "  " << table.Find(*drive)->DisplayPath() << "\n";
  for (const std::string& line : lines) {
    io.Out << line << "\n";
  }
  return kExitSuccess;
}

constexpr Command kCommands[] = {
    {"list", "[SOURCE...]", "list the NTFS volumes: drive letter and source", List},
    {"info", "DRIVE|SOURCE [SOURCE...]", "print a volume's geometry (drive-info lines)", Info},
};

}  // namespace

std::span<const Command> VolumeCommands() {
  return kCommands;
}

}  // namespace kelvara::cli
