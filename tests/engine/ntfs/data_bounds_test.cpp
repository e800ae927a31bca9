// The sizes of non-resident data held against the allocated size and the
// volume: plain data never spans more than the volume, sparse and compressed
// data never more than one file can map.

#include "engine/ntfs/data_bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/ntfs/attribute.h"

namespace kelvara::engine {
namespace {

// A volume of 2048 clusters of 4096 bytes: 8 MiB.
VolumeGeometry EightMiB() {
  VolumeGeometry geometry;
  geometry.BytesPerSector = 512;
  geometry.SectorPerCluster = 8;
  geometry.BytesPerCluster = 4096;
  geometry.ClusterCount = 2048;
  geometry.SectorCount = 2048 * 8;
  return geometry;
}

constexpr std::int64_t kVolume = std::int64_t{8} << 20;
constexpr std::int64_t kLargestSparse = kLargestFileClusters * 4096;

// A non-resident header with the given flags and sizes.
std::vector<std::uint8_t> Header(std::uint16_t flags, std::int64_t allocated, std::int64_t real) {
  std::vector<std::uint8_t> bytes(attribute_header::kNonResidentHeader, 0);
  const auto put = [&bytes](std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(attribute_field::kFlags, flags, 2);
  put(attribute_field::kAllocatedSize, static_cast<std::uint64_t>(allocated), 8);
  put(attribute_field::kRealSize, static_cast<std::uint64_t>(real), 8);
  return bytes;
}

TEST(BoundDataSizes, SizesNeverPassTheAllocatedSizeNorWhatTheVolumeHolds) {
  struct Case {
    const char* Name;
    std::uint16_t Flags;
    std::int64_t Allocated;
    std::int64_t Real;
    std::int64_t Size;
    bool BeyondAllocated;
    bool BeyondVolume;
  };
  constexpr std::int64_t kExabytes = 7161674624552542308;
  const Case cases[] = {
      {"Sound", 0, 8192, 5000, 5000, false, false},
      {"WholeVolume", 0, kVolume, kVolume, kVolume, false, false},
      {"RealPastAllocated", 0, 8192, 8193, 8192, true, false},
      {"ExabytesOnAPlainFile", 0, kExabytes, kExabytes, kVolume, true, true},
      {"AllocatedPastTheVolume", 0, kVolume + 4096, 100, 100, false, true},
      {"NegativeAllocated", 0, -1, 100, 0, true, true},
      {"NegativeRealKeptForTheRunCheck", 0, 8192, -5, -5, false, false},
      // A sparse file may be larger than its volume (holes take no cluster).
      {"SparseLargerThanTheVolume", 0x8000, std::int64_t{1} << 40, std::int64_t{1} << 40,
       std::int64_t{1} << 40, false, false},
      {"CompressedLargerThanTheVolume", 0x0001, kVolume * 4, kVolume * 3, kVolume * 3, false,
       false},
      {"ExabytesOnASparseFile", 0x8000, kExabytes, kExabytes, kLargestSparse, true, true},
  };
  for (const Case& c : cases) {
    const BoundedSizes sizes = BoundDataSizes(Header(c.Flags, c.Allocated, c.Real), EightMiB());
    EXPECT_EQ(sizes.Size, c.Size) << c.Name;
    EXPECT_EQ(sizes.SizeBeyondAllocated, c.BeyondAllocated) << c.Name;
    EXPECT_EQ(sizes.AllocatedBeyondVolume, c.BeyondVolume) << c.Name;
    EXPECT_EQ(sizes.Damaged(), c.BeyondAllocated || c.BeyondVolume) << c.Name;
  }
  // A geometry that tells nothing bounds a plain file by nothing.
  EXPECT_EQ(BoundDataSizes(Header(0, 1 << 30, 1 << 30), VolumeGeometry{}).Size, 1 << 30);
}

}  // namespace
}  // namespace kelvara::engine
