/*
 * Steps through the attributes of one MFT record and reads their fields. AttributeWalk checks each
 * attribute's bounds before handing it out as a view, and the accessors of RecordAttribute then
 * read from that view. Nothing is copied, so the record's bytes must outlive the attributes taken
 * from it.
 */
#include "engine/record_attributes.h"

#include <algorithm>
#include <vector>

#include "engine/attribute.h"
#include "engine/mft_record.h"
#include "platform/text.h"

namespace kelvara::engine {

std::uint64_t RecordAttribute::StartVcn() const {
  return NonResident ? LoadU64(Bytes, attribute_header::kStartVcn) : 0;
}

std::uint64_t RecordAttribute::LastVcn() const {
  return NonResident ? LoadU64(Bytes, attribute_header::kLastVcn) : 0;
}

std::int64_t RecordAttribute::RealSize() const {
  return NonResident ? LoadI64(Bytes, attribute_field::kRealSize) : 0;
}

std::int64_t RecordAttribute::InitializedSize() const {
  return NonResident ? LoadI64(Bytes, attribute_header::kInitializedSize) : 0;
}

std::int64_t RecordAttribute::AllocatedSize() const {
  return NonResident ? LoadI64(Bytes, attribute_header::kAllocatedSize) : 0;
}

unsigned RecordAttribute::CompressionUnitShift() const {
  return NonResident ? LoadU8(Bytes, attribute_header::kCompressionUnit) : 0;
}

// The flags lie in the common header, so unlike the accessors above this one answers for resident
// attributes too.
bool RecordAttribute::Compressed() const {
  return (LoadU16(Bytes, attribute_header::kFlags) & attribute_header::kFlagCompressed) != 0;
}

std::span<const std::uint8_t> RecordAttribute::Value() const {
  if (NonResident) {
    return {};
  }
  const std::uint64_t offset = LoadU16(Bytes, attribute_field::kValueOffset);
  const std::uint64_t length = LoadU32(Bytes, attribute_field::kValueLength);
  if (offset > Bytes.size()) {
    return {};
  }
  // A stored length past the attribute's end is cut: in a 96-byte attribute, offset 24 and length
  // 200 give 72 bytes.
  return Bytes.subspan(
      static_cast<std::size_t>(offset),
      static_cast<std::size_t>(std::min<std::uint64_t>(length, Bytes.size() - offset)));
}

// Compares bytes, so case counts; an empty name matches an unnamed attribute.
bool RecordAttribute::NameIs(std::span<const std::uint8_t> name) const {
  return std::equal(Name.begin(), Name.end(), name.begin(), name.end());
}

AttributeWalk::AttributeWalk(std::span<const std::uint8_t> record)
    : record_(record), next_(LoadU16(record, record_field::kFirstAttribute)) {}

bool AttributeWalk::Next(RecordAttribute& attribute) {
  if (done_) {
    return false;
  }
  const ImagePos a = next_;
  // The end marker is a lone type with no length after it, so only four bytes are required here.
  // Running out of record before a marker is what counts as damage.
  if (!InBounds(record_, a, sizeof(std::uint32_t)) ||
      LoadU32(record_, a + attribute_field::kType) == attribute_type::kEndMarker) {
    done_ = true;
    damaged_ = !InBounds(record_, a, sizeof(std::uint32_t));
    return false;
  }
  const std::uint64_t length = LoadU32(record_, a + attribute_field::kLength);
  // The minimum length also makes each step move forward, so a zero length cannot hold the walk in
  // place.
  if (length < attribute_header::kCommonHeader || !InBounds(record_, a, length)) {
    done_ = damaged_ = true;
    return false;
  }
  attribute.Bytes = record_.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(length));
  attribute.At = a;
  attribute.Type = LoadU32(attribute.Bytes, attribute_field::kType);
  attribute.NonResident = LoadU8(attribute.Bytes, attribute_field::kNonResident) != 0;
  const std::uint64_t name_bytes =
      2 * std::uint64_t{LoadU8(attribute.Bytes, attribute_field::kNameLength)};
  const std::uint64_t name_at = LoadU16(attribute.Bytes, attribute_header::kNameOffset);
  // The accessors' non-resident fields end at byte 64 (InitializedSize is 8 bytes at 56), which
  // this minimum covers. On failure the attribute is already partly filled, so callers may use it
  // only after true.
  if (!InBounds(attribute.Bytes, name_at, name_bytes) ||
      (attribute.NonResident && length < attribute_header::kNonResidentHeader)) {
    done_ = damaged_ = true;
    return false;
  }
  attribute.Name = name_bytes == 0 ? std::span<const std::uint8_t>()
                                   : attribute.Bytes.subspan(static_cast<std::size_t>(name_at),
                                                             static_cast<std::size_t>(name_bytes));
  next_ = a + length;
  return true;
}

std::string AttributeNameText(std::span<const std::uint8_t> name) {
  std::vector<std::uint16_t> units;
  // Units are little-endian: bytes 0x24 0x00 give 0x0024. An odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
    units.push_back(static_cast<std::uint16_t>(name[i] | (name[i + 1] << 8)));
  }
  std::string text;
  platform::AppendUtf16(text, units.data(), units.size());
  return text;
}

}  // namespace kelvara::engine
