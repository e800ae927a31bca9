/*
 * Decodes an attribute list's value into entries, stepping by each entry's own length. A malformed
 * entry ends the walk silently: the caller gets the entries before it and no sign of the cut.
 * Names stay views into the value, which must outlive them.
 */
#include "engine/ntfs/attribute_list.h"

#include "engine/base/image_bytes.h"
#include "engine/ntfs/record_attributes.h"

namespace kelvara::engine {

std::vector<AttributeListEntry> ParseAttributeList(std::span<const std::uint8_t> value) {
  namespace field = attribute_list_entry;
  std::vector<AttributeListEntry> entries;
  std::uint64_t at = 0;
  while (InBounds(value, at, field::kFixedBytes)) {
    const std::uint64_t length = LoadU16(value, at + field::kLength);
    // The minimum of 26 bytes also guarantees progress; a zero length would loop forever.
    if (length < field::kFixedBytes || !InBounds(value, at, length)) {
      break;
    }
    const std::span<const std::uint8_t> entry =
        value.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    const std::uint64_t name_bytes = 2 * std::uint64_t{LoadU8(entry, field::kNameLength)};
    const std::uint64_t name_at = LoadU8(entry, field::kNameOffset);
    if (!InBounds(entry, name_at, name_bytes)) {
      break;
    }
    // For example, 0x0005000000000023 splits into record 0x23 and sequence 5.
    const std::uint64_t reference = LoadU64(entry, field::kReference);
    entries.push_back(AttributeListEntry{
        LoadU32(entry, field::kType),
        entry.subspan(static_cast<std::size_t>(name_at), static_cast<std::size_t>(name_bytes)),
        LoadU64(entry, field::kStartVcn), reference & kRecordNumberMask,
        static_cast<std::uint16_t>(reference >> kSequenceShift)});
    at += length;
  }
  return entries;
}

}  // namespace kelvara::engine
