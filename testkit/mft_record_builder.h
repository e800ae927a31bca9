#pragma once
// The MFT record and image builders for the tests and the benchmarks; the
// demo image writes its records with the same code.

#include <cstdint>
#include <vector>

#include "demo/mft_record_builder.h"

namespace kelvara::testing {

using demo::FileTimeFromUtc;
using demo::MftImageBuilder;
using demo::MftRecordBuilder;

// The sequence number every record made here carries.
inline constexpr std::uint64_t kTestSequence = 1;

// One entry of an $ATTRIBUTE_LIST: type, no name, first VCN, and the record
// holding the attribute (sequence number kTestSequence).
inline std::vector<std::uint8_t> ListEntryBytes(std::uint32_t type, std::uint64_t start_vcn,
                                                std::uint64_t record) {
  std::vector<std::uint8_t> entry(32, 0);
  auto put = [&entry](std::size_t at, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      entry[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(0, type, 4);
  put(4, entry.size(), 2);  // entry length
  put(7, 26, 1);            // name offset (no name)
  put(8, start_vcn, 8);
  put(16, record | (kTestSequence << 48), 8);
  return entry;
}

// The body (from byte 16) of a resident $ATTRIBUTE_LIST holding entries, for
// MftRecordBuilder::Attribute(0x20, body).
inline std::vector<std::uint8_t> ResidentListBody(
    const std::vector<std::vector<std::uint8_t>>& entries) {
  std::vector<std::uint8_t> list;
  for (const std::vector<std::uint8_t>& entry : entries) {
    list.insert(list.end(), entry.begin(), entry.end());
  }
  // Value length (32 bits), value offset 24.
  std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(list.size()),
                                    static_cast<std::uint8_t>(list.size() >> 8),
                                    0,
                                    0,
                                    24,
                                    0,
                                    0,
                                    0};
  body.insert(body.end(), list.begin(), list.end());
  return body;
}

// A record numbered number with sequence number kTestSequence; with a base,
// an extension record of that base record.
inline MftRecordBuilder NumberedRecord(std::uint32_t number, std::uint64_t base = 0) {
  MftRecordBuilder record;
  record.RecordNumber(number).SetU16(16, kTestSequence);
  if (base != 0) {
    record.SetU64(32, base | (kTestSequence << 48));
  }
  return record;
}

}  // namespace kelvara::testing
