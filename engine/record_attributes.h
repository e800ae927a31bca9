#pragma once
// The attributes of one fixed-up MFT record as a bounded walk: every
// attribute met lies wholly inside the record, and every field read from it
// stays inside the attribute. The file decoder, the attribute list and the
// names of a file read records through it; the scan's own walk (mft_record)
// keeps its faster rules for telling folders from files.

#include <cstdint>
#include <span>
#include <string>

#include "engine/image_bytes.h"

namespace kelvara::engine {

// The low 48 bits of a file reference are the record number, the high 16 its
// sequence number.
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
constexpr unsigned kSequenceShift = 48;

// Attribute fields beyond the scan's (offsets from the attribute start).
namespace attribute_header {
constexpr ImagePos kNameOffset = 10;         // 16-bit: offset of the name
constexpr ImagePos kFlags = 12;              // 16-bit: compressed, encrypted, sparse
constexpr ImagePos kStartVcn = 16;           // non-resident: first cluster of the file it maps
constexpr ImagePos kLastVcn = 24;            // non-resident: last cluster it maps
constexpr ImagePos kCompressionUnit = 34;    // non-resident: log2 of clusters per unit
constexpr ImagePos kAllocatedSize = 40;      // non-resident, first piece only
constexpr ImagePos kInitializedSize = 56;    // non-resident, first piece only: bytes written
constexpr std::uint64_t kCommonHeader = 16;  // type, length, resident flag, name, flags, id
constexpr std::uint64_t kNonResidentHeader = 64;
constexpr std::uint16_t kFlagCompressed = 0x0001;
}  // namespace attribute_header

// One attribute of a record; Bytes is the whole attribute.
struct RecordAttribute {
  std::span<const std::uint8_t> Bytes;
  ImagePos At = 0;  // offset of the attribute inside its record
  std::uint32_t Type = 0;
  bool NonResident = false;
  std::span<const std::uint8_t> Name;  // UTF-16LE units; empty when unnamed

  // Non-resident fields (0 for a resident attribute or a header too short).
  [[nodiscard]] std::uint64_t StartVcn() const;
  [[nodiscard]] std::uint64_t LastVcn() const;
  [[nodiscard]] std::int64_t RealSize() const;
  [[nodiscard]] std::int64_t InitializedSize() const;
  [[nodiscard]] std::int64_t AllocatedSize() const;
  [[nodiscard]] unsigned CompressionUnitShift() const;
  [[nodiscard]] bool Compressed() const;
  // A resident attribute's value, cut at the attribute's end.
  [[nodiscard]] std::span<const std::uint8_t> Value() const;
  // True when the name equals the given UTF-16LE bytes.
  [[nodiscard]] bool NameIs(std::span<const std::uint8_t> name) const;
};

// Walks the attributes of a record (its whole size, fix-up applied) from its
// first-attribute offset. The walk ends at the end marker, and also (Damaged)
// where an attribute's length is below its header, reaches past the record,
// or its name lies outside it.
class AttributeWalk {
 public:
  explicit AttributeWalk(std::span<const std::uint8_t> record);

  // The next attribute, or false at the end of the walk.
  bool Next(RecordAttribute& attribute);
  // The walk ended other than at the end marker.
  [[nodiscard]] bool Damaged() const { return damaged_; }

 private:
  std::span<const std::uint8_t> record_;
  ImagePos next_;
  bool done_ = false;
  bool damaged_ = false;
};

// An attribute name as UTF-8 (a surrogate pair as one character).
[[nodiscard]] std::string AttributeNameText(std::span<const std::uint8_t> name);

}  // namespace kelvara::engine
