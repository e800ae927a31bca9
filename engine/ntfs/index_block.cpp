/*
 * Reads the names a folder's NTFS index holds, from the index root value or from an INDX block.
 * Both ways end in ReadNodeEntries, which walks one node and appends to the caller's vector
 * without clearing it, so several nodes can be gathered into one list. A block must first pass its
 * signature, VCN and update sequence checks and have its fixups applied. The remaining helpers
 * work out how large the blocks are and which VCN a block at a given place should carry.
 */
#include "engine/ntfs/index_block.h"

#include <algorithm>
#include <string_view>

#include "engine/base/checked_math.h"
#include "engine/ntfs/file_name.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/ntfs/record_fixups.h"

namespace kelvara::engine {
namespace {

constexpr std::string_view kIndexSignature = "INDX";
// The $FILE_NAME flag of a child that has an index of its own: a folder.
constexpr std::uint32_t kHasIndexFlag = 0x10000000;
// The attribute type an index must be built on to hold names; ReadIndexRoot refuses an index over
// another type.
constexpr std::uint32_t kFileNameType = 0x30;
// Where a cluster is larger than an index block, VCNs count 512-byte units.
constexpr std::uint64_t kSmallVcnUnit = 512;

// Reads the $FILE_NAME value of the entry at e (key_length bytes from
// e + kKey); false when it is too short for its own name.
bool ReadKey(std::span<const std::uint8_t> bytes, ImagePos e, std::uint64_t key_length,
             IndexEntryName& entry) {
  const ImagePos key = e + index_entry_field::kKey;
  const unsigned units = LoadU8(bytes, key + file_name_value::kNameLength);
  // A name of 5 units needs a key of at least 66 + 10 = 76 bytes. A longer key is accepted, a
  // shorter one would cut the name.
  if (key_length < file_name_value::kName + 2 * std::uint64_t{units} ||
      !InBounds(bytes, key, key_length)) {
    return false;
  }
  entry.Reference = LoadU64(bytes, e + index_entry_field::kFileReference);
  entry.ParentReference = LoadU64(bytes, key + file_name_value::kParent);
  entry.FileAttributes = LoadU32(bytes, key + file_name_value::kFlags);
  entry.NameSpace = LoadU8(bytes, key + file_name_value::kNameSpace);
  // The key is a $FILE_NAME value, read as the record walks read theirs; its
  // end bounds the name.
  NameOf(bytes.subspan(static_cast<std::size_t>(key), static_cast<std::size_t>(key_length)),
         entry.Name);
  return true;
}

}  // namespace

// A file reference packs two numbers: the record number in the low 48 bits and the sequence number
// in the high 16. 0x0005000000000027 is record 39 with sequence 5.
std::int64_t IndexEntryName::Number() const {
  return static_cast<std::int64_t>(Reference & kRecordNumberMask);
}
std::uint16_t IndexEntryName::Sequence() const {
  return static_cast<std::uint16_t>(Reference >> kSequenceShift);
}
std::int64_t IndexEntryName::ParentNumber() const {
  return static_cast<std::int64_t>(ParentReference & kRecordNumberMask);
}
std::uint16_t IndexEntryName::ParentSequence() const {
  return static_cast<std::uint16_t>(ParentReference >> kSequenceShift);
}
bool IndexEntryName::IsFolder() const {
  return (FileAttributes & kHasIndexFlag) != 0;
}

bool ReadNodeEntries(std::span<const std::uint8_t> bytes, ImagePos node_at,
                     std::vector<IndexEntryName>& entries) {
  if (!InBounds(bytes, node_at, index_node_field::kSize)) {
    return false;
  }
  const std::uint64_t first = LoadU32(bytes, node_at + index_node_field::kEntriesOffset);
  const std::uint64_t length = LoadU32(bytes, node_at + index_node_field::kIndexLength);
  // Both offsets count from the node header, not from the start of bytes. This is the last test
  // that can fail the node, so a false result leaves entries untouched.
  if (first < index_node_field::kSize || first > length || !InBounds(bytes, node_at, length)) {
    return false;
  }
  const ImagePos end = node_at + length;
  ImagePos e = node_at + first;
  // Room for a whole entry header is required before its fields are read; it also keeps end - e
  // below from wrapping.
  while (e + index_entry_field::kHeaderSize <= end) {
    const std::uint16_t flags = LoadU16(bytes, e + index_entry_field::kFlags);
    if ((flags & index_entry_field::kLastEntry) != 0) {
      break;
    }
    const std::uint64_t entry_length = LoadU16(bytes, e + index_entry_field::kLength);
    const std::uint64_t key_length = LoadU16(bytes, e + index_entry_field::kKeyLength);
    // The minimum length guarantees that the walk moves forward: an entry length of 0 would
    // otherwise repeat the same entry forever.
    if (entry_length < index_entry_field::kHeaderSize ||
        entry_length % index_entry_field::kAlignment != 0 || entry_length > end - e) {
      break;  // what follows cannot be found without trusting this length
    }
    IndexEntryName entry;
    // A bad key costs only its own entry, since the entry length has already been checked and
    // still leads to the next one.
    if (index_entry_field::kHeaderSize + key_length <= entry_length &&
        ReadKey(bytes, e, key_length, entry)) {
      entries.push_back(std::move(entry));
    }
    e += entry_length;
  }
  // A walk stopped early by a damaged length also counts as success, and the entries read before
  // it are kept.
  return true;
}

bool ReadIndexRoot(std::span<const std::uint8_t> value, std::vector<IndexEntryName>& entries) {
  if (!InBounds(value, 0, index_root_field::kNode + index_node_field::kSize) ||
      LoadU32(value, index_root_field::kIndexedType) != kFileNameType) {
    return false;
  }
  return ReadNodeEntries(value, index_root_field::kNode, entries);
}

bool IsIndexBlockSize(std::int64_t bytes) {
  return IsPowerOfTwo(bytes) && bytes >= kSmallestIndexBlock && bytes <= kLargestIndexBlock;
}

std::int64_t IndexRootBlockBytes(std::span<const std::uint8_t> value) {
  const std::int64_t bytes = LoadU32(value, index_root_field::kBlockBytes);
  // 0 tells the caller that the root states no usable block size.
  return IsIndexBlockSize(bytes) ? bytes : 0;
}

std::uint64_t IndexBlockVcnAt(std::uint64_t index_byte, std::int64_t cluster_bytes,
                              std::int64_t block_bytes) {
  if (cluster_bytes <= 0) {
    return 0;
  }
  // With 4096-byte blocks, index byte 8192 is VCN 2 on 4096-byte clusters, but VCN 16 on 8192-byte
  // clusters, where 512-byte units are counted.
  return cluster_bytes <= block_bytes ? index_byte / static_cast<std::uint64_t>(cluster_bytes)
                                      : index_byte / kSmallVcnUnit;
}

std::int64_t IndexBlockVcn(std::int64_t vcn, std::int64_t cluster_bytes, std::int64_t block_bytes) {
  if (cluster_bytes <= block_bytes) {
    return vcn;
  }
  // Turns a cluster position within the index into 512-byte units: cluster 3 of 8192 bytes gives 3
  // x 16 = 48, the number IndexBlockVcnAt gives for byte 24576.
  return vcn * (cluster_bytes / static_cast<std::int64_t>(kSmallVcnUnit));
}

bool HasIndexSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kIndexSignature.size() &&
         std::equal(kIndexSignature.begin(), kIndexSignature.end(), bytes.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::int64_t IndexBlockBytesAt(std::span<const std::uint8_t> bytes) {
  if (!HasIndexSignature(bytes) ||
      !InBounds(bytes, 0, index_block_field::kNode + index_node_field::kSize)) {
    return 0;
  }
  // The allocated length counts from the node header, so the bytes before the node are added to
  // get the whole block. The sum is formed in 64 bits because a damaged length near 2^32 would
  // wrap in 32.
  const std::int64_t block =
      std::int64_t{LoadU32(bytes, index_block_field::kNode + index_node_field::kAllocatedLength)} +
      static_cast<std::int64_t>(index_block_field::kNode);
  const std::int64_t count = LoadU16(bytes, index_block_field::kUpdateSequenceCount);
  // Two separate fields must agree on the size: a block of 4096 bytes has 8 strides and so needs
  // an update sequence count of 9.
  if (!IsIndexBlockSize(block) || count != block / static_cast<std::int64_t>(kFixupStride) + 1) {
    return 0;
  }
  return block;
}

IndexBlockCheck ReadIndexBlock(std::span<std::uint8_t> block, std::uint64_t vcn,
                               std::vector<IndexEntryName>& entries) {
  if (!HasIndexSignature(block)) {
    return IndexBlockCheck::NoSignature;
  }
  // An intact block that belongs to another place in the index is turned away here.
  if (LoadU64(block, index_block_field::kVcn) != vcn) {
    return IndexBlockCheck::WrongVcn;
  }
  // One update sequence number, then one entry per 512 bytes of the block,
  // all inside the first stride before its last two bytes; each stride must
  // end in the number (a block torn or partly overwritten does not).
  const std::uint64_t array = LoadU16(block, index_block_field::kUpdateSequenceOffset);
  const std::uint64_t count = LoadU16(block, index_block_field::kUpdateSequenceCount);
  const std::uint64_t strides = block.size() / kFixupStride;
  if (block.size() % kFixupStride != 0 || count != strides + 1 ||
      array + 2 * count > kFixupStride - 2) {
    return IndexBlockCheck::BadUpdateSequence;
  }
  const std::uint16_t number = LoadU16(block, array);
  for (std::uint64_t i = 1; i <= strides; ++i) {
    // All strides are compared before any byte is changed, so a block refused up to this point is
    // left as it was read.
    if (LoadU16(block, kFixupStride * i - 2) != number) {
      return IndexBlockCheck::BadUpdateSequence;
    }
  }
  // Entries may lie across stride ends, where the update sequence number stands in for the real
  // bytes, so these must be restored before the walk. The caller's buffer is changed, even when
  // the result is BadNode.
  ApplyFixups(block, 0, block.size());
  if (!ReadNodeEntries(block, index_block_field::kNode, entries)) {
    return IndexBlockCheck::BadNode;
  }
  return IndexBlockCheck::Good;
}

}  // namespace kelvara::engine
