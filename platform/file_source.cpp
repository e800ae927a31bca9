#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/read_pattern.h"
#include "platform/read_ring.h"
#include "platform/volume_source.h"

namespace kelvara::platform {

namespace {

// Image files are read in 512-byte sectors, like the disks they were copied from.
constexpr std::uint32_t kImageFileSectorSize = 512;
// The reason of a read that was refused before the device was asked.
constexpr int kNotRead = -1;

// The reason of the last failed read of this thread (see LastReadError).
thread_local int last_read_error = 0;

[[nodiscard]] bool IsVolumeMode(mode_t mode) {
  return S_ISBLK(mode) || S_ISREG(mode);
}

// An open descriptor of the source, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { Reset(); }
  void Reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  [[nodiscard]] int Get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct DeviceFacts {
  std::uint32_t LogicalSector = kImageFileSectorSize;
  std::uint64_t Size = 0;
  bool ImageFile = false;  // a regular file, which may have holes; a device has none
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
    facts.ImageFile = false;
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    facts.LogicalSector = kImageFileSectorSize;
    facts.Size = static_cast<std::uint64_t>(st.st_size);
    facts.ImageFile = true;
    return true;
  }
  return false;
}

// Opens path read-only when it is a block device or a regular file. The path
// is looked at before the open and opened without blocking, so a FIFO (whose
// open waits for a writer), a socket or a character device is refused at once,
// even one swapped in between the look and the open.
bool OpenVolume(const std::string& path, FileDescriptor& fd, DeviceFacts& facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    last_read_error = errno;
    return false;
  }
  if (!IsVolumeMode(st.st_mode)) {
    last_read_error = ENODEV;
    return false;
  }
  FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (opened.Get() < 0) {
    last_read_error = errno;
    return false;
  }
  if (!QueryDevice(opened.Get(), facts)) {
    last_read_error = errno != 0 ? errno : ENODEV;
    return false;
  }
  // Reads of a disk wait for the disk, as they should.
  const int flags = ::fcntl(opened.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(opened.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return false;
  }
  fd = std::move(opened);
  return true;
}

// A failed read of a held handle is put down to the device going away (it was
// unplugged, its media removed, the image replaced) rather than to the bytes
// asked for when the system says so, or when the path no longer names the
// file the handle has open, or that file changed its size. Only then is a
// reopen worth its cost: a bad sector is read once.
[[nodiscard]] bool DeviceWentAway(int fd, const std::string& path, const DeviceFacts& facts,
                                  int error) {
  if (error == ENODEV || error == ENXIO || error == ENOMEDIUM) {
    return true;
  }
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) {
    return true;
  }
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino || held.st_rdev != named.st_rdev) {
    return true;
  }
  DeviceFacts now;
  return !QueryDevice(fd, now) || now.Size != facts.Size;
}

// The file system's own map of a sparse image file, looked up as the pieces
// of one batch come, in order of the file: a hole reads as zeros and cannot
// hold a record, so a piece that lies wholly in one needs no read. One look
// (SEEK_DATA, then SEEK_HOLE) places the hole and the data after an offset;
// pieces inside either are answered without another system call. The map
// lives for one batch only, so an image that changes between batches is
// looked at afresh.
class HoleMap {
 public:
  explicit HoleMap(int fd) : fd_(fd) {}

  // [offset, offset + length) of the file lies wholly in a hole.
  [[nodiscard]] bool InHole(std::uint64_t offset, std::uint64_t length) {
    if (!Known(offset, length)) {
      Look(offset);
    }
    return offset >= from_ && offset < hole_end_ && length <= hole_end_ - offset;
  }

 private:
  [[nodiscard]] bool Known(std::uint64_t offset, std::uint64_t length) const {
    return looked_ && offset >= from_ && offset < data_end_ && length <= data_end_ - offset &&
           (offset >= hole_end_ || length <= hole_end_ - offset);
  }

