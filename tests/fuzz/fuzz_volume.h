#pragma once
// What the fuzz targets share: a volume held in memory that reads like a raw
// device (whole 512-byte sectors, short at the end), and a session on it.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/scan_session.h"
#include "platform/drive_table.h"
#include "platform/volume_source.h"

namespace kelvara::fuzz {

constexpr std::uint64_t kSectorBytes = 512;

class BytesSource final : public platform::VolumeSource {
 public:
  explicit BytesSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    if (buffer.size() % kSectorBytes != 0 || byte_offset % kSectorBytes != 0) {
      return false;
    }
    if (buffer.empty()) {
      return true;
    }
    if (byte_offset >= bytes_.size()) {
      return false;
    }
    const std::size_t count =
        std::min<std::size_t>(buffer.size(), bytes_.size() - static_cast<std::size_t>(byte_offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(byte_offset), count, buffer.begin());
    return true;
  }
  bool Exists() const override { return true; }
  std::string DisplayPath() const override { return "fuzz"; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A drive table whose drive C: is the given bytes, and a session that has it
// selected.
struct FuzzVolume {
  explicit FuzzVolume(std::vector<std::uint8_t> bytes) {
    drives.Add(std::make_shared<BytesSource>(std::move(bytes)));
    session.Drives = &drives;
    session.SelectedDrive = "C:";
  }
  platform::DriveTable drives;
  engine::ScanSession session;
};

}  // namespace kelvara::fuzz
