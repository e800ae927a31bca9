#pragma once
// A folder's index of file names ($I30): the node header and the entries it
// holds, both in the $INDEX_ROOT value of the folder's record and in the index
// blocks ("INDX") its $INDEX_ALLOCATION runs point at in the data area. Each
// entry carries the file reference of one child and a copy of the child's
// $FILE_NAME value, so a folder whose own record is gone can still be named
// from its parent's index. Every field is read bounded by the bytes given.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

// Offsets from the first byte of an index block.
namespace index_block_field {
constexpr ImagePos kSignature = 0;             // "INDX"
constexpr ImagePos kUpdateSequenceOffset = 4;  // 16-bit, as in an MFT record
constexpr ImagePos kUpdateSequenceCount = 6;   // 16-bit, 1 + block size / 512
constexpr ImagePos kLogSequenceNumber = 8;     // 64-bit
constexpr ImagePos kVcn = 0x10;                // 64-bit: the block's own place in the index
constexpr ImagePos kNode = 0x18;               // the node header
static_assert(kSignature + 4 == kUpdateSequenceOffset &&
                  kUpdateSequenceOffset + 2 == kUpdateSequenceCount &&
                  kUpdateSequenceCount + 2 == kLogSequenceNumber,
              "signature, then the update sequence array's offset and count");
static_assert(kLogSequenceNumber + 8 == kVcn && kVcn + 8 == kNode,
              "log sequence number, then the block's VCN, then the node header");
}  // namespace index_block_field

// Offsets from the first byte of a node header; the entries offset and the
// index length count from that same byte.
namespace index_node_field {
constexpr ImagePos kEntriesOffset = 0;    // 32-bit
constexpr ImagePos kIndexLength = 4;      // 32-bit: the bytes in use, entries included
constexpr ImagePos kAllocatedLength = 8;  // 32-bit
constexpr ImagePos kFlags = 12;           // 8-bit: 1 when the node has sub-nodes, then 3 bytes
constexpr std::uint64_t kSize = 16;
static_assert(kEntriesOffset + 4 == kIndexLength && kIndexLength + 4 == kAllocatedLength &&
                  kAllocatedLength + 4 == kFlags && kFlags + 4 == kSize,
              "three 32-bit fields and the flags");
}  // namespace index_node_field

// Offsets from the first byte of an index entry.
namespace index_entry_field {
constexpr ImagePos kFileReference = 0;  // 64-bit: record number (48 bits), sequence (16 bits)
constexpr ImagePos kLength = 8;         // 16-bit, a multiple of 8
constexpr ImagePos kKeyLength = 10;     // 16-bit: the $FILE_NAME value's length
constexpr ImagePos kFlags = 12;         // 16-bit, then 2 bytes of padding
constexpr ImagePos kKey = 16;           // the child's $FILE_NAME value
constexpr std::uint64_t kHeaderSize = kKey;
constexpr std::uint16_t kHasSubNode = 0x01;  // the entry ends with a sub-node's VCN
constexpr std::uint16_t kLastEntry = 0x02;   // ends the node; it holds no key
constexpr std::uint64_t kAlignment = 8;
static_assert(kFileReference + 8 == kLength && kLength + 2 == kKeyLength &&
                  kKeyLength + 2 == kFlags && kFlags + 4 == kKey,
              "file reference, lengths and flags before the key");
}  // namespace index_entry_field

// Offsets from the first byte of an $INDEX_ROOT value.
namespace index_root_field {
constexpr ImagePos kIndexedType = 0;        // 32-bit: 0x30, $FILE_NAME, for a folder's index
constexpr ImagePos kCollationRule = 4;      // 32-bit
constexpr ImagePos kBlockBytes = 8;         // 32-bit: the folder's index block size
constexpr ImagePos kClustersPerBlock = 12;  // 8-bit, then 3 bytes of padding
constexpr ImagePos kNode = 16;              // the node header
static_assert(kIndexedType + 4 == kCollationRule && kCollationRule + 4 == kBlockBytes &&
                  kBlockBytes + 4 == kClustersPerBlock && kClustersPerBlock + 4 == kNode,
              "indexed type, collation, block size and clusters per block");
}  // namespace index_root_field

