#include "cli/volume_args.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <utility>

#include "cli/progress.h"
#include "engine/lost_volumes/lost_volume_search.h"
#include "engine/other_fs/other_file_systems.h"
#include "platform/drive_discovery.h"
#include "platform/partition_table.h"
#include "platform/terminal.h"
#include "platform/volume_source.h"
#include "platform/waiting_source.h"
#include "recovery/catalog_export.h"

namespace kelvara::cli {
namespace {

// The chosen volume's source as it is, counting the bytes of its whole reads
// for the progress's final figure (not the zeros of a sparse image's holes,
// which are filled in without a read).
class CountedSource final : public platform::ForwardingSource {
 public:
  CountedSource(std::shared_ptr<platform::VolumeSource> source,
                std::shared_ptr<std::uint64_t> bytes_read)
      : ForwardingSource(std::move(source)), bytes_read_(std::move(bytes_read)) {}
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    const bool read = ForwardingSource::ReadAt(byte_offset, buffer);
    // A failed read adds nothing, even if part of the buffer was filled.
    if (read) {
      *bytes_read_ += buffer.size();
    }
    return read;
  }
  void ReadMany(std::span<platform::ReadPiece> pieces) const override {
    ForwardingSource::ReadMany(pieces);
    // The flags are looked at after the forwarded call, and each piece counts on its own: one that
    // failed does not stop the others from counting.
    for (const platform::ReadPiece& piece : pieces) {
      if (piece.Read && !piece.Hole) {
        *bytes_read_ += piece.Buffer.size();
      }
    }
  }

 private:
  std::shared_ptr<std::uint64_t> bytes_read_;
};

// The table again, the source of drive counting its reads; every drive keeps
// its letter, as they are handed out in the same order.
platform::DriveTable CountReadsOf(const platform::DriveTable& table, const std::string& drive,
                                  const std::shared_ptr<std::uint64_t>& bytes_read) {
  platform::DriveTable counted;
  for (const platform::DriveEntry& entry : table.Entries()) {
    (void)counted.Add(entry.Drive == drive
                          ? std::make_shared<CountedSource>(entry.Source, bytes_read)
                          : entry.Source);
  }
  return counted;
}

// Compares the file or device below an entry, not its shown name, so one partition with a drive
// makes the whole of disk.img count as listed.
bool Listed(const platform::DriveTable& table, const std::string& host) {
  for (const auto& entry : table.Entries()) {
    const platform::SourceLocation* location = entry.Source->Location();
    if (location != nullptr && location->Path == host) {
      return true;
    }
  }
  return false;
}

// Why a readable source got no drive.
std::string WhyNotListed(const platform::DriveTable& table, const std::string& host) {
  // A full table alone proves nothing: the letters are to blame only if the source also starts
  // like an NTFS volume. The source is opened only when the table is full.
  if (table.Full() && platform::HasNtfsOemId(*platform::MakeFileSource({host, 0, 0, 0}))) {
    return "no drive letter left for it (C: to Z: are taken; give fewer sources)";
  }
  return "no NTFS volume: neither its first sector nor its last holds an NTFS boot sector "
         "(another file system over a volume whose backup boot sector is gone too, or it cannot "
         "be read); nothing can be recovered from it";
}

// A source whose reads are given up on at Ctrl-C when they wait, while
// *stoppable holds.
platform::SourceWrap StoppableReads(std::shared_ptr<const bool> stoppable) {
  return [stoppable = std::move(stoppable)](std::shared_ptr<platform::VolumeSource> source)
             -> std::shared_ptr<platform::VolumeSource> {
    return std::make_shared<platform::WaitingSource>(
        std::move(source), [stoppable] { return !*stoppable || !platform::InterruptRequested(); });
  };
}

// The whole of path as a source whose waiting reads are given up on at
// Ctrl-C (caught from here on): a first sector that hangs never holds up
// the command's stop while the disk is looked at.
std::shared_ptr<platform::VolumeSource> StoppableWholeSource(const std::string& path) {
  platform::CatchInterrupt();
  return StoppableReads(std::make_shared<bool>(true))(platform::MakeFileSource({path, 0, 0, 0}));
}

}  // namespace

std::string UnreadableReason(const engine::ScanSession& session) {
  return !session.GeometryRefusal.empty()
             ? session.GeometryRefusal
             : "the volume's first sector cannot be read (" +
                   platform::ReadErrorText(session.BootSectorReadError) + ")";
}

std::optional<std::string> AsDrive(const std::string& arg) {
  // The cast keeps bytes above 127, as in UTF-8 names, from reaching isalpha as negative values,
  // which is undefined.
  const bool letter = !arg.empty() && std::isalpha(static_cast<unsigned char>(arg[0])) != 0;
  if (letter && (arg.size() == 1 || (arg.size() == 2 && arg[1] == ':'))) {
    // The braces make a string of two characters, so "c" gives "C:". Parentheses would pick the
    // count-and-character constructor and give 67 colons.
    return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))), ':'};
  }
  return std::nullopt;
}

