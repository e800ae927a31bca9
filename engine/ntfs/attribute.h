#pragma once
// The attribute header of an MFT record: its layout (a 16-byte common part,
// then 8 more bytes for a resident attribute or 48 more for a non-resident
// one) and the type codes the readers look for. Attributes are read through
// the one cursor (engine/ntfs/attribute_cursor.h), which checks every header
// against these sizes before any field is used.

#include <cstdint>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

// Offsets from the first byte of an attribute.
namespace attribute_field {
// The common header.
constexpr ImagePos kType = 0;         // 32-bit type
constexpr ImagePos kLength = 4;       // 32-bit length of the whole attribute
constexpr ImagePos kNonResident = 8;  // 0: the value is inside the record
constexpr ImagePos kNameLength = 9;   // the attribute's name length in UTF-16 units; 0: unnamed
constexpr ImagePos kNameOffset = 10;  // 16-bit offset of the name
constexpr ImagePos kFlags = 12;       // 16-bit: compressed, encrypted, sparse
// A resident attribute.
constexpr ImagePos kValueLength = 16;  // 32-bit value length
constexpr ImagePos kValueOffset = 20;  // 16-bit offset of the value
// A non-resident attribute.
constexpr ImagePos kStartVcn = 16;         // 64-bit first cluster of the file it maps
constexpr ImagePos kLastVcn = 24;          // 64-bit last cluster it maps
constexpr ImagePos kRunListOffset = 32;    // 16-bit offset of the run list
constexpr ImagePos kCompressionUnit = 34;  // log2 of clusters per compression unit
constexpr ImagePos kAllocatedSize = 40;    // 64-bit, first piece only
constexpr ImagePos kRealSize = 48;         // 64-bit real size of the data, first piece only
constexpr ImagePos kInitializedSize = 56;  // 64-bit bytes written, first piece only
}  // namespace attribute_field

// Header sizes: every field of a header lies inside it.
namespace attribute_header {
constexpr std::uint64_t kCommonHeader = 16;  // type, length, resident flag, name, flags, id
constexpr std::uint64_t kResidentHeader = 24;
constexpr std::uint64_t kNonResidentHeader = 64;
constexpr std::uint16_t kFlagCompressed = 0x0001;
constexpr std::uint16_t kFlagSparse = 0x8000;

static_assert(attribute_field::kFlags + 2 + 2 == kCommonHeader, "flags, then the 16-bit id");
static_assert(attribute_field::kValueOffset + 2 + 2 == kResidentHeader,
              "value offset, indexed flag, padding");
static_assert(attribute_field::kInitializedSize + 8 == kNonResidentHeader,
              "the initialized size ends the non-resident header");
static_assert(attribute_field::kRealSize + 8 == attribute_field::kInitializedSize &&
                  attribute_field::kAllocatedSize + 8 == attribute_field::kRealSize,
              "the three 64-bit sizes follow one another");
static_assert(attribute_field::kStartVcn + 8 == attribute_field::kLastVcn &&
                  attribute_field::kLastVcn + 8 == attribute_field::kRunListOffset,
              "the two 64-bit VCNs, then the run list offset");
}  // namespace attribute_header

// Attribute types.
namespace attribute_type {
constexpr std::uint32_t kStandardInformation = 0x10;
constexpr std::uint32_t kAttributeList = 0x20;
constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kIndexRoot = 0x90;
constexpr std::uint32_t kIndexAllocation = 0xA0;
constexpr std::uint32_t kBitmap = 0xB0;
// Attributes are stored in type order and those a folder or a file needs all
// come no later than this one: a walk may end after the first type above it.
constexpr std::uint32_t kLastNeeded = kIndexAllocation;
// The whole 32-bit type of the marker that ends a record's attribute list.
constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;
}  // namespace attribute_type

}  // namespace kelvara::engine
