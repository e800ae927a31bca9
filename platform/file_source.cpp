#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/volume_source.h"

namespace kelvara::platform {

namespace {

// Image files are read in 512-byte sectors, like the disks they were copied from.
constexpr std::uint32_t kImageFileSectorSize = 512;

// Closes the descriptor when the read is done: nothing is kept between reads.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int Get() const { return fd_; }

 private:
  int fd_;
};

struct DeviceFacts {
  std::uint32_t LogicalSector = kImageFileSectorSize;
  std::uint64_t Size = 0;
};

// The logical sector size and the byte size of an open device node or file.
bool QueryDevice(int fd, DeviceFacts& facts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return false;
  }
  if (S_ISBLK(st.st_mode)) {
    int sector = 0;
    std::uint64_t size = 0;
    if (::ioctl(fd, BLKSSZGET, &sector) != 0 || sector <= 0 ||
        ::ioctl(fd, BLKGETSIZE64, &size) != 0) {
      return false;
    }
    facts.LogicalSector = static_cast<std::uint32_t>(sector);
    facts.Size = size;
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    facts.LogicalSector = kImageFileSectorSize;
    facts.Size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  return false;
}

// The bytes of the volume inside the host: the window [Offset, Offset +
// Length) of the host file or device.
std::uint64_t VolumeBytes(const SourceLocation& location, const DeviceFacts& facts) {
  std::uint64_t volume_size = 0;
  if (location.Offset < facts.Size) {
    volume_size = facts.Size - location.Offset;
  }
  if (location.Length != 0) {
    volume_size = std::min(volume_size, location.Length);
  }
  return volume_size;
}

class FileSource final : public VolumeSource {
 public:
  explicit FileSource(SourceLocation location) : location_(std::move(location)) {}

  std::optional<std::uint64_t> Size() const override {
    const FileDescriptor fd(::open(location_.Path.c_str(), O_RDONLY | O_CLOEXEC));
    DeviceFacts facts;
    if (fd.Get() < 0 || !QueryDevice(fd.Get(), facts)) {
      return std::nullopt;
    }
    return VolumeBytes(location_, facts);
  }

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    const FileDescriptor fd(::open(location_.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
      return false;
    }
    DeviceFacts facts;
    if (!QueryDevice(fd.Get(), facts)) {
      return false;
    }
    // Whole logical sectors only, as on a raw volume.
    if (buffer.size() % facts.LogicalSector != 0 || byte_offset % facts.LogicalSector != 0) {
      return false;
    }
    if (buffer.empty()) {
      return true;
    }
    const std::uint64_t volume_size = VolumeBytes(location_, facts);
    if (byte_offset >= volume_size) {
      return false;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), volume_size - byte_offset);
    std::uint64_t done = 0;
    while (done < wanted) {
      const std::uint64_t host_offset = location_.Offset + byte_offset + done;
      const ssize_t got =
          ::pread(fd.Get(), buffer.data() + done, wanted - done, static_cast<off_t>(host_offset));
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      if (got == 0) {
        break;  // the host file ended early: a short read
      }
      done += static_cast<std::uint64_t>(got);
    }
    return done > 0;
  }

  bool Exists() const override {
    struct stat st {};
    return ::stat(location_.Path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
  }

  std::string DisplayPath() const override {
    if (location_.Partition == 0) {
      return location_.Path;
    }
    return location_.Path + "#" + std::to_string(location_.Partition);
  }

  const SourceLocation* Location() const override { return &location_; }

 private:
  SourceLocation location_;
};

}  // namespace

std::shared_ptr<VolumeSource> MakeFileSource(SourceLocation location) {
  return std::make_shared<FileSource>(std::move(location));
}

}  // namespace kelvara::platform
