#pragma once
// A readable source of one NTFS volume: a block device, a disk-image file, or
// a partition inside a whole-disk image. The volume is only ever read.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/read_pattern.h"

namespace kelvara::platform {

// Where the bytes of a volume live inside a host file or device node.
struct SourceLocation {
  std::string Path;  // device node or image file, as shown to the user
  std::uint64_t Offset =
      0;  // first byte of the volume inside Path (partitions of whole-disk images)
  std::uint64_t Length = 0;  // bytes that belong to the volume; 0 means up to the end of Path
  int Partition = 0;  // number of the partition inside a whole-disk image; 0 for the whole of Path
  // A volume found by searching the disk that no partition lists: shown as
  // "Path@Offset".
  bool FoundBySearch = false;
};

// One read of a batch (VolumeSource::ReadMany).
struct ReadPiece {
  std::uint64_t ByteOffset = 0;
  std::span<std::uint8_t> Buffer;
  bool Read = false;  // set by ReadMany: the piece was read whole
  // Set by ReadMany: the piece lies wholly in a hole of an image file, so
  // its zeros were filled in from the file system's map without a read.
  bool Hole = false;
};

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;

  // Reads buffer.size() bytes starting at byte_offset of the volume. The source
  // is opened read-only; while reads are held open (BeginReads) one handle
  // serves every read, otherwise each call opens the source, reads once with
  // one positioned read and closes it again. A FIFO, a socket or a character
  // device is refused before anything could block. Fails when the source
  // cannot be opened, when the count is not a whole number of the source's
  // logical sectors, or when the read itself fails. Only a whole read
  // succeeds: a read that delivers fewer bytes than asked (it runs past the
  // end of the volume, or a sector cannot be read) fails, with the bytes it
  // did deliver in place and every byte from the first one not delivered set
  // to zero. A read of zero bytes succeeds when the source opens.
  [[nodiscard]] virtual bool ReadAt(std::uint64_t byte_offset,
                                    std::span<std::uint8_t> buffer) const = 0;

  // Reads every piece as ReadAt would, each with its own outcome in Read.
  // While reads are held open, a source on a device may have all of them in
  // flight at once, which costs a fraction of reading them one after another
  // (and no system call each for what the page cache holds). A piece that
  // lies wholly in a hole of a sparse image file reads as zeros without
  // being read (a hole holds no data). By default they are read one by one.
  virtual void ReadMany(std::span<ReadPiece> pieces) const {
    for (ReadPiece& piece : pieces) {
      piece.Read = ReadAt(piece.ByteOffset, piece.Buffer);
      piece.Hole = false;
    }
  }

  // The bytes of the volume that the source holds: a device's size, or an
  // image file's length from the volume's first byte on, cut to the
  // partition's length. Nothing when the source cannot be opened or sized.
  [[nodiscard]] virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }

  // The first byte at or after byte_offset of the volume that may hold data:
  // byte_offset itself, or, in a hole of a sparse image file, where the file
  // system says its next data begins (a hole reads as zeros and holds no
  // record, so a search of the whole volume may pass over it without a
  // read). Nothing when no data follows byte_offset up to the end of the
  // image. Sources that cannot tell answer byte_offset.
  [[nodiscard]] virtual std::optional<std::uint64_t> NextData(std::uint64_t byte_offset) const {
    return byte_offset;
  }
  // The first byte after byte_offset where a hole of a sparse image file
  // begins (its data stretch ends): a search may read up to there and look
  // for the next data. Sources that cannot tell answer UINT64_MAX.
  [[nodiscard]] virtual std::uint64_t NextHole(std::uint64_t byte_offset) const {
    (void)byte_offset;
    return UINT64_MAX;
  }
  // Keeps one open handle for the reads of a scan or a command, from the first
  // read after BeginReads until EndReads has been called as often. A held
  // handle whose device went away is reopened once by the read that meets it;
  // a device that stays away fails every read. Sources that need no handle
  // ignore both calls.
  virtual void BeginReads() const {}
  virtual void EndReads() const {}

  // Advice that the bytes [byte_offset, byte_offset + length) will be read
  // soon: a source on a device may start reading them in the background.
  // Changes nothing that a read returns.
  virtual void WillRead(std::uint64_t byte_offset, std::uint64_t length) const {
    (void)byte_offset;
    (void)length;
  }

  // Whether the device under the volume is a spinning disk (its sysfs
  // queue/rotational says 1): a seek there costs far more than a long
  // sequential read, and the MFT is searched where it lies first. Sources
  // that cannot tell answer false.
  [[nodiscard]] virtual bool Rotational() const { return false; }

  // The device node or image file still exists.
  [[nodiscard]] virtual bool Exists() const = 0;

  // What the user is shown for this source ("/dev/sdb1", "disk.img", "disk.img#2",
  // "disk.img@1048576" for a volume found by searching the disk).
  [[nodiscard]] virtual std::string DisplayPath() const = 0;

  // Where the volume lives on the host, for sources that live in a host file
  // or device node (the mount-point look-up needs it); nullptr otherwise.
  [[nodiscard]] virtual const SourceLocation* Location() const { return nullptr; }
};

