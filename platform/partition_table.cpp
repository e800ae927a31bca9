#include "platform/partition_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "platform/little_endian.h"

namespace kelvara::platform {

namespace {

// Partition tables count in 512-byte sectors on image files; a GPT written for
// a disk of 4096-byte sectors is recognised by where its header lies.
constexpr std::uint64_t kMbrSectorSize = 512;
constexpr std::array<std::uint64_t, 2> kGptSectorSizes = {512, 4096};

// MBR layout: four 16-byte entries from 0x1BE, the signature 0x55 0xAA at 0x1FE.
constexpr std::size_t kMbrEntriesOffset = 0x1BE;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kMbrEntryCount = 4;
constexpr std::size_t kMbrSignatureOffset = 0x1FE;
constexpr std::size_t kEntryTypeOffset = 4;
constexpr std::size_t kEntryStartOffset = 8;
constexpr std::size_t kEntrySectorsOffset = 12;
constexpr std::uint8_t kTypeGptProtective = 0xEE;
constexpr std::array<std::uint8_t, 3> kExtendedTypes = {0x05, 0x0F, 0x85};
// Logical partitions are numbered from 5, after the four primary slots.
constexpr int kFirstLogicalNumber = 5;
// A chain of extended boot records longer than this is taken as a loop.
constexpr int kMaxLogicalPartitions = 256;

// GPT header fields.
constexpr std::array<std::uint8_t, 8> kGptSignature = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr std::size_t kGptEntriesLbaOffset = 0x48;
constexpr std::size_t kGptEntryCountOffset = 0x50;
constexpr std::size_t kGptEntrySizeOffset = 0x54;
constexpr std::size_t kGptEntryFirstLbaOffset = 32;
constexpr std::size_t kGptEntryLastLbaOffset = 40;
constexpr std::size_t kGptTypeGuidSize = 16;
// The smallest entry the format allows; larger ones keep these fields in front.
constexpr std::uint32_t kGptMinEntrySize = 128;
// Tables larger than this are not real (the usual table holds 128 entries of 128 bytes).
constexpr std::uint32_t kGptMaxEntryCount = 4096;
constexpr std::uint32_t kGptMaxEntrySize = 4096;

// Reads whole 4096-byte blocks, a multiple of both sector sizes.
constexpr std::size_t kReadBlock = 4096;
// Tables are read from image files, which have 512-byte sectors.
constexpr std::size_t kImageSector = 512;

// Reads `size` bytes from `offset`, rounded out to whole blocks; false when
// nothing could be read. Bytes past the end of the disk read as zero.
bool ReadBytes(const VolumeSource& disk, std::uint64_t offset, std::size_t size,
               std::vector<std::uint8_t>& out) {
  const std::uint64_t first = offset / kReadBlock * kReadBlock;
  const std::uint64_t skip = offset - first;
  const std::uint64_t total = (skip + size + kReadBlock - 1) / kReadBlock * kReadBlock;
  std::vector<std::uint8_t> block(total, 0);
  if (!disk.ReadAt(first, block)) {
    // Only whole reads succeed: near the end of an image, read sector by
    // sector up to the first that fails, and leave the rest zero.
    std::size_t delivered = 0;
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    while (delivered < block.size() &&
           disk.ReadAt(first + delivered,
                       std::span<std::uint8_t>(block).subspan(delivered, kImageSector))) {
      delivered += kImageSector;
    }
    if (delivered <= skip) {
      return false;
    }
  }
  out.assign(block.begin() + static_cast<std::ptrdiff_t>(skip),
             block.begin() + static_cast<std::ptrdiff_t>(skip + size));
  return true;
}

bool IsExtended(std::uint8_t type) {
  return std::find(kExtendedTypes.begin(), kExtendedTypes.end(), type) != kExtendedTypes.end();
}

struct MbrEntry {
  std::uint8_t Type = 0;
  std::uint64_t Start = 0;  // sectors, relative to the table's base
  std::uint64_t Sectors = 0;
};

std::array<MbrEntry, kMbrEntryCount> ParseMbrEntries(std::span<const std::uint8_t> sector) {
  std::array<MbrEntry, kMbrEntryCount> entries{};
  for (std::size_t i = 0; i < kMbrEntryCount; ++i) {
    const std::size_t at = kMbrEntriesOffset + i * kMbrEntrySize;
    entries[i].Type = sector[at + kEntryTypeOffset];
    entries[i].Start = LoadU32(sector, at + kEntryStartOffset);
    entries[i].Sectors = LoadU32(sector, at + kEntrySectorsOffset);
  }
  return entries;
}

bool HasMbrSignature(std::span<const std::uint8_t> sector) {
  return sector[kMbrSignatureOffset] == 0x55 && sector[kMbrSignatureOffset + 1] == 0xAA;
}

PartitionSpan SpanOf(int number, std::uint64_t start_sector, std::uint64_t sectors,
                     std::uint64_t sector_size) {
  return PartitionSpan{number, start_sector * sector_size, sectors * sector_size};
}

// The logical partitions: each extended boot record holds the partition
// (relative to itself) and the link to the next record (relative to the
// extended partition's start).
void ReadLogicalPartitions(const VolumeSource& disk, std::uint64_t extended_start, int& number,
                           std::vector<PartitionSpan>& out) {
  std::set<std::uint64_t> visited;
  std::uint64_t record = extended_start;
  for (int step = 0; step < kMaxLogicalPartitions; ++step) {
    if (!visited.insert(record).second) {
      return;
    }
    std::vector<std::uint8_t> sector;
    if (!ReadBytes(disk, record * kMbrSectorSize, kMbrSectorSize, sector) ||
        !HasMbrSignature(sector)) {
      return;
    }
    const auto entries = ParseMbrEntries(sector);
    if (entries[0].Type != 0 && entries[0].Sectors != 0) {
      out.push_back(
          SpanOf(number++, record + entries[0].Start, entries[0].Sectors, kMbrSectorSize));
    }
    if (!IsExtended(entries[1].Type) || entries[1].Start == 0) {
      return;
    }
    record = extended_start + entries[1].Start;
  }
}

std::vector<PartitionSpan> ReadGpt(const VolumeSource& disk, std::uint64_t sector_size) {
  std::vector<std::uint8_t> header;
  if (!ReadBytes(disk, sector_size, kMbrSectorSize, header) ||
      !std::equal(kGptSignature.begin(), kGptSignature.end(), header.begin())) {
    return {};
  }
  const std::uint64_t entries_lba = LoadU64(header, kGptEntriesLbaOffset);
  const std::uint32_t entry_count = LoadU32(header, kGptEntryCountOffset);
  const std::uint32_t entry_size = LoadU32(header, kGptEntrySizeOffset);
  if (entry_count > kGptMaxEntryCount || entry_size < kGptMinEntrySize ||
      entry_size > kGptMaxEntrySize || entries_lba > UINT64_MAX / sector_size) {
    return {};
  }
  std::vector<std::uint8_t> table;
  if (!ReadBytes(disk, entries_lba * sector_size, std::size_t{entry_count} * entry_size, table)) {
    return {};
  }
  std::vector<PartitionSpan> partitions;
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    const std::span<const std::uint8_t> entry(table.data() + std::size_t{i} * entry_size,
                                              entry_size);
    const bool unused = std::all_of(entry.begin(), entry.begin() + kGptTypeGuidSize,
                                    [](std::uint8_t b) { return b == 0; });
    const std::uint64_t first = LoadU64(entry, kGptEntryFirstLbaOffset);
    const std::uint64_t last = LoadU64(entry, kGptEntryLastLbaOffset);
    if (unused || last < first || last >= UINT64_MAX / sector_size) {
      continue;
    }
    partitions.push_back(SpanOf(static_cast<int>(i) + 1, first, last - first + 1, sector_size));
  }
  return partitions;
}

}  // namespace

