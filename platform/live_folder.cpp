/*
 * Finds where the running system has a volume mounted, the volume being given as a path plus a
 * byte offset. Sysfs and the device node yield candidate "major:minor" numbers, which are then
 * looked for in the mount table; an image file mounted through FUSE is matched by its source name
 * instead. The check for a live folder builds on that lookup and walks the volume path below the
 * mount point. Nothing is cached, so an answer describes only the moment of the call. A file that
 * cannot be read counts as empty or zero rather than raising an error.
 */
#include "platform/live_folder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kelvara::platform {

namespace {

// Sector unit of the "start" files of sysfs partitions, whatever the disk's sector size.
constexpr std::uint64_t kSysfsSectorSize = 512;
// A mount-table line has at least this many fields besides the optional ones.
constexpr std::size_t kMinMountInfoFields = 10;

// A file that cannot be opened gives an empty string, which callers treat as an absent attribute.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Mount tables write space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Three more characters must follow the backslash, else it is copied as it stands. "\040"
    // gives 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (text[i] == '\\' && text.size() - i > 3 &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct MountEntry {
  std::string DeviceNumber;  // "major:minor"
  std::string Root;          // folder of the file system that is mounted here
  std::string MountPoint;
  std::string FileSystemType;
  std::string Source;
};

std::vector<MountEntry> ReadMountInfo(const std::string& path) {
  std::vector<MountEntry> mounts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
      words.push_back(word);
    }
    if (words.size() < kMinMountInfoFields) {
      continue;
    }
    // Fields: id, parent, major:minor, root, mount point, options, optional
    // fields up to "-", then type, source, super-block options.
    std::size_t dash = 6;
    // The number of optional fields varies, so the type and source are found from the dash: with
    // one optional field it is word 7, the type word 8 and the source word 9. Without a dash the
    // index ends at words.size(), and the check below drops the line.
    while (dash < words.size() && words[dash] != "-") {
      ++dash;
    }
    if (words.size() - dash < 3) {
      continue;
    }
    // Unescaping must come after the split at blanks, or a mount point with a space in it would
    // break into two fields.
    mounts.push_back(MountEntry{words[2], Unescape(words[3]), Unescape(words[4]), words[dash + 1],
                                Unescape(words[dash + 2])});
  }
  return mounts;
}

// Paths are compared as plain strings with what sysfs and the mount table name, so links and
// relative parts are resolved first. On failure the path is used unchanged.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// Missing, empty or non-numeric content reads as 0, so a device without a "partition" file counts
// as no partition.
std::uint64_t ReadNumber(const std::string& path) {
  const std::string text = ReadFirstLine(path);
  try {
    return text.empty() ? 0 : std::stoull(text);
  } catch (...) {
    return 0;
  }
}

// The device numbers ("major:minor") through which `location` may be mounted.
std::vector<std::string> DeviceNumbersOf(const SourceLocation& location, const SystemPaths& paths) {
  const std::string block = paths.SysRoot + "/class/block/";
  std::vector<std::string> numbers;
  const std::string dev_prefix = paths.DevRoot + "/";
  // This lookup needs only sysfs, so it can succeed where the stat below fails. When both succeed
  // the same number is listed twice, which does not matter to callers that only search the list.
  if (location.Offset == 0 && location.Path.starts_with(dev_prefix)) {
    const std::string number =
        ReadFirstLine(block + location.Path.substr(dev_prefix.size()) + "/dev");
    if (!number.empty()) {
      numbers.push_back(number);
    }
  }
  struct stat st {};
  if (::stat(location.Path.c_str(), &st) != 0) {
    return numbers;
  }
  if (S_ISBLK(st.st_mode)) {
    // At another offset the node stands for the whole device, not for the volume inside it, so no
    // number is given.
    if (location.Offset == 0) {
      numbers.push_back(std::to_string(major(st.st_rdev)) + ":" +
                        std::to_string(minor(st.st_rdev)));
    }
    return numbers;
  }
  // An image file: the loop devices backed by it, either set up at the
  // volume's offset or, for a partition, as the partition device of a loop
  // device that covers the whole image.
  const std::string image = Canonical(location.Path);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(block, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string dir = block + name;
    if (ReadFirstLine(dir + "/loop/backing_file") == image &&
        ReadNumber(dir + "/loop/offset") == location.Offset) {
      numbers.push_back(ReadFirstLine(dir + "/dev"));
      continue;
    }
    // For "loop3p1" the last 'p' splits off the parent "loop3". Plain "loop3" also contains a 'p',
    // in "loop" itself, so the sysfs partition number has to rule it out.
    const auto p = name.rfind('p');
    if (location.Partition == 0 || !name.starts_with("loop") || p == std::string::npos ||
        ReadNumber(dir + "/partition") == 0) {
      continue;
    }
    const std::string parent = block + name.substr(0, p);
    // The parent must start at offset 0, since "start" counts from the beginning of the loop
    // device: start 2048 means 2048 * 512 = 1048576 bytes into the image.
    if (ReadFirstLine(parent + "/loop/backing_file") == image &&
        ReadNumber(parent + "/loop/offset") == 0 &&
        ReadNumber(dir + "/start") * kSysfsSectorSize == location.Offset) {
      numbers.push_back(ReadFirstLine(dir + "/dev"));
    }
  }
  return numbers;
}

}  // namespace

