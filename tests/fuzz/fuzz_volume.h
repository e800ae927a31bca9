#pragma once
// What the fuzz targets share: a volume held in memory that reads like a raw
// device (whole 512-byte sectors, short at the end), and a session on it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/scan/scan_session.h"
#include "platform/drive_table.h"
#include "platform/volume_source.h"

namespace kelvara::fuzz {

constexpr std::uint64_t kSectorBytes = 512;

// Reads whole 512-byte sectors of bytes from byte_offset on into buffer; a
// read that runs past the end delivers what there is.
inline bool ReadWholeSectors(std::span<const std::uint8_t> bytes, std::uint64_t byte_offset,
                             std::span<std::uint8_t> buffer) {
  if (buffer.size() % kSectorBytes != 0 || byte_offset % kSectorBytes != 0) {
    return false;
  }
  if (buffer.empty()) {
    return true;
  }
  if (byte_offset >= bytes.size()) {
    return false;
  }
  const std::size_t count =
      std::min<std::size_t>(buffer.size(), bytes.size() - static_cast<std::size_t>(byte_offset));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(byte_offset), count, buffer.begin());
  return true;
}

class BytesSource final : public platform::VolumeSource {
 public:
  explicit BytesSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    return ReadWholeSectors(bytes_, byte_offset, buffer);
  }
  bool Exists() const override { return true; }
  std::string DisplayPath() const override { return "fuzz"; }
  // Sized like an image file, so that a volume without boot sectors goes on
  // to the search of its old MFT records for the geometry.
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The same over bytes it does not own (which must outlive it), so a large
// image is not copied for every input.
class ViewSource final : public platform::VolumeSource {
 public:
  explicit ViewSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    return ReadWholeSectors(bytes_, byte_offset, buffer);
  }
  bool Exists() const override { return true; }
  std::string DisplayPath() const override { return "fuzz"; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A drive table whose drive C: is the given bytes, and a session that has it
// selected.
struct FuzzVolume {
  explicit FuzzVolume(std::vector<std::uint8_t> bytes)
      : FuzzVolume(std::make_shared<BytesSource>(std::move(bytes))) {}
  explicit FuzzVolume(std::shared_ptr<platform::VolumeSource> source) {
    drives.Add(std::move(source));
    session.Drives = &drives;
    session.SelectedDrive = "C:";
  }
  platform::DriveTable drives;
  engine::ScanSession session;
};

}  // namespace kelvara::fuzz
