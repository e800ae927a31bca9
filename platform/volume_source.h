#pragma once
// A readable source of one NTFS volume: a block device, a disk-image file, or
// a partition inside a whole-disk image. The volume is only ever read.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kelvara::platform {

// Where the bytes of a volume live inside a host file or device node.
struct SourceLocation {
  std::string Path;  // device node or image file, as shown to the user
  std::uint64_t Offset =
      0;  // first byte of the volume inside Path (partitions of whole-disk images)
  std::uint64_t Length = 0;  // bytes that belong to the volume; 0 means up to the end of Path
  int Partition = 0;  // number of the partition inside a whole-disk image; 0 for the whole of Path
};

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;

  // Reads buffer.size() bytes starting at byte_offset of the volume. The source
  // is opened read-only, read with one positioned read and closed again on
  // every call; no handle is kept. Fails when the source cannot be opened, when
  // the count is not a whole number of the source's logical sectors, or when
  // the read itself fails. A read that runs past the end of the volume
  // succeeds as long as it delivers at least one byte; the bytes it could not
  // deliver are left as the caller had them. A read that starts at or beyond
  // the end delivers nothing and fails, as on a raw device. A read of zero
  // bytes succeeds when the source opens.
  [[nodiscard]] virtual bool ReadAt(std::uint64_t byte_offset,
                                    std::span<std::uint8_t> buffer) const = 0;

  // The bytes of the volume that the source holds: a device's size, or an
  // image file's length from the volume's first byte on, cut to the
  // partition's length. Nothing when the source cannot be opened or sized.
  [[nodiscard]] virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }

  // The device node or image file still exists.
  [[nodiscard]] virtual bool Exists() const = 0;

  // What the user is shown for this source ("/dev/sdb1", "disk.img", "disk.img#2").
  [[nodiscard]] virtual std::string DisplayPath() const = 0;

  // Where the volume lives on the host, for sources that live in a host file
  // or device node (the mount-point look-up needs it); nullptr otherwise.
  [[nodiscard]] virtual const SourceLocation* Location() const { return nullptr; }
};

// The real source on a device node or image file.
[[nodiscard]] std::shared_ptr<VolumeSource> MakeFileSource(SourceLocation location);

}  // namespace kelvara::platform