std::optional<std::string> DriveOfSource(const platform::DriveTable& table,
                                         const std::string& source) {
  // Exact names are tried over the whole table first, so an entry shown as precisely this source
  // wins over an earlier one that merely lies in a file of that path.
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
  const auto hash = source.find_last_of("#@");
  // A mark with nothing after it is part of the name: "disk.img#" comes back whole.
  if (hash == std::string::npos || hash + 1 == source.size()) {
    return source;
  }
  // Only digits make a suffix. "disk.img@1048576" is cut at index 8 to "disk.img", while
  // "disk#one.img" stays as it is.
  for (std::size_t i = hash + 1; i < source.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(source[i])) == 0) {
      return source;
    }
  }
  return source.substr(0, hash);
}

std::string ExistingHost(const std::string& source) {
  return platform::PathExists(source) ? source : HostPath(source);
}

bool SearchOldVolumes(platform::DriveTable& table, const std::vector<std::string>& sources,
                      CommandIo io, bool machine_disks, std::vector<std::string>* not_searched) {
  std::vector<std::string> hosts;
  if (machine_disks) {
    hosts = platform::WholeDisks(platform::SystemPaths{});
  }
  // A host that was already resolved and exists comes back unchanged, so TableOfSources can pass
  // its hosts here.
  for (const std::string& source : sources) {
    hosts.push_back(ExistingHost(source));
  }
  const std::vector<std::string> disks = engine::DisksToSearch(hosts);
  if (disks.empty()) {
    return true;
  }
  platform::CatchInterrupt();
  DiskSearchProgress progress(io.Err, platform::StandardErrorIsTerminal());
  const bool whole = engine::AppendLostVolumes(table, disks, progress);
  progress.Finish();
  // Replaces whatever the caller's list held.
  if (not_searched != nullptr) {
    *not_searched = progress.NotSearched();
  }
  if (!whole) {
    io.Err << "kelvara-cli: the search for old volumes was stopped; the volumes found until then "
              "are listed\n";
  }
  return whole;
}

std::optional<platform::DriveTable> TableOfSources(
    const std::vector<std::string>& sources, CommandIo io, int& exit_code, bool machine_devices,
    const SearchWanted& search_disks, bool machine_disks, const std::string& records_host,
    std::shared_ptr<bool>* stoppable_reads) {
  // From here on Ctrl-C is the command's Stop, also while a read hangs.
  platform::CatchInterrupt();
  auto stoppable = std::make_shared<bool>(true);
  if (stoppable_reads != nullptr) {
    *stoppable_reads = stoppable;
  }
  const platform::SourceWrap wrap = StoppableReads(stoppable);
  std::vector<std::string> hosts;
  for (const std::string& source : sources) {
    std::string host = ExistingHost(source);
    const platform::SourceCheck check = platform::CheckSourceAccess(host);
    const std::string shown = recovery::PrintableText(source);
    switch (check.Access) {
      case platform::SourceAccess::Readable:
        break;
      case platform::SourceAccess::PermissionDenied:
        exit_code = Fail(io, kExitNoAccess,
                         shown + ": permission denied (" + std::string(kAccessHint) + ")");
        return std::nullopt;
      case platform::SourceAccess::Unreadable:
        exit_code = Fail(io, kExitNoAccess, shown + ": cannot be read: " + check.Reason);
        return std::nullopt;
      case platform::SourceAccess::Missing:
      case platform::SourceAccess::NotAVolume:
        exit_code = Fail(io, kExitNothingFound, shown + ": " + check.Reason);
        return std::nullopt;
    }
    hosts.push_back(std::move(host));
  }
  platform::DriveTable table = machine_devices
                                   ? platform::DiscoverDrives(platform::SystemPaths{}, hosts, wrap)
                                   : platform::DriveTableOfSources(hosts, wrap);
  if (platform::InterruptRequested()) {
    exit_code = Fail(io, kExitStopped,
                     "stopped while the sources' first sectors were read: nothing was found");
    return std::nullopt;
  }
  // Sources the stopped search did not search to their end were named by it:
  // that they got no drive says nothing of them.
  std::vector<std::string> not_searched;
  if (search_disks && search_disks(table)) {
    (void)SearchOldVolumes(table, hosts, io, machine_disks, &not_searched);
  }
  if (!records_host.empty() && !Listed(table, records_host)) {
    (void)table.Add(wrap(platform::MakeFileSource({records_host, 0, 0, 0})),
                    "no NTFS boot sector: the geometry comes from the old MFT records");
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!Listed(table, hosts[i]) &&
        std::find(not_searched.begin(), not_searched.end(), hosts[i]) == not_searched.end()) {
      io.Err << "kelvara-cli: " << recovery::PrintableText(sources[i]) << ": "
             << WhyNotListed(table, hosts[i]) << "\n";
    }
  }
  return table;
}

