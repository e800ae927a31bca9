#pragma once
// Partition tables of whole-disk images: the MBR (with the logical partitions
// of its extended partitions) and GPT. Only what is needed to find where each
// partition starts and ends is read.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/volume_source.h"

namespace kelvara::platform {

struct PartitionSpan {
  int Number = 0;            // 1-4 for MBR primaries, 5 on for logical partitions, 1 on for GPT
  std::uint64_t Offset = 0;  // first byte inside the disk
  std::uint64_t Length = 0;  // bytes

  friend bool operator==(const PartitionSpan&, const PartitionSpan&) = default;
};

// The partitions of the disk whose bytes `disk` reads, in table order:
// the MBR's primary partitions by slot, then its logical partitions along the
// chain of extended boot records; or the GPT's used entries by index. Empty
// when the first sector carries no partition table.
[[nodiscard]] std::vector<PartitionSpan> ReadPartitionTable(const VolumeSource& disk);

// What is wrong with the disk's partition table, each in a sentence: a first
// sector that announces a GPT whose header or entries cannot be read,
// partitions that run past the disk's end, partitions that overlap. Empty
// for a table that is sound and for a disk that has none.
[[nodiscard]] std::vector<std::string> PartitionTableProblems(const VolumeSource& disk);

}  // namespace kelvara::platform
