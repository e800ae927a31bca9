#pragma once
// The header of an MFT record (NTFS 3.1): 48 bytes, then the update sequence
// array, then the attributes from the first-attribute offset on.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

// Offsets from the first byte of a record.
namespace record_header {
constexpr ImagePos kSignature = 0;             // "FILE"; the scan tests "FI" only
constexpr ImagePos kUpdateSequenceOffset = 4;  // 16-bit offset of the update sequence array
constexpr ImagePos kUpdateSequenceCount = 6;   // 16-bit entry count, the sequence number included
constexpr ImagePos kLogSequenceNumber = 8;     // 64-bit
constexpr ImagePos kSequenceNumber = 16;       // 16-bit: bumped each time the record is reused
constexpr ImagePos kLinkCount = 18;            // 16-bit
constexpr ImagePos kFirstAttribute = 20;       // 16-bit offset of the first attribute
constexpr ImagePos kFlags = 22;                // 16-bit: in use, folder
constexpr ImagePos kBytesInUse = 24;           // 32-bit
constexpr ImagePos kBytesAllocated = 28;       // 32-bit
constexpr ImagePos kBaseRecord = 32;  // 64-bit reference of the base record; 0 in a base record
constexpr ImagePos kNextAttributeId = 40;  // 16-bit, then 2 bytes of padding
constexpr ImagePos kRecordNumber = 44;     // 32-bit record number
constexpr std::uint64_t kHeaderSize = 48;

static_assert(kSignature + 4 == kUpdateSequenceOffset &&
                  kUpdateSequenceOffset + 2 == kUpdateSequenceCount &&
                  kUpdateSequenceCount + 2 == kLogSequenceNumber,
              "signature, then the update sequence array's offset and count");
static_assert(kLogSequenceNumber + 8 == kSequenceNumber && kSequenceNumber + 2 == kLinkCount &&
                  kLinkCount + 2 == kFirstAttribute && kFirstAttribute + 2 == kFlags,
              "log sequence number, sequence number, link count, first attribute, flags");
static_assert(kFlags + 2 == kBytesInUse && kBytesInUse + 4 == kBytesAllocated &&
                  kBytesAllocated + 4 == kBaseRecord && kBaseRecord + 8 == kNextAttributeId,
              "the two 32-bit sizes, then the base record reference");
static_assert(kNextAttributeId + 2 + 2 == kRecordNumber && kRecordNumber + 4 == kHeaderSize,
              "the record number ends the header");
}  // namespace record_header

namespace record_header {
// The signature "FILE". The scan takes a record for one by its first two
// bytes ("FI") alone: a torn or damaged signature still marks a record.
constexpr std::array<std::uint8_t, 4> kSignatureBytes = {0x46, 0x49, 0x4C, 0x45};
// Bit 0 of the flags: the record is in use.
constexpr std::uint16_t kFlagInUse = 0x0001;
// The record number at kRecordNumber is there only where the update sequence
// array starts behind it, at kHeaderSize or later (NTFS 3.1 on).
constexpr std::uint64_t kNumberedArrayOffset = kHeaderSize;
}  // namespace record_header

// True when bytes start with the two signature bytes the scan tests ("FI").
[[nodiscard]] inline bool HasScanSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == record_header::kSignatureBytes[0] &&
         bytes[1] == record_header::kSignatureBytes[1];
}

// True when bytes start with the whole signature "FILE".
[[nodiscard]] inline bool HasFullSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= record_header::kSignatureBytes.size() &&
         std::equal(record_header::kSignatureBytes.begin(), record_header::kSignatureBytes.end(),
                    bytes.begin());
}

// The number a record stores of itself, or nothing when its header is not
// whole in bytes or its update sequence array starts before the number's
// place (a record of NTFS before 3.1 stores none).
[[nodiscard]] inline std::optional<std::uint32_t> StoredRecordNumber(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() < record_header::kHeaderSize ||
      LoadU16(bytes, record_header::kUpdateSequenceOffset) < record_header::kNumberedArrayOffset) {
    return std::nullopt;
  }
  return LoadU32(bytes, record_header::kRecordNumber);
}

// True when the record's in-use flag is set.
[[nodiscard]] inline bool RecordInUse(std::span<const std::uint8_t> bytes) {
  return (LoadU16(bytes, record_header::kFlags) & record_header::kFlagInUse) != 0;
}

// The low 48 bits of a file reference are the record number, the high 16 its
// sequence number.
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
constexpr unsigned kSequenceShift = 48;

}  // namespace kelvara::engine