std::vector<PartitionSpan> ReadPartitionTable(const VolumeSource& disk) {
  std::vector<std::uint8_t> sector;
  if (!ReadBytes(disk, 0, kMbrSectorSize, sector) || !HasMbrSignature(sector)) {
    return {};
  }
  const auto entries = ParseMbrEntries(sector);
  const bool protective = std::any_of(entries.begin(), entries.end(), [](const MbrEntry& e) {
    return e.Type == kTypeGptProtective;
  });
  if (protective) {
    for (const std::uint64_t size : kGptSectorSizes) {
      auto partitions = ReadGpt(disk, size);
      if (!partitions.empty()) {
        return partitions;
      }
    }
    return {};
  }
  std::vector<PartitionSpan> partitions;
  std::vector<std::uint64_t> extended;
  for (std::size_t i = 0; i < kMbrEntryCount; ++i) {
    const MbrEntry& e = entries[i];
    if (e.Type == 0 || e.Sectors == 0) {
      continue;
    }
    if (IsExtended(e.Type)) {
      extended.push_back(e.Start);
      continue;
    }
    partitions.push_back(SpanOf(static_cast<int>(i) + 1, e.Start, e.Sectors, kMbrSectorSize));
  }
  int number = kFirstLogicalNumber;
  for (const std::uint64_t start : extended) {
    ReadLogicalPartitions(disk, start, number, partitions);
  }
  return partitions;
}

namespace {

std::string SectorsText(const PartitionSpan& span) {
  return "sectors " + std::to_string(span.Offset / kMbrSectorSize) + ".." +
         std::to_string((span.Offset + span.Length) / kMbrSectorSize - 1);
}

}  // namespace

std::vector<std::string> PartitionTableProblems(const VolumeSource& disk) {
  std::vector<std::string> problems;
  std::vector<std::uint8_t> sector;
  if (!ReadBytes(disk, 0, kMbrSectorSize, sector) || !HasMbrSignature(sector)) {
    return problems;
  }
  const auto entries = ParseMbrEntries(sector);
  const bool protective = std::any_of(entries.begin(), entries.end(), [](const MbrEntry& e) {
    return e.Type == kTypeGptProtective;
  });
  const std::vector<PartitionSpan> partitions = ReadPartitionTable(disk);
  if (protective && partitions.empty()) {
    problems.push_back(
        "its partition table cannot be read: the first sector announces a GPT, but no GPT "
        "header with partitions follows it (damaged or overwritten)");
  }
  const std::optional<std::uint64_t> size = disk.Size();
  for (const PartitionSpan& span : partitions) {
    if (size && (span.Offset >= *size || span.Length > *size - span.Offset)) {
      problems.push_back("partition " + std::to_string(span.Number) + " (" + SectorsText(span) +
                         ") runs past the disk's end (" + std::to_string(*size / kMbrSectorSize) +
                         " sectors)");
    }
  }
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    for (std::size_t j = i + 1; j < partitions.size(); ++j) {
      const PartitionSpan& a = partitions[i];
      const PartitionSpan& b = partitions[j];
      if (a.Length != 0 && b.Length != 0 && a.Offset < b.Offset + b.Length &&
          b.Offset < a.Offset + a.Length) {
        problems.push_back("partitions " + std::to_string(a.Number) + " (" + SectorsText(a) +
                           ") and " + std::to_string(b.Number) + " (" + SectorsText(b) +
                           ") overlap");
      }
    }
  }
  return problems;
}

}  // namespace kelvara::platform
