/*
 * Turns the drive table and a volume's geometry into items and text about drives. A picked drive
 * goes through DriveBoxChange, which stores it in the session, tests its root, probes its boot
 * sector and then passes the session's geometry to DriveInfoLines. The two size functions work in
 * integers alone but round differently: VolumeSizeText takes halves up to a tenth, DriveSizeMb
 * takes them to the even MiB.
 */
#include "engine/scan/drive_info.h"

#include <array>

#include "engine/scan/boot_sector.h"
#include "platform/drive_discovery.h"
#include "platform/volume_source.h"

namespace kelvara::engine {

namespace {
constexpr std::int64_t kBytesPerMb = 1048576;
}  // namespace

std::vector<DriveBoxItem> FillDriveBox(const platform::DriveTable& table) {
  std::vector<DriveBoxItem> items;
  for (const platform::DriveEntry& entry : table.Entries()) {
    // An entry without a source still gets its item, with an empty path and no size.
    items.push_back(DriveBoxItem{entry.Drive, entry.Source ? entry.Source->DisplayPath() : "",
                                 entry.Note, entry.Source ? entry.Source->Size() : std::nullopt});
  }
  return items;
}

std::string VolumeSizeText(std::uint64_t bytes) {
  constexpr std::array<const char*, 5> kUnits = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  constexpr std::uint64_t kStep = 1024;
  std::size_t unit = 0;
  std::uint64_t whole = bytes;
  std::uint64_t rest = 0;  // below one unit, in the unit below
  // Stops at the last unit, so larger sizes stay in TiB. Each pass overwrites rest: 1536 bytes end
  // as whole 1 and rest 512, and tenths becomes 10 + 5632 / 1024 = 15, "1.5 KiB".
  while (whole >= kStep && unit + 1 < kUnits.size()) {
    rest = whole % kStep;
    whole /= kStep;
    ++unit;
  }
  // One decimal, rounded half up; ".0" is left out.
  std::uint64_t tenths = whole * 10 + (rest * 10 + kStep / 2) / kStep;
  if (unit + 1 < kUnits.size() && tenths >= kStep * 10) {
    tenths = 10;  // 1023.96 GiB reads as 1 TiB
    ++unit;
  }
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.' + std::to_string(tenths % 10);
  }
  return text + ' ' + kUnits[unit];
}

std::int64_t DriveSizeMb(std::int64_t cluster_count, std::int64_t bytes_per_cluster) {
  // cluster_count = high x 2^20 + low, so that no product leaves 64 bits for
  // any volume a geometry can state (clusters are at most 2 MiB): the size is
  // high x bytes_per_cluster MiB plus low x bytes_per_cluster bytes.
  const std::int64_t high = cluster_count / kBytesPerMb;
  const std::int64_t low_bytes = (cluster_count % kBytesPerMb) * bytes_per_cluster;
  // Floor division, so the remainder is never negative.
  std::int64_t quotient = high * bytes_per_cluster + low_bytes / kBytesPerMb;
  std::int64_t remainder = low_bytes % kBytesPerMb;
  // C++ division truncates toward zero, so only a negative product gets here: -1 byte gives
  // quotient 0 and remainder -1, turned into -1 and 1048575.
  if (remainder < 0) {
    --quotient;
    remainder += kBytesPerMb;
  }
  // Three clusters of 512 KiB leave quotient 1 and remainder 524288, a tie that goes up to 2; five
  // leave quotient 2, which stays.
  if (2 * remainder > kBytesPerMb || (2 * remainder == kBytesPerMb && quotient % 2 != 0)) {
    ++quotient;
  }
  return quotient;
}

std::vector<std::string> DriveBoxChange(ScanSession& session, std::string_view drive) {
  // Stored before the tests because the failure lines name the drive from the session; it stays
  // selected when they fail.
  session.SelectedDrive = std::string(drive);
  if (session.Drives == nullptr || !platform::RootExists(*session.Drives, drive)) {
    return {"Drive " + session.SelectedDrive + " not found!"};
  }
  if (!ProbeBootSector(session)) {
    // Any other failed probe, even one with no error code, is reported as denied.
    if (BootSectorUnreadable(session)) {
      return {BootSectorUnreadableLine(session)};
    }
    return {"Access to boot sector " + session.SelectedDrive + " denied!"};
  }
  return DriveInfoLines(session.Geometry);
}

bool BootSectorUnreadable(const ScanSession& session) {
  return session.BootSectorUnread && session.BootSectorReadError != 0 &&
         !platform::IsPermissionError(session.BootSectorReadError);
}

std::string BootSectorUnreadableLine(const ScanSession& session) {
  return "Boot sector " + session.SelectedDrive + " unreadable! (" +
         platform::ReadErrorText(session.BootSectorReadError) + ")";
}

std::vector<std::string> DriveInfoLines(const VolumeGeometry& g) {
  return {
      "DriveSize=" + std::to_string(DriveSizeMb(g.ClusterCount, g.BytesPerCluster)) + " Mb",
      "",
      "BytesPerSector=" + std::to_string(g.BytesPerSector),
      "BytesPerCluster=" + std::to_string(g.BytesPerCluster),
      "SectorPerCluster=" + std::to_string(g.SectorPerCluster),
      "SectorCount=" + std::to_string(g.SectorCount),
      "ClusterCount=" + std::to_string(g.ClusterCount),
      "MFTStart=" + std::to_string(g.MFTStart.Value()),
      "",
  };
}

}  // namespace kelvara::engine