std::optional<ChosenVolume> ChooseVolume(const std::string& volume,
                                         std::vector<std::string> extra_sources, CommandIo io,
                                         int& exit_code) {
  std::optional<std::string> drive = platform::PathExists(volume) ? std::nullopt : AsDrive(volume);
  if (!drive) {
    extra_sources.insert(extra_sources.begin(), volume);
  }
  // A letter stands among the machine's block devices; a volume named by its
  // path is read from the sources named and from no other device. Old
  // volumes that no partition lists come after today's: the disks are
  // searched only when the volume asked for is not among today's.
  const auto not_today = [&](const platform::DriveTable& today) {
    return drive ? today.Find(*drive) == nullptr : !DriveOfSource(today, volume).has_value();
  };
  std::shared_ptr<bool> stoppable;
  std::optional<platform::DriveTable> table =
      TableOfSources(extra_sources, io, exit_code, drive.has_value(), not_today, false,
                     drive ? std::string() : ExistingHost(volume), &stoppable);
  if (!table) {
    return std::nullopt;
  }
  ChosenVolume chosen{std::move(*table), {}, {}, std::move(stoppable)};
  if (!drive) {
    drive = DriveOfSource(chosen.Table, volume);
    if (!drive) {
      // TableOfSources has said why a source that got no drive at all got none.
      exit_code = Listed(chosen.Table, ExistingHost(volume))
                      ? Fail(io, kExitNothingFound,
                             recovery::PrintableText(volume) + ": no NTFS volume there")
                      : kExitNothingFound;
      return std::nullopt;
    }
  }
  chosen.Drive = *drive;
  auto bytes_read = std::make_shared<std::uint64_t>(0);
  chosen.Table = CountReadsOf(chosen.Table, chosen.Drive, bytes_read);
  chosen.BytesRead = std::move(bytes_read);
  return chosen;
}

bool NamesWholeDisk(const std::string& source) {
  if (!platform::PathExists(source) || !platform::IsWholeDisk(source) ||
      platform::CheckSourceAccess(source).Access != platform::SourceAccess::Readable) {
    return false;
  }
  const auto whole = StoppableWholeSource(source);
  if (platform::HasNtfsOemId(*whole) || platform::HasNtfsBackupBootSector(*whole)) {
    return false;
  }
  // A partition table, sound or not; a volume whose boot sectors are gone,
  // or that another file system's boot sector now begins, holds none.
  if (platform::ReadPartitionTable(*whole).empty() &&
      platform::PartitionTableProblems(*whole).empty()) {
    return false;
  }
  std::vector<std::uint8_t> head(engine::kFileSystemIdBytes, 0);
  const std::optional<std::uint64_t> size = whole->Size();
  if (size && *size < head.size()) {
    head.resize(static_cast<std::size_t>(*size));
  }
  return !whole->ReadAt(0, head) || engine::OtherFileSystemName(head).empty();
}

std::optional<std::vector<DiskVolume>> VolumesOfDisk(const std::string& disk,
                                                     std::vector<std::string> extra_sources,
                                                     CommandIo io, int& exit_code) {
  const std::vector<std::string> problems =
      platform::PartitionTableProblems(*StoppableWholeSource(disk));
  // A Ctrl-C while the table was read ends here: the drive table below
  // catches Ctrl-C afresh and would wait on the same hung read again.
  if (platform::InterruptRequested()) {
    exit_code = Fail(io, kExitStopped,
                     recovery::PrintableText(disk) +
                         ": stopped while its partition table was read: nothing was found");
    return std::nullopt;
  }
  for (const std::string& problem : problems) {
    io.Err << "kelvara-cli: " << recovery::PrintableText(disk) << ": " << problem
           << "; the disk is searched for its volumes all the same\n";
  }
  extra_sources.insert(extra_sources.begin(), disk);
  // Only the sources named are lettered, as for a volume named by its path.
  std::shared_ptr<bool> stoppable;
  std::optional<platform::DriveTable> table = TableOfSources(
      extra_sources, io, exit_code, false, [](const platform::DriveTable&) { return true; }, false,
      {}, &stoppable);
  if (!table) {
    return std::nullopt;
  }
  std::vector<std::string> today;
  const platform::DriveTable today_table =
      platform::DriveTableOfSources({disk}, StoppableReads(stoppable));
  for (const platform::DriveEntry& entry : today_table.Entries()) {
    today.push_back(entry.Source->DisplayPath());
  }
  std::vector<DiskVolume> volumes;
  for (const platform::DriveEntry& entry : table->Entries()) {
    const platform::SourceLocation* location = entry.Source->Location();
    if (location == nullptr || location->Path != disk) {
      continue;
    }
    auto bytes_read = std::make_shared<std::uint64_t>(0);
    DiskVolume volume{
        {CountReadsOf(*table, entry.Drive, bytes_read), entry.Drive, bytes_read, stoppable},
        std::find(today.begin(), today.end(), entry.Source->DisplayPath()) == today.end(),
        !problems.empty()};
    volumes.push_back(std::move(volume));
  }
  if (volumes.empty()) {
    // TableOfSources has said why the disk got no drive, unless Ctrl-C
    // stopped the search before it found one.
    exit_code = platform::InterruptRequested()
                    ? Fail(io, kExitStopped,
                           recovery::PrintableText(disk) +
                               ": stopped while the disk was searched: no volume was found")
                    : kExitNothingFound;
    return std::nullopt;
  }
  return volumes;
}

}  // namespace kelvara::cli
