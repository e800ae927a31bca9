#pragma once
// The $ATTRIBUTE_LIST of a file whose attributes do not fit in one record:
// one entry per attribute (or per piece of a non-resident attribute), naming
// the record that holds it. Entries are read from the list's value, each
// checked against the value's bounds.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvara::engine {

// Offsets inside one entry of the list.
namespace attribute_list_entry {
constexpr std::uint64_t kType = 0;         // 32-bit attribute type
constexpr std::uint64_t kLength = 4;       // 16-bit length of this entry
constexpr std::uint64_t kNameLength = 6;   // 8-bit name length in UTF-16 units
constexpr std::uint64_t kNameOffset = 7;   // 8-bit offset of the name in the entry
constexpr std::uint64_t kStartVcn = 8;     // 64-bit first cluster of the piece (0 if resident)
constexpr std::uint64_t kReference = 16;   // 64-bit reference of the record holding it
constexpr std::uint64_t kFixedBytes = 26;  // the fields above and the 16-bit attribute id
}  // namespace attribute_list_entry

struct AttributeListEntry {
  std::uint32_t Type = 0;
  std::span<const std::uint8_t> Name;  // UTF-16LE units, inside the list's bytes
  std::uint64_t StartVcn = 0;
  std::uint64_t RecordNumber = 0;  // low 48 bits of the reference
  std::uint16_t Sequence = 0;      // high 16 bits of the reference
};

// The entries of a list value in stored order. The walk ends at the value's
// end, at an entry shorter than its fixed fields or reaching past the value,
// and at an entry whose name lies outside it.
[[nodiscard]] std::vector<AttributeListEntry> ParseAttributeList(
    std::span<const std::uint8_t> value);

}  // namespace kelvara::engine
