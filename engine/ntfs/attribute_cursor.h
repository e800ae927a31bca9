#pragma once
// The one reader of a record's attributes. The scan (telling folders from
// files, names and sizes), the file decoder, the names of a file and the
// attribute list all walk a record through this cursor, so a damaged record
// gives every one of them the same attributes and the same sizes.
//
// Every attribute the cursor yields lies wholly inside the record and its
// header is whole: its 32-bit length covers at least its header (24 bytes
// resident, 64 non-resident), its name lies inside it, and a resident value
// (offset and 32-bit length) lies inside it. The first attribute that fails
// any of these ends the walk as Damaged; what follows it cannot be found
// without trusting its length. Positions and lengths are 64-bit sums of
// 16- and 32-bit fields, bounded by the record before any is used: nothing
// can overflow.

#include <cstdint>
#include <span>

#include "engine/base/image_bytes.h"
#include "engine/ntfs/attribute.h"

namespace kelvara::engine {

// One attribute of a record; Bytes is the whole attribute.
struct RecordAttribute {
  std::span<const std::uint8_t> Bytes;
  ImagePos At = 0;  // offset of the attribute inside its record
  std::uint32_t Type = 0;
  bool NonResident = false;
  std::span<const std::uint8_t> Name;  // UTF-16LE units; empty when unnamed

  // Non-resident fields (0 for a resident attribute).
  [[nodiscard]] std::uint64_t StartVcn() const;
  [[nodiscard]] std::uint64_t LastVcn() const;
  [[nodiscard]] std::int64_t RealSize() const;
  [[nodiscard]] std::int64_t InitializedSize() const;
  [[nodiscard]] std::int64_t AllocatedSize() const;
  [[nodiscard]] unsigned CompressionUnitShift() const;
  [[nodiscard]] bool Compressed() const;
  // A resident attribute's value (its whole 32-bit length: the cursor made
  // sure it lies inside the attribute); empty for a non-resident one.
  [[nodiscard]] std::span<const std::uint8_t> Value() const;
  // The size of the data the attribute holds: a resident value's length, or
  // a non-resident attribute's real size (signed 64-bit, the bit pattern
  // kept, so the top bit set gives a negative size).
  [[nodiscard]] std::int64_t DataSize() const;
  // True when the name equals the given UTF-16LE bytes.
  [[nodiscard]] bool NameIs(std::span<const std::uint8_t> name) const;
};

// The file's own data: an unnamed $DATA attribute (a named one is another
// stream of the file), given by its type and name.
[[nodiscard]] inline bool IsUnnamedData(std::uint32_t type, std::span<const std::uint8_t> name) {
  return type == attribute_type::kData && name.empty();
}
[[nodiscard]] inline bool IsUnnamedData(const RecordAttribute& attribute) {
  return IsUnnamedData(attribute.Type, attribute.Name);
}
// The piece of the file's own data that maps it from its first cluster
// (VCN 0): its resident value, or its first non-resident piece (later pieces
// of a large file lie in extension records, engine/records/file_attributes.h).
[[nodiscard]] inline bool IsUnnamedDataAtVcnZero(const RecordAttribute& attribute) {
  return IsUnnamedData(attribute) && attribute.StartVcn() == 0;
}

// What a walk may be asked to do beyond the checks every walk makes.
struct CursorOptions {
  // The walk ends (not Damaged) after the first attribute whose type is above
  // this one; attribute_type::kEndMarker walks to the end marker.
  std::uint32_t LastType = attribute_type::kEndMarker;
  // The scan's leniency: a record whose walk is Damaged is still listed by
  // the attributes met before the damage (its names), though none of its data
  // is trusted. The decoder, the names of a file and the attribute list
  // never use what a Damaged walk yields beyond its names.
  bool ListDamaged = false;
};

// The options of the scan and of the decoder: both judge a record over the
// same attributes, up to the last type a folder or a file needs.
inline constexpr CursorOptions kScanCursor{attribute_type::kLastNeeded, true};
inline constexpr CursorOptions kDecoderCursor{attribute_type::kLastNeeded, false};

// Walks the attributes of a record (its whole size, fix-up applied) from its
// first-attribute offset. The walk ends at the end marker, after the first
// type above options.LastType, or (Damaged) at the first attribute that fails
// the checks above, the first-attribute offset and a marker that does not
// fit in the record included.
class AttributeCursor {
 public:
  explicit AttributeCursor(std::span<const std::uint8_t> record, CursorOptions options = {});

  // The next attribute, or false at the end of the walk.
  bool Next(RecordAttribute& attribute);
  // The walk ended other than at the end marker or after options.LastType.
  [[nodiscard]] bool Damaged() const { return damaged_; }
  [[nodiscard]] const CursorOptions& Options() const { return options_; }

 private:
  bool Fail();

  std::span<const std::uint8_t> record_;
  CursorOptions options_;
  ImagePos next_;
  bool done_ = false;
  bool damaged_ = false;
};

}  // namespace kelvara::engine
