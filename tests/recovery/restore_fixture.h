#pragma once
// A scan session for restore tests: drive C: is an in-memory volume of
// 4096-byte clusters (512-byte sectors, 8 per cluster) in which every cluster
// is filled with its own byte pattern, and the MFT image is built from
// hand-made records; record i of the image lies at offset 1024 x i.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/scan/scan_session.h"
#include "platform/drive_table.h"
#include "tests/fixtures/memory_source.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/recording_observer.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::testing {

// The sizes of the partial files (a restore's files not yet whole, under a
// temporary name) in folder, in no order.
inline std::vector<std::uintmax_t> PartialFileSizes(const std::filesystem::path& folder) {
  std::vector<std::uintmax_t> sizes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(".kelvara-partial-")) {
      sizes.push_back(entry.file_size(ec));
    }
  }
  return sizes;
}

class RestoreFixture : public ::testing::Test {
 protected:
  static constexpr std::int32_t kClusterBytes = 4096;
  static constexpr std::int32_t kClusters = 1300;  // a little over 5 MiB: more than one copy piece

  RestoreFixture() {
    std::vector<std::uint8_t> volume(std::size_t{kClusters} * kClusterBytes);
    for (std::size_t i = 0; i < volume.size(); ++i) {
      volume[i] = ClusterByte(static_cast<std::int32_t>(i / kClusterBytes), i % kClusterBytes);
    }
    auto source = std::make_shared<MemorySource>(std::move(volume));
    source_ = source.get();
    drives_.Add(std::move(source));
    session_.Drives = &drives_;
    session_.SelectedDrive = "C:";
    session_.Geometry.BytesPerSector = 512;
    session_.Geometry.SectorPerCluster = 8;
    session_.Geometry.BytesPerCluster = kClusterBytes;
    session_.Geometry.ClusterCount = kClusters;
    session_.Geometry.SectorCount = kClusters * 8;
    records_.AddEmpty();  // offset 0 never names a usable record
  }

  // The byte at position index of a cluster on the test volume.
  static std::uint8_t ClusterByte(std::int32_t cluster, std::size_t index) {
    return static_cast<std::uint8_t>(cluster * 31 + index * 7 + index / 256);
  }

  // What a restored file must hold: bytes of the given clusters back to back.
  static std::vector<std::uint8_t> ClustersContent(const std::vector<std::int32_t>& clusters) {
    std::vector<std::uint8_t> out;
    for (const std::int32_t cluster : clusters) {
      for (std::size_t i = 0; i < kClusterBytes; ++i) {
        out.push_back(ClusterByte(cluster, i));
      }
    }
    return out;
  }

  // Adds a record to the image and returns its offset.
  std::int32_t AddRecord(const MftRecordBuilder& record) {
    const std::int32_t offset = records_.Size();
    records_.Add(record);
    session_.MFTImage = records_.Build();
    session_.MFTImageSize = records_.Size();
    return offset;
  }

  // A record of a file with non-resident data over raw run-list bytes.
  std::int32_t AddFile(std::int64_t size, const std::vector<std::uint8_t>& runs) {
    MftRecordBuilder record;
    record.StandardInformation(1).FileName(5, "f").NonResidentData(size, runs).EndMarker();
    return AddRecord(record);
  }

  // File i of a set whose files have two runs each, the second of 300
  // clusters (two copy pieces of the restorer), so that a Stop lands inside
  // copies as well as between files: its name "f00", "f01", ..., its record
  // (runs (10 + i, 1) and (510 + i, 300)), and what it holds when whole.
  static constexpr std::int64_t kTwoRunFileBytes = 301 * kClusterBytes;
  static std::string TwoRunFileName(std::int32_t i) {
    return "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  std::int32_t AddTwoRunFile(std::int32_t i) {
    const auto first = static_cast<std::uint8_t>(10 + i);
    return AddFile(kTwoRunFileBytes, {0x11, 0x01, first, 0x22, 0x2C, 0x01, 0xF4, 0x01, 0x00});
  }
  static std::vector<std::uint8_t> TwoRunFileContent(const std::string& name) {
    const std::int32_t first = 10 + std::stoi(name.substr(1));
    std::vector<std::int32_t> clusters = {first};
    for (std::int32_t c = 0; c < 300; ++c) {
      clusters.push_back(first + 500 + c);
    }
    return ClustersContent(clusters);
  }

  std::int32_t AddResident(const std::vector<std::uint8_t>& value) {
    MftRecordBuilder record;
    record.StandardInformation(1).FileName(5, "r").ResidentData(value).EndMarker();
    return AddRecord(record);
  }

  // A catalogue entry as the scan writes it.
  static std::string Entry(std::int32_t offset, std::int64_t size = 0) {
    return std::to_string(offset) + "#" + std::to_string(size) + "#01.01.2026 10:00:00";
  }

  static std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
      return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  // Every file and folder under root, as paths relative to it.
  static std::vector<std::string> Tree(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      out.push_back(std::filesystem::relative(entry.path(), root).string() +
                    (entry.is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  platform::DriveTable drives_;
  MemorySource* source_ = nullptr;
  engine::ScanSession session_;
  MftImageBuilder records_;
  RecordingObserver observer_;
  TempFolder out_;
};

}  // namespace kelvara::testing
