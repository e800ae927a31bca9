#pragma once
// The attribute header of an MFT record: the few fields the scan and the file
// decoder read, and the type codes the record walk notes. Only the lowest byte
// of an attribute's 32-bit type is compared (0x100 and above read as their low
// byte), and only the low 16 bits of its 32-bit length are used.

#include <cstdint>
#include <span>

#include "engine/image_bytes.h"

namespace kelvara::engine {

// Offsets from the first byte of an attribute.
namespace attribute_field {
constexpr ImagePos kType = 0;            // 32-bit type; the walk reads byte 0 only
constexpr ImagePos kLength = 4;          // 32-bit length; the walk reads the low 16 bits
constexpr ImagePos kNonResident = 8;     // 0: the value is inside the record
constexpr ImagePos kNameLength = 9;      // the attribute's name length; 0: unnamed
constexpr ImagePos kValueLength = 16;    // resident: 32-bit value length
constexpr ImagePos kValueOffset = 20;    // resident: 16-bit offset of the value
constexpr ImagePos kRunListOffset = 32;  // non-resident: 16-bit offset of the run list
constexpr ImagePos kRealSize = 48;       // non-resident: 64-bit real size of the data
constexpr ImagePos kResidentValue =
    24;  // where $STANDARD_INFORMATION and $FILE_NAME values are read
}  // namespace attribute_field

// Type bytes the record walk notes.
namespace attribute_type {
constexpr std::uint8_t kStandardInformation = 0x10;
constexpr std::uint8_t kAttributeList = 0x20;
constexpr std::uint8_t kFileName = 0x30;
constexpr std::uint8_t kData = 0x80;
constexpr std::uint8_t kIndexRoot = 0x90;
constexpr std::uint8_t kIndexAllocation = 0xA0;
constexpr std::uint8_t kBitmap = 0xB0;
// The whole 32-bit type of the marker that ends a record's attribute list.
constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;
}  // namespace attribute_type

// The type byte (lowest byte of the type) of the attribute at a.
[[nodiscard]] inline std::uint8_t AttributeTypeByte(std::span<const std::uint8_t> image,
                                                    ImagePos a) {
  return LoadU8(image, a + attribute_field::kType);
}

// The low 16 bits of the attribute's length.
[[nodiscard]] inline std::uint16_t AttributeLength(std::span<const std::uint8_t> image,
                                                   ImagePos a) {
  return LoadU16(image, a + attribute_field::kLength);
}

// True when the attribute at a keeps its value inside the record.
[[nodiscard]] inline bool IsResident(std::span<const std::uint8_t> image, ImagePos a) {
  return LoadU8(image, a + attribute_field::kNonResident) == 0;
}

// The size of a $DATA attribute's data: a resident value's length (its low 16
// bits, 0 to 65535) or a non-resident attribute's real size (signed 64-bit, the
// bit pattern kept, so the top bit set gives a negative size).
[[nodiscard]] std::int64_t ReadDataSize(std::span<const std::uint8_t> image, ImagePos data_at);

}  // namespace kelvara::engine
