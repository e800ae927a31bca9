/*
 * Picks a read pattern from the rotational flag sysfs keeps for a device, and finds which parts of
 * a file hold data. A path becomes a device number through stat, the number a sysfs folder, and
 * the folder a flag file whose first line decides. A failed stat or an unreadable flag gives
 * ReadsInFlight with a reason instead of an error. The search for data does not depend on that
 * choice; it seeks on the caller's descriptor and so moves its file position.
 */
#include "platform/read_pattern.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

namespace kelvara::platform {
namespace {

// The attribute file is "0\n" or "1\n"; anything else is read as unknown.
[[nodiscard]] std::optional<bool> ReadFlag(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) {
    return std::nullopt;
  }
  if (text == "0") {
    return false;
  }
  if (text == "1") {
    return true;
  }
  return std::nullopt;
}

// The queue/rotational file of the device: its own, or for a partition
// (which has no queue of its own) the one of the disk holding it, which
// sysfs keeps as the partition's parent folder.
[[nodiscard]] std::filesystem::path RotationalFile(const std::filesystem::path& device) {
  const std::filesystem::path own = device / "queue" / "rotational";
  std::error_code error;
  if (std::filesystem::exists(own, error) ||
      !std::filesystem::exists(device / "partition", error)) {
    return own;
  }
  // The dev/block entry is a symbolic link, so its parent as written would be dev/block itself;
  // resolved, 8:1 may become .../sda/sda1, whose parent sda has the queue folder.
  const std::filesystem::path real = std::filesystem::canonical(device, error);
  if (error) {
    return own;
  }
  return real.parent_path() / "queue" / "rotational";
}

}  // namespace

ReadPatternChoice ChooseReadPatternOfDevice(const SysfsRoot& sysfs, unsigned int major,
                                            unsigned int minor, bool holds_image) {
  const std::filesystem::path device =
      sysfs.Path / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
  const std::filesystem::path file = RotationalFile(device);
  const std::string which = holds_image ? "the device holding the image" : "the device";
  const std::optional<bool> rotational = ReadFlag(file);
  if (!rotational) {
    return {ReadPattern::ReadsInFlight,
            "whether " + which + " is rotational is unknown: no " + file.string()};
  }
  if (*rotational) {
    return {ReadPattern::ReadAhead, which + " is rotational: " + file.string() + " = 1"};
  }
  return {ReadPattern::ReadsInFlight, which + " is not rotational: " + file.string() + " = 0"};
}

ReadPatternChoice ChooseReadPattern(const std::string& path, const SysfsRoot& sysfs) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {ReadPattern::ReadsInFlight, "the source cannot be looked at"};
  }
  // A device node carries its own number in st_rdev; its st_dev would name the file system the
  // node lies on, not the disk to be read.
  if (S_ISBLK(st.st_mode)) {
    return ChooseReadPatternOfDevice(sysfs, major(st.st_rdev), minor(st.st_rdev), false);
  }
  return ChooseReadPatternOfDevice(sysfs, major(st.st_dev), minor(st.st_dev), true);
}

std::vector<ByteStretch> DataStretches(int fd, std::uint64_t offset, std::uint64_t length) {
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // The length is compared with the room left because offset + length could wrap around; a range
  // that does not fit off_t is returned whole, without a seek.
  if (length == 0 || offset > kMaxOffset || length > kMaxOffset - offset) {
    return length == 0 ? std::vector<ByteStretch>{} : std::vector<ByteStretch>{{offset, length}};
  }
  const auto end = static_cast<off_t>(offset + length);
  std::vector<ByteStretch> stretches;
  off_t at = static_cast<off_t>(offset);
  while (at < end) {
    // With data at 0 to 4096 and 8192 to 12288, the range from 1024 to 10000 gives {1024, 3072}
    // and then {8192, 1808}, the last one cut at end.
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) {  // no data past at is ENXIO; anything else: cannot tell
        stretches.push_back({static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(end - at)});
      }
      break;
    }
    if (data >= end) {
      break;
    }
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > end) {
      hole = end;
    }
    if (hole <= data) {  // a file that changes under the look: the rest as it is
      hole = end;
    }
    stretches.push_back(
        {static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data)});
    // The hole lies past data by now, so each pass moves forward and the loop ends.
    at = hole;
  }
  return stretches;
}

std::string DescribeReadPattern(const ReadPatternChoice& choice) {
  const char* pattern = choice.Pattern == ReadPattern::ReadAhead
                            ? "samples with read-ahead of the stretch ahead"
                            : "samples with reads in flight on two queues, no read-ahead";
  return std::string("read pattern: ") + pattern + " (" + choice.Reason + ")";
}

}  // namespace kelvara::platform