  void Look(std::uint64_t offset) {
    looked_ = true;
    from_ = offset;
    // Where nothing can be told, everything from offset on counts as data.
    hole_end_ = offset;
    data_end_ = UINT64_MAX;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return;
    }
    const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
      // No data from offset on (ENXIO): a hole up to the file's end, and no
      // further; past the end reads are short, and left to fail.
      struct stat st {};
      if (errno == ENXIO && ::fstat(fd_, &st) == 0 &&
          static_cast<std::uint64_t>(st.st_size) > offset) {
        hole_end_ = static_cast<std::uint64_t>(st.st_size);
      }
      return;
    }
    if (static_cast<std::uint64_t>(data) < offset) {
      return;  // a file that changes under the look: read it as it is
    }
    hole_end_ = static_cast<std::uint64_t>(data);
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    if (hole > data) {
      data_end_ = static_cast<std::uint64_t>(hole);
    }
  }

  int fd_;
  bool looked_ = false;
  // The last look: [from_, hole_end_) is a hole, [hole_end_, data_end_) data.
  std::uint64_t from_ = 0;
  std::uint64_t hole_end_ = 0;
  std::uint64_t data_end_ = 0;
};

class FileSource final : public VolumeSource {
 public:
  FileSource(SourceLocation location, SysfsRoot sysfs)
      : location_(std::move(location)), sysfs_(std::move(sysfs)) {}

  std::optional<std::uint64_t> Size() const override {
    if (held_.Get() >= 0) {
      return VolumeSize(held_facts_);
    }
    FileDescriptor fd;
    DeviceFacts facts;
    if (!OpenVolume(location_.Path, fd, facts)) {
      return std::nullopt;
    }
    return VolumeSize(facts);
  }

  std::optional<std::uint64_t> NextData(std::uint64_t byte_offset) const override {
    const std::optional<MapQuery> query = AskMap(byte_offset);
    if (!query) {
      return byte_offset;  // read as it is: the read says what is wrong
    }
    const off_t data = ::lseek(query->Fd, query->At, SEEK_DATA);
    if (data < 0) {
      // ENXIO: no data from there to the file's end. Any other answer
      // (a file system without the map) tells nothing.
      return errno == ENXIO ? std::nullopt : std::optional<std::uint64_t>(byte_offset);
    }
    const auto at = static_cast<std::uint64_t>(data);
    if (at < location_.Offset + byte_offset) {
      return byte_offset;
    }
    if (at - location_.Offset >= query->VolumeSize) {
      return std::nullopt;  // the next data lies past the volume's window
    }
    return at - location_.Offset;
  }

