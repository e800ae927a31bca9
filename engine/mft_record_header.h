#pragma once
// The header of an MFT record (NTFS 3.1): 48 bytes, then the update sequence
// array, then the attributes from the first-attribute offset on.

#include <cstdint>

#include "engine/image_bytes.h"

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

// The low 48 bits of a file reference are the record number, the high 16 its
// sequence number.
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
constexpr unsigned kSequenceShift = 48;

}  // namespace kelvara::engine
