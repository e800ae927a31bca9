// kelvara-cli list and info: the NTFS volumes and their drive-info lines.

#include <cctype>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "engine/drive_info.h"
#include "engine/scan_session.h"
#include "platform/drive_discovery.h"

namespace kelvara::cli {
namespace {

constexpr std::string_view kAccessHint =
    "reading a disk needs root or membership of the 'disk' group; an image file made with "
    "ddrescue needs neither";

bool StartsWithDash(const std::string& arg) {
  return !arg.empty() && arg[0] == '-';
}

// "C", "c:" and "C:" name drive C:.
std::optional<std::string> AsDrive(const std::string& arg) {
  const bool letter = !arg.empty() && std::isalpha(static_cast<unsigned char>(arg[0])) != 0;
  if (letter && (arg.size() == 1 || (arg.size() == 2 && arg[1] == ':'))) {
    return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))), ':'};
  }
  return std::nullopt;
}

// The drive of a source: the entry shown as that path ("disk.img#2"), or the
// first drive found in that file or device.
std::optional<std::string> DriveOfSource(const platform::DriveTable& table,
                                         const std::string& source) {
  for (const auto& entry : table.Entries()) {
    if (entry.Source->DisplayPath() == source) {
      return entry.Drive;
    }
  }
  for (const auto& entry : table.Entries()) {
    const platform::SourceLocation* location = entry.Source->Location();
    if (location != nullptr && location->Path == source) {
      return entry.Drive;
    }
  }
  return std::nullopt;
}

// A source given as "disk.img#2" is read from disk.img.
std::string HostPath(const std::string& source) {
  const auto hash = source.rfind('#');
  if (hash == std::string::npos || hash + 1 == source.size()) {
    return source;
  }
  for (std::size_t i = hash + 1; i < source.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(source[i])) == 0) {
      return source;
    }
  }
  return source.substr(0, hash);
}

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
  std::vector<std::string> sources(args.begin() + 1, args.end());
  std::optional<std::string> drive = AsDrive(args[0]);
  if (!drive) {
    sources.insert(sources.begin(), HostPath(args[0]));
  }
  const platform::DriveTable table = platform::DiscoverDrives(platform::SystemPaths{}, sources);
  if (!drive) {
    drive = DriveOfSource(table, args[0]);
    if (!drive) {
      return Fail(io, kExitNothingFound,
                  args[0] + ": no NTFS volume (another file system, or it cannot be read; " +
                      std::string(kAccessHint) + ")");
    }
  }

  engine::ScanSession session;
  session.Drives = &table;
  const std::vector<std::string> lines = engine::DriveBoxChange(session, *drive);
  if (lines.size() == 1) {
    const bool found = platform::RootExists(table, *drive);
    return Fail(io, found ? kExitNoAccess : kExitNothingFound, lines[0]);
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
