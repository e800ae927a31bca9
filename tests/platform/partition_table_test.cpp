/*
 * Builds small disk images in memory, runs ReadPartitionTable over them and compares the spans it
 * returns. The tests describe MBR and GPT layouts in sectors while the spans are in bytes, hence
 * the factor 512 in the expected values. For a damaged or looping table a test takes the finished
 * image and patches single bytes before reading it.
 */
#include "platform/partition_table.h"

#include <gtest/gtest.h>

#include "tests/fixtures/disk_image_builder.h"
#include "tests/fixtures/memory_source.h"

namespace kelvara::platform {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace, so it has to stay outside that one.
void PrintTo(const PartitionSpan& p, std::ostream* os) {
  *os << "#" << p.Number << " at " << p.Offset << " length " << p.Length;
}

namespace {

using testing::DiskImageBuilder;
using testing::GptPartition;
using testing::MbrPartition;
using testing::MemorySource;

std::vector<PartitionSpan> TableOf(const DiskImageBuilder& disk) {
  const MemorySource source(disk.Image());
  return ReadPartitionTable(source);
}

TEST(PartitionTable, MbrPrimariesInSlotOrderSkippingEmptySlots) {
  DiskImageBuilder disk(4096);
  // The number is the slot, not a running count: the third slot stays 3 although the second is
  // empty, and it comes last although it starts at the lowest sector.
  disk.Mbr({MbrPartition{0x07, 2048, 1024}, MbrPartition{0, 0, 0}, MbrPartition{0x83, 100, 50}});
  EXPECT_EQ(TableOf(disk),
            (std::vector<PartitionSpan>{{1, 2048 * 512, 1024 * 512}, {3, 100 * 512, 50 * 512}}));
}

TEST(PartitionTable, LogicalPartitionsFollowThePrimariesAlongTheChain) {
  DiskImageBuilder disk(8192);
  disk.Mbr({MbrPartition{0x07, 64, 1000}, MbrPartition{0x0F, 2000, 6000}});
  // Logical partitions count from 5 because 1 to 4 belong to the primary slots; the extended entry
  // itself is not listed.
  disk.AddLogical(2000, 2048, 1000).AddLogical(4000, 4096, 2000);
  EXPECT_EQ(TableOf(disk), (std::vector<PartitionSpan>{{1, 64 * 512, 1000 * 512},
                                                       {5, 2048 * 512, 1000 * 512},
                                                       {6, 4096 * 512, 2000 * 512}}));
}

TEST(PartitionTable, ExtendedChainThatLoopsEndsAfterOneVisit) {
  DiskImageBuilder disk(8192);
  disk.Mbr({MbrPartition{0x05, 2000, 6000}});
  disk.AddLogical(2000, 2048, 100).AddLogical(3000, 3048, 100);
  // Point the second record's link back at the first.
  auto image = disk.Image();
  // The table starts at 0x1BE and an entry takes 16 bytes, so this is the record's second entry,
  // whose type is at byte 4 and start sector at byte 8.
  const std::size_t link = 3000 * 512 + 0x1BE + 16;
  image[link + 4] = 0x05;
  image[link + 8] = 0;  // relative to the extended start: the first record again
  image[link + 9] = 0;
  const MemorySource source(image);
  EXPECT_EQ(ReadPartitionTable(source).size(), 2u);
}

TEST(PartitionTable, GptEntriesByIndexSkippingUnusedOnes) {
  DiskImageBuilder disk(8192);
  // The last sector is inclusive: 8000 - 4096 + 1 = 3905 sectors. Index 3 becomes number 4.
  disk.Gpt({GptPartition{0, 2048, 4095}, GptPartition{3, 4096, 8000}});
  EXPECT_EQ(TableOf(disk),
            (std::vector<PartitionSpan>{{1, 2048 * 512, 2048 * 512}, {4, 4096 * 512, 3905 * 512}}));
}

TEST(PartitionTable, ImplausibleGptHeaderGivesNoPartitions) {
  DiskImageBuilder disk(8192);
  disk.Gpt({GptPartition{0, 2048, 4095}});
  auto image = disk.Image();
  // The header is in sector 1, and byte 3 is the top byte of its little-endian entry count.
  image[512 + 0x50 + 3] = 0x40;  // about a billion entries
  const MemorySource source(image);
  EXPECT_TRUE(ReadPartitionTable(source).empty());
}

TEST(PartitionTable, NoSignatureNoPartitions) {
  DiskImageBuilder disk(64);
  disk.Mbr({MbrPartition{0x07, 8, 32}});
  auto image = disk.Image();
  // Clears the second signature byte only; the entry in the table stays valid.
  image[0x1FF] = 0;
  EXPECT_TRUE(ReadPartitionTable(MemorySource(image)).empty());
  EXPECT_TRUE(ReadPartitionTable(MemorySource(std::vector<std::uint8_t>(4096, 0))).empty());
}

}  // namespace
}  // namespace kelvara::platform