// A source that passes every call on to another: the base of wrappers that
// watch the reads (count or log them) and override only what they watch.
class ForwardingSource : public VolumeSource {
 public:
  explicit ForwardingSource(std::shared_ptr<VolumeSource> source) : source_(std::move(source)) {}
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    return source_->ReadAt(byte_offset, buffer);
  }
  void ReadMany(std::span<ReadPiece> pieces) const override { source_->ReadMany(pieces); }
  std::optional<std::uint64_t> Size() const override { return source_->Size(); }
  std::optional<std::uint64_t> NextData(std::uint64_t byte_offset) const override {
    return source_->NextData(byte_offset);
  }
  std::uint64_t NextHole(std::uint64_t byte_offset) const override {
    return source_->NextHole(byte_offset);
  }
  void BeginReads() const override { source_->BeginReads(); }
  void EndReads() const override { source_->EndReads(); }
  void WillRead(std::uint64_t byte_offset, std::uint64_t length) const override {
    source_->WillRead(byte_offset, length);
  }
  bool Exists() const override { return source_->Exists(); }
  std::string DisplayPath() const override { return source_->DisplayPath(); }
  const SourceLocation* Location() const override { return source_->Location(); }
  bool Rotational() const override { return source_->Rotational(); }

 private:
  std::shared_ptr<VolumeSource> source_;
};

// Holds the reads of a source open for its own lifetime (a scan, a command).
class HeldReads {
 public:
  explicit HeldReads(const VolumeSource* source) : source_(source) {
    if (source_ != nullptr) {
      source_->BeginReads();
    }
  }
  HeldReads(const HeldReads&) = delete;
  HeldReads& operator=(const HeldReads&) = delete;
  ~HeldReads() {
    if (source_ != nullptr) {
      source_->EndReads();
    }
  }

 private:
  const VolumeSource* source_;
};

// Why the last read made on this thread failed, as the system told it: an
// errno value (EIO for a bad sector, EACCES when the source may not be
// opened), or 0 when no reason is known (a read that runs past the end of
// the source, a source that gives none). Like errno it is the calling
// thread's own: a reader clears it before a read and looks at it after one
// that failed. Sources set it on every failed read; wrappers that pass a
// read on leave the inner source's reason in place.
[[nodiscard]] int LastReadError();
void SetLastReadError(int error);

// The reason is a refusal of the system to let the source be read at all
// (EACCES, EPERM), not a failure of the device or its sectors.
[[nodiscard]] bool IsPermissionError(int error);

// The system's reason as the user is told it ("Input/output error"), or
// "the read failed" when none is known.
[[nodiscard]] std::string ReadErrorText(int error);

// The path names something a volume can be read from: a block device or a
// regular file (links followed). A FIFO, a socket, a character device, a
// folder or a missing path is not.
[[nodiscard]] bool IsVolumeSourcePath(const std::string& path);

// The real source on a device node or image file. Whether it passes read-ahead
// advice on is looked up under sysfs.
[[nodiscard]] std::shared_ptr<VolumeSource> MakeFileSource(SourceLocation location,
                                                           SysfsRoot sysfs = {});

}  // namespace kelvara::platform
