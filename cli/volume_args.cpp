#include "cli/volume_args.h"

#include <cctype>

#include "platform/drive_discovery.h"
#include "platform/volume_source.h"

namespace kelvara::cli {

std::optional<std::string> AsDrive(const std::string& arg) {
  const bool letter = !arg.empty() && std::isalpha(static_cast<unsigned char>(arg[0])) != 0;
  if (letter && (arg.size() == 1 || (arg.size() == 2 && arg[1] == ':'))) {
    return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))), ':'};
  }
  return std::nullopt;
}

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

std::optional<ChosenVolume> ChooseVolume(const std::string& volume,
                                         std::vector<std::string> extra_sources, CommandIo io,
                                         int& exit_code) {
  std::optional<std::string> drive = AsDrive(volume);
  if (!drive) {
    extra_sources.insert(extra_sources.begin(), HostPath(volume));
  }
  // A source that is neither a disk nor an image file (a FIFO, a socket, a
  // terminal) is refused before anything waits on it.
  for (const std::string& source : extra_sources) {
    if (!platform::IsVolumeSourcePath(source) && platform::PathExists(source)) {
      exit_code =
          Fail(io, kExitNothingFound,
               source + ": not a volume (only a block device or an image file can be read)");
      return std::nullopt;
    }
  }
  // A letter stands among the machine's block devices; a volume named by its
  // path is read from the sources named and from no other device.
  ChosenVolume chosen{drive ? platform::DiscoverDrives(platform::SystemPaths{}, extra_sources)
                            : platform::DriveTableOfSources(extra_sources),
                      {}};
  if (!drive) {
    drive = DriveOfSource(chosen.Table, volume);
    if (!drive) {
      exit_code = Fail(io, kExitNothingFound,
                       volume + ": no NTFS volume (another file system, or it cannot be read; " +
                           std::string(kAccessHint) + ")");
      return std::nullopt;
    }
  }
  chosen.Drive = *drive;
  return chosen;
}

}  // namespace kelvara::cli