std::optional<std::string> LoopBackingFile(const std::string& device_path,
                                           const SystemPaths& paths) {
  const std::string dev_prefix = paths.DevRoot + "/";
  if (!device_path.starts_with(dev_prefix)) {
    return std::nullopt;
  }
  const std::string name = device_path.substr(dev_prefix.size());
  // The name becomes part of a sysfs path below, so one with a slash is refused.
  if (!name.starts_with("loop") || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  const std::string block = paths.SysRoot + "/class/block/";
  std::string file = ReadFirstLine(block + name + "/loop/backing_file");
  const auto p = name.rfind('p');
  // A partition without a backing file entry of its own takes the one of its parent device.
  if (file.empty() && p != std::string::npos && ReadNumber(block + name + "/partition") != 0) {
    file = ReadFirstLine(block + name.substr(0, p) + "/loop/backing_file");
  }
  // The kernel marks a backing file removed since the device was set up.
  constexpr std::string_view kDeleted = " (deleted)";
  if (file.empty() || file.ends_with(kDeleted)) {
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> MountPointOf(const SourceLocation& location, const SystemPaths& paths) {
  const std::vector<std::string> numbers = DeviceNumbersOf(location, paths);
  // A FUSE entry names the image but no offset, so it can stand only for a volume at offset 0. An
  // empty image switches that test off.
  const std::string image = location.Offset == 0 ? Canonical(location.Path) : std::string{};
  for (const MountEntry& mount : ReadMountInfo(paths.MountInfo)) {
    // Only a mount of the volume's root folder shows its paths unchanged.
    if (mount.Root != "/") {
      continue;
    }
    for (const std::string& number : numbers) {
      if (mount.DeviceNumber == number) {
        return mount.MountPoint;
      }
    }
    if (!image.empty() && mount.FileSystemType.starts_with("fuse") && mount.Source == image) {
      return mount.MountPoint;
    }
  }
  return std::nullopt;
}

// Unlike the search for a mount point, the device number match ignores which folder is mounted, so
// a path below a mounted subfolder also counts. A link is judged by its target, because stat
// follows it.
bool LiesOnVolume(const SourceLocation& location, const std::string& path,
                  const SystemPaths& paths) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return false;
  }
  const std::string number =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  const std::vector<std::string> numbers = DeviceNumbersOf(location, paths);
  if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) {
    return true;
  }
  // A FUSE mount of the image file has a device number of its own.
  const std::string image = location.Offset == 0 ? Canonical(location.Path) : std::string{};
  for (const MountEntry& mount : ReadMountInfo(paths.MountInfo)) {
    // The source name alone would only show that the image is mounted somewhere; the equal device
    // number ties `path` to that mount.
    if (!image.empty() && mount.FileSystemType.starts_with("fuse") && mount.Source == image &&
        mount.DeviceNumber == number) {
      return true;
    }
  }
  return false;
}

bool LiveFolderExists(const DriveEntry& drive, std::string_view volume_path,
                      const SystemPaths& paths) {
  const SourceLocation* location = drive.Source ? drive.Source->Location() : nullptr;
  // The drive letter is compared without regard to case, so "c:\Docs" fits drive "C:".
  if (location == nullptr || drive.Drive.size() != 2 || volume_path.size() < 2 ||
      std::toupper(static_cast<unsigned char>(volume_path[0])) !=
          std::toupper(static_cast<unsigned char>(drive.Drive[0])) ||
      volume_path[1] != ':') {
    return false;
  }
  const auto mount_point = MountPointOf(*location, paths);
  if (!mount_point) {
    return false;
  }
  std::filesystem::path folder(*mount_point);
  std::string_view rest = volume_path.substr(2);
  // "\Docs\Old\" yields an empty element, then "Docs" and "Old". Empty elements are skipped, so
  // "C:" and "C:\" both test the mount point itself.
  while (!rest.empty()) {
    const auto cut = rest.find('\\');
    const std::string_view element = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (element.empty()) {
      continue;
    }
    // A slash inside an element would act as a separator on this system, and a leading one would
    // make the append replace the whole folder.
    if (element == "." || element == ".." || element.find('/') != std::string_view::npos) {
      return false;
    }
    folder /= std::string(element);
  }
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace kelvara::platform
