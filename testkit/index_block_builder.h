#pragma once
// Builds the index of a folder the way NTFS stores it: index entries (a
// child's file reference and a copy of its $FILE_NAME value), gathered into an
// "INDX" index block with its node header and update sequence array, or into
// an $INDEX_ROOT value.
//
//   auto block = IndexBlockBuilder(/*vcn=*/0)
//                    .Add(IndexEntry(40, 1, 5, "Photos", kFolderEntry))
//                    .Build();

#include <cstdint>
#include <string_view>
#include <vector>

#include "demo/mft_record_builder.h"

namespace kelvara::testing {

// The $FILE_NAME flag of a child that is a folder (it has an index).
inline constexpr std::uint32_t kFolderEntry = 0x10000000;

// One index entry: the child's reference (number, sequence), its parent's
// (number, sequence), flags and a name of ASCII characters in the given name
// space (1 Win32, 2 DOS, 3 both, 0 POSIX).
inline std::vector<std::uint8_t> IndexEntry(std::uint64_t number, std::uint16_t sequence,
                                            std::uint64_t parent, std::string_view name,
                                            std::uint32_t flags = kFolderEntry,
                                            std::uint8_t name_space = 1,
                                            std::uint16_t parent_sequence = 1) {
  const std::size_t key_length = 66 + 2 * name.size();
  const std::size_t length = (16 + key_length + 7) / 8 * 8;
  std::vector<std::uint8_t> entry(length, 0);
  demo::PutLE(entry, 0, number | (std::uint64_t{sequence} << 48), 8);
  demo::PutLE(entry, 8, length, 2);
  demo::PutLE(entry, 10, key_length, 2);
  demo::PutLE(entry, 16, parent | (std::uint64_t{parent_sequence} << 48), 8);
  demo::PutLE(entry, 16 + 56, flags, 4);
  entry[16 + 64] = static_cast<std::uint8_t>(name.size());
  entry[16 + 65] = name_space;
  for (std::size_t j = 0; j < name.size(); ++j) {
    entry[16 + 66 + 2 * j] = static_cast<std::uint8_t>(name[j]);
  }
  return entry;
}

// The entries one after the other, closed by the last entry (no key).
inline std::vector<std::uint8_t> IndexEntries(const std::vector<std::vector<std::uint8_t>>& list) {
  std::vector<std::uint8_t> bytes;
  for (const auto& entry : list) {
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  std::vector<std::uint8_t> last(16, 0);
  demo::PutLE(last, 8, 16, 2);
  demo::PutLE(last, 12, 2, 2);
  bytes.insert(bytes.end(), last.begin(), last.end());
  return bytes;
}

class IndexBlockBuilder {
 public:
  explicit IndexBlockBuilder(std::uint64_t vcn, std::size_t block_bytes = 4096)
      : vcn_(vcn), block_bytes_(block_bytes) {}

  IndexBlockBuilder& Add(std::vector<std::uint8_t> entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }
  IndexBlockBuilder& UpdateSequenceNumber(std::uint16_t number) {
    usn_ = number;
    return *this;
  }

  // The block as it lies on the disk: the last two bytes of each 512-byte
  // stride moved into the update sequence array, the number in their place.
  [[nodiscard]] std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> block(block_bytes_, 0);
    const std::size_t strides = block_bytes_ / 512;
    const std::size_t array = 0x28;
    const std::size_t node = 0x18;
    const std::size_t first = (array + 2 * (strides + 1) + 7) / 8 * 8;
    const std::vector<std::uint8_t> entries = IndexEntries(entries_);
    block[0] = 'I';
    block[1] = 'N';
    block[2] = 'D';
    block[3] = 'X';
    demo::PutLE(block, 4, array, 2);
    demo::PutLE(block, 6, strides + 1, 2);
    demo::PutLE(block, 0x10, vcn_, 8);
    demo::PutLE(block, node, first - node, 4);
    demo::PutLE(block, node + 4, first - node + entries.size(), 4);
    demo::PutLE(block, node + 8, block_bytes_ - node, 4);
    std::copy(entries.begin(), entries.end(), block.begin() + static_cast<std::ptrdiff_t>(first));
    demo::PutLE(block, array, usn_, 2);
    for (std::size_t i = 1; i <= strides; ++i) {
      const std::size_t end = 512 * i - 2;
      block[array + 2 * i] = block[end];
      block[array + 2 * i + 1] = block[end + 1];
      demo::PutLE(block, end, usn_, 2);
    }
    return block;
  }

 private:
  std::uint64_t vcn_;
  std::size_t block_bytes_;
  std::uint16_t usn_ = 7;
  std::vector<std::vector<std::uint8_t>> entries_;
};

// An $INDEX_ROOT attribute body (from attribute byte 16 on, for
// MftRecordBuilder::Attribute(0x90, ...)): resident value at 24 holding the
// $FILE_NAME index header with block_bytes and the entries.
inline std::vector<std::uint8_t> IndexRootBody(const std::vector<std::vector<std::uint8_t>>& list,
                                               std::uint32_t block_bytes = 4096) {
  const std::vector<std::uint8_t> entries = IndexEntries(list);
  std::vector<std::uint8_t> value(32, 0);
  demo::PutLE(value, 0, 0x30, 4);
  demo::PutLE(value, 4, 1, 4);
  demo::PutLE(value, 8, block_bytes, 4);
  value[12] = 1;
  demo::PutLE(value, 16, 16, 4);
  demo::PutLE(value, 20, 16 + entries.size(), 4);
  demo::PutLE(value, 24, 16 + entries.size(), 4);
  value.insert(value.end(), entries.begin(), entries.end());
  std::vector<std::uint8_t> body(8, 0);  // value length, value offset, flags: bytes 16-23
  demo::PutLE(body, 0, value.size(), 4);
  demo::PutLE(body, 4, 24, 2);
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

}  // namespace kelvara::testing