// Index blocks are a power of two from 512 bytes on; NTFS writes 4 KiB ones.
inline constexpr std::int64_t kSmallestIndexBlock = 512;
inline constexpr std::int64_t kLargestIndexBlock = std::int64_t{64} << 10;
inline constexpr std::int64_t kUsualIndexBlock = 4096;

// A size an index block can have: a power of two from kSmallestIndexBlock to
// kLargestIndexBlock.
[[nodiscard]] bool IsIndexBlockSize(std::int64_t bytes);

// One entry of a folder's index: the child's file reference and what its
// $FILE_NAME copy says.
struct IndexEntryName {
  std::uint64_t Reference = 0;        // record number (low 48 bits) and sequence number
  std::uint64_t ParentReference = 0;  // the same for the folder holding the child
  std::uint32_t FileAttributes = 0;   // the $FILE_NAME copy's flags
  std::uint8_t NameSpace = 0;         // 0 POSIX, 1 Win32, 2 DOS (8.3), 3 both
  std::string Name;                   // UTF-8, as read (not yet accepted)

  [[nodiscard]] std::int64_t Number() const;
  [[nodiscard]] std::uint16_t Sequence() const;
  [[nodiscard]] std::int64_t ParentNumber() const;
  [[nodiscard]] std::uint16_t ParentSequence() const;
  // The child is a folder: its $FILE_NAME copy says it has an index.
  [[nodiscard]] bool IsFolder() const;
};

// Appends the entries of the node whose header starts at node_at of bytes.
// The walk stays inside the node's index length and inside bytes: it ends at
// the last entry, and at the first entry whose length is not a multiple of 8,
// is shorter than its header or reaches past the node. An entry whose key is
// too short for a $FILE_NAME value and its name is passed over. False when
// the node header itself does not lie inside bytes (no entry appended).
bool ReadNodeEntries(std::span<const std::uint8_t> bytes, ImagePos node_at,
                     std::vector<IndexEntryName>& entries);

// The entries of a folder's $INDEX_ROOT value, appended to entries; false
// when the value indexes anything but file names or its node is damaged.
bool ReadIndexRoot(std::span<const std::uint8_t> value, std::vector<IndexEntryName>& entries);

// The index block size an $INDEX_ROOT value states, or 0 when it states none
// that can be (IsIndexBlockSize).
[[nodiscard]] std::int64_t IndexRootBlockBytes(std::span<const std::uint8_t> value);

// The VCN an index block carries when it lies at byte index_byte of its
// folder's index: counted in clusters, or in 512-byte units where a cluster is
// larger than a block.
[[nodiscard]] std::uint64_t IndexBlockVcnAt(std::uint64_t index_byte, std::int64_t cluster_bytes,
                                            std::int64_t block_bytes);

// The VCN an index block carries in its header when it begins vcn clusters
// of cluster_bytes into its folder's index: the same rule as IndexBlockVcnAt,
// from a run's VCN (a run list counts clusters).
[[nodiscard]] std::int64_t IndexBlockVcn(std::int64_t vcn, std::int64_t cluster_bytes,
                                         std::int64_t block_bytes);

// True when bytes begin with an index block's signature "INDX".
[[nodiscard]] bool HasIndexSignature(std::span<const std::uint8_t> bytes);

// The size of the index block whose header starts bytes: its node's
// allocated length plus the header before the node, when that is a size an
// index block can have (IsIndexBlockSize) and the update sequence count
// agrees with it (one number and one entry per 512 bytes); 0 when bytes do
// not begin such a header. For a block found with no index pointing at it.
[[nodiscard]] std::int64_t IndexBlockBytesAt(std::span<const std::uint8_t> bytes);

enum class IndexBlockCheck {
  Good,
  NoSignature,        // no "INDX": overwritten, or never an index block
  WrongVcn,           // an index block, but not the one this place of the index holds
  BadUpdateSequence,  // the fix-up array does not fit or a sector's last bytes disagree with it
  BadNode,            // the node header does not lie inside the block
};

// Tests the index block (its whole size, as read from the volume) and, when
// it is the one expected at vcn, applies the fix-up in place (each 512-byte
// stride's last two bytes must hold the update sequence number first) and
// appends its entries.
IndexBlockCheck ReadIndexBlock(std::span<std::uint8_t> block, std::uint64_t vcn,
                               std::vector<IndexEntryName>& entries);

}  // namespace kelvara::engine