  std::uint64_t NextHole(std::uint64_t byte_offset) const override {
    const std::optional<MapQuery> query = AskMap(byte_offset);
    if (!query) {
      return UINT64_MAX;
    }
    const off_t hole = ::lseek(query->Fd, query->At, SEEK_HOLE);
    if (hole < 0 || static_cast<std::uint64_t>(hole) <= location_.Offset + byte_offset) {
      return UINT64_MAX;
    }
    return std::min(static_cast<std::uint64_t>(hole) - location_.Offset, query->VolumeSize);
  }

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    last_read_error = 0;
    if (holds_ == 0) {
      FileDescriptor fd;
      DeviceFacts facts;
      int error = 0;
      return OpenVolume(location_.Path, fd, facts) &&
             ReadOpen(fd.Get(), facts, byte_offset, buffer, error);
    }
    if (held_.Get() < 0 && !OpenVolume(location_.Path, held_, held_facts_)) {
      return false;
    }
    int error = 0;
    if (ReadOpen(held_.Get(), held_facts_, byte_offset, buffer, error)) {
      return true;
    }
    if (error == kNotRead || !DeviceWentAway(held_.Get(), location_.Path, held_facts_, error)) {
      return false;
    }
    // The device may be back under its name (a cable reseated): one reopen.
    held_.Reset();
    return OpenVolume(location_.Path, held_, held_facts_) &&
           ReadOpen(held_.Get(), held_facts_, byte_offset, buffer, error);
  }

  // While reads are held, the pieces that lie whole inside the volume go
  // through one ring with all of them in flight; on an image file, those that
  // lie wholly in a hole are zeros without a read. A piece the ring did not
  // read whole (a bad sector, the end of the host file, a device that went
  // away) is read again by ReadAt, so its outcome, its zeros and the reopen
  // of a vanished device are exactly those of a single read. Where the
  // samples are read without read-ahead (a solid-state device), the ring has
  // two queues, so a device with many reaches about twice the reads a second
  // of one thread; a spinning disk keeps one queue, in the order of the disk.
  void ReadMany(std::span<ReadPiece> pieces) const override {
    if (holds_ == 0 || pieces.size() < 2 ||
        (held_.Get() < 0 && !OpenVolume(location_.Path, held_, held_facts_))) {
      VolumeSource::ReadMany(pieces);
      return;
    }
    if (!ring_ && !ring_refused_) {
      ring_ = ReadRing::Open(ReadsAhead() ? 1 : ReadRing::kMaxQueues);
      ring_refused_ = !ring_;
    }
    if (!ring_) {
      VolumeSource::ReadMany(pieces);
      return;
    }
    const std::uint64_t volume_size = VolumeSize(held_facts_);
    const std::uint32_t sector = held_facts_.LogicalSector;
    ring_reads_.clear();
    ring_pieces_.clear();
    std::optional<HoleMap> holes;
    if (held_facts_.ImageFile) {
      holes.emplace(held_.Get());
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ReadPiece& piece = pieces[i];
      piece.Read = false;
      piece.Hole = false;
      const std::uint64_t size = piece.Buffer.size();
      if (size == 0 || size > UINT32_MAX || size % sector != 0 || piece.ByteOffset % sector != 0 ||
          piece.ByteOffset >= volume_size || size > volume_size - piece.ByteOffset) {
        continue;  // left to ReadAt, which refuses or cuts it
      }
      if (holes && holes->InHole(location_.Offset + piece.ByteOffset, size)) {
        std::fill(piece.Buffer.begin(), piece.Buffer.end(), std::uint8_t{0});
        piece.Read = true;
        piece.Hole = true;
        continue;
      }
      ring_reads_.push_back({location_.Offset + piece.ByteOffset, piece.Buffer.data(),
                             static_cast<std::uint32_t>(size), 0});
      ring_pieces_.push_back(i);
    }
    if (!ring_reads_.empty() && !ring_->ReadAll(held_.Get(), ring_reads_)) {
      ring_.reset();  // a ring that failed as a whole is not trusted again
      ring_refused_ = true;
    }
    for (std::size_t k = 0; k < ring_reads_.size(); ++k) {
      ReadPiece& piece = pieces[ring_pieces_[k]];
      piece.Read = ring_reads_[k].Result == static_cast<std::int64_t>(piece.Buffer.size());
    }
    for (ReadPiece& piece : pieces) {
      if (!piece.Read) {
        piece.Read = ReadAt(piece.ByteOffset, piece.Buffer);
      }
    }
  }

  void BeginReads() const override { ++holds_; }

  void EndReads() const override {
    if (holds_ > 0 && --holds_ == 0) {
      ring_.reset();
      ring_refused_ = false;
      ring_reads_ = {};
      ring_pieces_ = {};
      held_.Reset();
      read_ahead_.reset();
    }
  }

  // The advice is passed on only where the device pays for it (see
  // ChooseReadPattern); the device is looked at once per hold.
  void WillRead(std::uint64_t byte_offset, std::uint64_t length) const override {
    if (held_.Get() < 0 || length == 0) {
      return;
    }
    if (!ReadsAhead()) {
      return;
    }
    const std::uint64_t volume_size = VolumeSize(held_facts_);
    if (byte_offset >= volume_size) {
      return;
    }
    length = std::min(length, volume_size - byte_offset);
    for (const ByteStretch& data :
         DataStretches(held_.Get(), location_.Offset + byte_offset, length)) {
      (void)::posix_fadvise(held_.Get(), static_cast<off_t>(data.Offset),
                            static_cast<off_t>(data.Length), POSIX_FADV_WILLNEED);
    }
  }

  bool Rotational() const override { return ReadsAhead(); }

  bool Exists() const override { return IsVolumeSourcePath(location_.Path); }

  std::string DisplayPath() const override {
    if (location_.FoundBySearch) {
      return location_.Path + "@" + std::to_string(location_.Offset);
    }
    if (location_.Partition == 0) {
      return location_.Path;
    }
    return location_.Path + "#" + std::to_string(location_.Partition);
  }

  const SourceLocation* Location() const override { return &location_; }

 private:
  // An image file's map of data and holes asked at byte_offset of the
  // volume: the descriptor (the held one, or one opened for the question
  // and closed with this), the file position and the volume's size; nothing
  // where no map can be asked (a device, an offset past the volume or past
  // what a file position holds, a source that cannot be opened).
  struct MapQuery {
    FileDescriptor Own;
    int Fd = -1;
    off_t At = 0;
    std::uint64_t VolumeSize = 0;
  };
  std::optional<MapQuery> AskMap(std::uint64_t byte_offset) const {
    MapQuery query;
    DeviceFacts facts;
    query.Fd = held_.Get();
    if (query.Fd >= 0) {
      facts = held_facts_;
    } else if (OpenVolume(location_.Path, query.Own, facts)) {
      query.Fd = query.Own.Get();
    } else {
      return std::nullopt;
    }
    query.VolumeSize = VolumeSize(facts);
    if (!facts.ImageFile || byte_offset >= query.VolumeSize ||
        location_.Offset + byte_offset >
            static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return std::nullopt;
    }
    query.At = static_cast<off_t>(location_.Offset + byte_offset);
    return query;
  }

  // Whether the device pays for read-ahead (see ChooseReadPattern), looked at
  // once per hold.
  [[nodiscard]] bool ReadsAhead() const {
    if (!read_ahead_) {
      read_ahead_ = ChooseReadPattern(location_.Path, sysfs_).Pattern == ReadPattern::ReadAhead;
    }
    return *read_ahead_;
  }

  // The volume is the window [Offset, Offset + Length) of the host file.
  [[nodiscard]] std::uint64_t VolumeSize(const DeviceFacts& facts) const {
    std::uint64_t volume_size = 0;
    if (location_.Offset < facts.Size) {
      volume_size = facts.Size - location_.Offset;
    }
    if (location_.Length != 0) {
      volume_size = std::min(volume_size, location_.Length);
    }
    return volume_size;
  }

  // One whole read through an open descriptor. On failure error is the
  // system's reason, 0 when the device delivered less than asked, or kNotRead when the
  // request itself was refused (not whole sectors, beyond the end).
  bool ReadOpen(int fd, const DeviceFacts& facts, std::uint64_t byte_offset,
                std::span<std::uint8_t> buffer, int& error) const {
    error = kNotRead;
    // Whole logical sectors only, as on a raw volume.
    if (buffer.size() % facts.LogicalSector != 0 || byte_offset % facts.LogicalSector != 0) {
      return false;
    }
    if (buffer.empty()) {
      return true;
    }
    const std::uint64_t volume_size = VolumeSize(facts);
    if (byte_offset >= volume_size) {
      return false;
    }
    error = 0;
    const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), volume_size - byte_offset);
    std::uint64_t done = 0;
    while (done < wanted) {
      const std::uint64_t host_offset = location_.Offset + byte_offset + done;
      const ssize_t got =
          ::pread(fd, buffer.data() + done, wanted - done, static_cast<off_t>(host_offset));
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        error = errno;
        last_read_error = error;
        // As for a short read: the bytes not delivered are zero.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(),
                  std::uint8_t{0});
        return false;
      }
      if (got == 0) {
        break;  // the host file ended early: a short read
      }
      done += static_cast<std::uint64_t>(got);
    }
    // Only a whole read succeeds. The bytes after the last one delivered are
    // zero, whatever the caller's buffer held.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
    return done == buffer.size();
  }

  SourceLocation location_;
  SysfsRoot sysfs_;
  // The handle held for a scan or a command; reads are made from one thread.
  mutable int holds_ = 0;
  mutable FileDescriptor held_;
  mutable DeviceFacts held_facts_;
  // The ring of batched reads, opened by the first batch while reads are held.
  mutable std::unique_ptr<ReadRing> ring_;
  mutable bool ring_refused_ = false;
  mutable std::vector<RingRead> ring_reads_;
  mutable std::vector<std::size_t> ring_pieces_;  // the piece of each ring read
  // Whether WillRead advice reaches the device and the ring has one queue,
  // decided by the first advice or batch of a hold.
  mutable std::optional<bool> read_ahead_;
};

}  // namespace

int LastReadError() {
  return last_read_error;
}

void SetLastReadError(int error) {
  last_read_error = error;
}

bool IsPermissionError(int error) {
  return error == EACCES || error == EPERM;
}

std::string ReadErrorText(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("the read failed");
}

bool IsVolumeSourcePath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && IsVolumeMode(st.st_mode);
}

std::shared_ptr<VolumeSource> MakeFileSource(SourceLocation location, SysfsRoot sysfs) {
  return std::make_shared<FileSource>(std::move(location), std::move(sysfs));
}

}  // namespace kelvara::platform
