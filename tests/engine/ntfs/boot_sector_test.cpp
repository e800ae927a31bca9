// The boot sector's fields and their encodings, bytes in and values out (the
// probe that reads them from a volume: tests/engine/boot_sector_test.cpp).
#include "engine/ntfs/boot_sector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace kelvara::engine {
namespace {

// The 8-byte fields are read whole: a volume of 5860533167 sectors (a 3 TB
// disk) keeps every digit.
TEST(EightByteField, IsTheWholeLittleEndianNumber) {
  // 0x15D50A3AF is 5860533167 and needs 33 bits; cut to 32 it would read 1565565871. 0x80000000
  // and 0xFFFFFFFF would expose a half that is sign-extended.
  for (const std::uint64_t value :
       {std::uint64_t{0}, std::uint64_t{976773167}, std::uint64_t{0x80000000},
        std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x15D50A3AF}, std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    std::array<std::uint8_t, 8> field{};
    for (std::size_t i = 0; i < 8; ++i) {
      // Shifting puts the lowest byte first whatever the host's byte order.
      field[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    EXPECT_EQ(EightByteField(field), value);
  }
}

struct ClusterByteCase {
  const char* Name;
  std::uint8_t Byte;
  std::int32_t Sectors;  // 0: no usable value
};

class SectorsPerClusterByte : public ::testing::TestWithParam<ClusterByteCase> {};

TEST_P(SectorsPerClusterByte, Decodes) {
  const auto decoded = DecodeSectorsPerCluster(GetParam().Byte);
  // A missing value is turned into 0, which lets one column hold both outcomes.
  EXPECT_EQ(decoded.value_or(0), GetParam().Sectors);
}

// Bytes up to 128 are plain counts, so 0x80 is not read as negative. Above that the signed value
// gives a power of two: 0xF4 is -12, hence 4096 sectors, or 2 MiB at 512 bytes each. 0xF3 would
// give 8192 and is refused. The row names become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Cases, SectorsPerClusterByte,
                         ::testing::Values(ClusterByteCase{"Zero", 0, 0},
                                           ClusterByteCase{"One", 1, 1},
                                           ClusterByteCase{"Eight", 8, 8},
                                           ClusterByteCase{"PlainUpTo128", 128, 128},
                                           ClusterByteCase{"NegativeOne", 0xFF, 2},
                                           ClusterByteCase{"TwoMiBOf512", 0xF4, 4096},
                                           ClusterByteCase{"TwoMiBOf4096", 0xF7, 512},
                                           ClusterByteCase{"TwoHundredFiftySixSectors", 0xF8, 256},
                                           ClusterByteCase{"BeyondTwoMiB", 0xF3, 0},
                                           ClusterByteCase{"HugeShift", 0x81, 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

// The cluster size matters only when the byte is a count of clusters; for a negative byte the
// result does not depend on it.
struct RecordByteCase {
  const char* Name;
  std::uint8_t Byte;
  std::int64_t ClusterBytes;
  std::int64_t Bytes;  // 0: no usable value
};

class RecordSizeByte : public ::testing::TestWithParam<RecordByteCase> {};

TEST_P(RecordSizeByte, Decodes) {
  const auto decoded = DecodeRecordSizeByte(GetParam().Byte, GetParam().ClusterBytes);
  EXPECT_EQ(decoded.value_or(0), GetParam().Bytes);
}

// 0xF6 is -10, so the record has 2^10 = 1024 bytes, and 0xF4 gives 4096 even with clusters of
// 65536. Positive bytes multiply: 2 clusters of 512 make 1024, and 0x7F gives 127 * 4096 = 520192.
// Unlike in the cluster byte, 0x80 is -128 here, a power too large to use.
INSTANTIATE_TEST_SUITE_P(Cases, RecordSizeByte,
                         ::testing::Values(RecordByteCase{"OneKiBAsPowerOfTwo", 0xF6, 4096, 1024},
                                           RecordByteCase{"FourKiBAsPowerOfTwo", 0xF4, 65536, 4096},
                                           RecordByteCase{"TwoKiBAsPowerOfTwo", 0xF5, 4096, 2048},
                                           RecordByteCase{"TwoClustersOf512", 2, 512, 1024},
                                           RecordByteCase{"OneClusterOf4096", 1, 4096, 4096},
                                           RecordByteCase{"Zero", 0, 4096, 0},
                                           RecordByteCase{"MinusOneHundredTwentyEight", 0x80, 4096,
                                                          0},
                                           RecordByteCase{"LargestCount", 0x7F, 4096, 127 * 4096}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace kelvara::engine
