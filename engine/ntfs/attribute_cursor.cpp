/*
 * Turns a record's raw bytes into bounds-checked attribute views, one per Next call, and decodes a
 * view's header fields on demand. Next checks a header in widening steps, from type to stated
 * length, full header, value and name, and moves on only after all of them pass. The views own
 * nothing: their spans point into the record, whose bytes must outlive them. The field getters
 * make no size check of their own; they rely on Next having refused headers too short for their
 * form.
 */
#include "engine/ntfs/attribute_cursor.h"

#include <algorithm>

#include "engine/ntfs/mft_record_header.h"

namespace kelvara::engine {

// The form is tested first because offset 16 holds the value length in a resident attribute. The 0
// returned there also lets resident data pass as starting at VCN 0.
std::uint64_t RecordAttribute::StartVcn() const {
  return NonResident ? LoadU64(Bytes, attribute_field::kStartVcn) : 0;
}

std::uint64_t RecordAttribute::LastVcn() const {
  return NonResident ? LoadU64(Bytes, attribute_field::kLastVcn) : 0;
}

std::int64_t RecordAttribute::RealSize() const {
  return NonResident ? LoadI64(Bytes, attribute_field::kRealSize) : 0;
}

std::int64_t RecordAttribute::InitializedSize() const {
  return NonResident ? LoadI64(Bytes, attribute_field::kInitializedSize) : 0;
}

std::int64_t RecordAttribute::AllocatedSize() const {
  return NonResident ? LoadI64(Bytes, attribute_field::kAllocatedSize) : 0;
}

unsigned RecordAttribute::CompressionUnitShift() const {
  return NonResident ? LoadU8(Bytes, attribute_field::kCompressionUnit) : 0;
}

// The flags lie in the common header, so both forms can be read alike. A sparse attribute without
// the compressed bit gives false.
bool RecordAttribute::Compressed() const {
  return (LoadU16(Bytes, attribute_field::kFlags) & attribute_header::kFlagCompressed) != 0;
}

std::span<const std::uint8_t> RecordAttribute::Value() const {
  if (NonResident) {
    return {};
  }
  const std::uint64_t offset = LoadU16(Bytes, attribute_field::kValueOffset);
  const std::uint64_t length = LoadU32(Bytes, attribute_field::kValueLength);
  if (!InBounds(Bytes, offset, length)) {
    return {};  // not from the cursor: it yields no such attribute
  }
  return Bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::int64_t RecordAttribute::DataSize() const {
  return NonResident ? RealSize() : static_cast<std::int64_t>(Value().size());
}

// The four-iterator form compares lengths too, so a mere prefix does not match. Bytes are compared
// as they are, which makes case count.
bool RecordAttribute::NameIs(std::span<const std::uint8_t> name) const {
  return std::equal(Name.begin(), Name.end(), name.begin(), name.end());
}

AttributeCursor::AttributeCursor(std::span<const std::uint8_t> record, CursorOptions options)
    : record_(record), options_(options), next_(LoadU16(record, record_header::kFirstAttribute)) {}

// Setting both flags makes the failure final: later Next calls return false at once.
bool AttributeCursor::Fail() {
  done_ = damaged_ = true;
  return false;
}

bool AttributeCursor::Next(RecordAttribute& attribute) {
  if (done_) {
    return false;
  }
  const ImagePos a = next_;
  // Only the four type bytes are required so far, since an end marker may close the record: at
  // 1020 of 1024 bytes it fits, a 16-byte header would not.
  if (!InBounds(record_, a, sizeof(std::uint32_t))) {
    return Fail();
  }
  const std::uint32_t type = LoadU32(record_, a + attribute_field::kType);
  if (type == attribute_type::kEndMarker) {
    done_ = true;
    return false;
  }
  if (!InBounds(record_, a, attribute_header::kCommonHeader)) {
    return Fail();
  }
  // Both a and length are at most the record's size here: their sum cannot
  // overflow, and InBounds tests it without forming it.
  const std::uint64_t length = LoadU32(record_, a + attribute_field::kLength);
  // The lower bound also keeps the walk moving: a length of 0 would yield the same attribute
  // forever.
  if (length < attribute_header::kCommonHeader || !InBounds(record_, a, length)) {
    return Fail();
  }
  const std::span<const std::uint8_t> bytes =
      record_.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(length));
  const bool non_resident = LoadU8(bytes, attribute_field::kNonResident) != 0;
  if (length <
      (non_resident ? attribute_header::kNonResidentHeader : attribute_header::kResidentHeader)) {
    return Fail();
  }
  // Offsets count from the attribute, not the record. With a length of 96 and a value offset of
  // 24, 72 value bytes fit and 73 fail.
  if (!non_resident && !InBounds(bytes, LoadU16(bytes, attribute_field::kValueOffset),
                                 LoadU32(bytes, attribute_field::kValueLength))) {
    return Fail();  // the value reaches past its attribute
  }
  const std::uint64_t name_bytes = 2 * std::uint64_t{LoadU8(bytes, attribute_field::kNameLength)};
  const std::uint64_t name_at = LoadU16(bytes, attribute_field::kNameOffset);
  if (!InBounds(bytes, name_at, name_bytes)) {
    return Fail();
  }
  // Nothing is written to the caller's attribute before this point, so a failed call leaves it as
  // it was.
  attribute.Bytes = bytes;
  attribute.At = a;
  attribute.Type = type;
  attribute.NonResident = non_resident;
  attribute.Name = name_bytes == 0 ? std::span<const std::uint8_t>()
                                   : bytes.subspan(static_cast<std::size_t>(name_at),
                                                   static_cast<std::size_t>(name_bytes));
  next_ = a + length;
  // The attribute above the limit is still yielded; only the next call ends the walk. With
  // kLastNeeded (0xA0), a 0xB0 bitmap is returned and nothing behind it is examined.
  if (type > options_.LastType) {
    done_ = true;
  }
  return true;
}

}  // namespace kelvara::engine
