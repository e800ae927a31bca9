/*
 * Finds records that occur more than once in an image and disables all but one of each set of
 * copies. Records are sorted by number and sequence, and those that agree in both are compared
 * byte by byte after normalising. The copy kept is the first whose fixups check, and the others
 * lose the first two bytes of their signature in place. The image must still hold its records as
 * stored, before fixups, since FixupsCheck reads the stride ends as they are on disk.
 */
#include "engine/record_copies.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/mft_record.h"
#include "engine/mft_record_header.h"

namespace kelvara::engine {
namespace {

// The largest record NTFS makes; larger sizes are not compared.
constexpr std::uint64_t kLargestRecord = 4096;

// A record's identity: its number, then its sequence number, then its slot.
struct Numbered {
  std::uint32_t Number = 0;
  std::uint16_t Sequence = 0;
  std::uint32_t Slot = 0;
  // With the slot last, records of one identity stay in image order, which decides the copy kept
  // when several are equally good.
  friend bool operator<(const Numbered& a, const Numbered& b) {
    return std::tie(a.Number, a.Sequence, a.Slot) < std::tie(b.Number, b.Sequence, b.Slot);
  }
};

// The record's bytes as they read fixed up, the update sequence array and
// the bytes behind the part in use zeroed, into out (record.size() bytes).
void ComparableBytes(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out) {
  // Works on a copy, so the image keeps the raw stride ends that FixupsCheck needs later.
  out.assign(record.begin(), record.end());
  ApplyFixups(out, 0, out.size());
  const std::uint64_t array_offset = LoadU16(out, record_header::kUpdateSequenceOffset);
  const std::uint64_t array_end = std::min<std::uint64_t>(
      array_offset + 2 * LoadU16(out, record_header::kUpdateSequenceCount), out.size());
  // The update sequence number changes from write to write, so equal contents could differ here
  // alone. An offset past the record makes the range empty and nothing is cleared.
  if (array_offset < array_end) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(array_offset),
              out.begin() + static_cast<std::ptrdiff_t>(array_end), 0);
  }
  const std::uint64_t in_use =
      std::min<std::uint64_t>(LoadU32(out, record_header::kBytesInUse), out.size());
  // Bytes behind the part in use are leftovers: with 416 of 1024 in use, bytes 416 to 1023 do not
  // count.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(in_use), out.end(), 0);
}

}  // namespace

bool FixupsCheck(std::span<const std::uint8_t> record) {
  if (record.size() < record_header::kHeaderSize) {
    return false;
  }
  const std::uint64_t array_offset = LoadU16(record, record_header::kUpdateSequenceOffset);
  const std::uint64_t entries = LoadU16(record, record_header::kUpdateSequenceCount);
  // The first entry is the number itself and each other one covers a stride, so 3 entries need two
  // whole strides. The array must also end before the last two bytes of the first stride, which
  // the fixups replace.
  if (entries < 2 || array_offset + 2 * entries > kFixupStride - 2 ||
      (entries - 1) * kFixupStride > record.size()) {
    return false;
  }
  const std::uint16_t number = LoadU16(record, array_offset);
  for (std::uint64_t i = 1; i < entries; ++i) {
    if (LoadU16(record, kFixupStride * i - 2) != number) {
      return false;
    }
  }
  return true;
}

std::int64_t LeaveOutRecordCopies(std::span<std::uint8_t> image, std::int64_t image_size,
                                  std::uint64_t record_size) {
  if (record_size < record_header::kHeaderSize || record_size > kLargestRecord || image_size <= 0) {
    return 0;
  }
  // A partial record at the end is not counted: 10000 bytes of 1024-byte records give 9.
  const std::uint64_t records =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(image_size), image.size()) / record_size;
  std::vector<Numbered> numbered;
  for (std::uint64_t i = 0; i < records; ++i) {
    const auto record = std::span<const std::uint8_t>(image).subspan(i * record_size, record_size);
    if (!HasScanSignature(record)) {
      continue;
    }
    // A record without a stored number joins no group and so is never left out.
    if (const std::optional<std::uint32_t> number = StoredRecordNumber(record)) {
      numbered.push_back({*number, LoadU16(record, record_header::kSequenceNumber),
                          static_cast<std::uint32_t>(i)});
    }
  }
  std::sort(numbered.begin(), numbered.end());
  const auto record_at = [&](std::uint32_t slot) {
    return image.subspan(std::uint64_t{slot} * record_size, record_size);
  };
  std::int64_t left_out = 0;
  std::vector<std::uint8_t> first_bytes;
  std::vector<std::uint8_t> other_bytes;
  std::vector<std::uint32_t> copies;  // slots of one record found more than once
  for (std::size_t begin = 0; begin < numbered.size();) {
    std::size_t end = begin + 1;
    while (end < numbered.size() && numbered[end].Number == numbered[begin].Number &&
           numbered[end].Sequence == numbered[begin].Sequence) {
      ++end;
    }
    // Records of one number and sequence: each in turn gathers the others
    // that are copies of it and keeps the best of them.
    std::vector<bool> settled(end - begin, false);
    // Contents may differ within a group: for slots holding A, B, A, B the first pass gathers both
    // A and the second both B. A record equal to no other stays as it is.
    for (std::size_t a = begin; a + 1 < end; ++a) {
      if (settled[a - begin]) {
        continue;
      }
      ComparableBytes(record_at(numbered[a].Slot), first_bytes);
      copies.assign(1, numbered[a].Slot);
      for (std::size_t b = a + 1; b < end; ++b) {
        if (settled[b - begin]) {
          continue;
        }
        ComparableBytes(record_at(numbered[b].Slot), other_bytes);
        if (other_bytes == first_bytes) {
          settled[b - begin] = true;
          copies.push_back(numbered[b].Slot);
        }
      }
      if (copies.size() < 2) {
        continue;
      }
      const auto kept = std::find_if(copies.begin(), copies.end(), [&](std::uint32_t slot) {
        return FixupsCheck(record_at(slot));
      });
      // When no copy passes the check, the first in the image stays, so one always remains.
      const std::uint32_t keep = kept == copies.end() ? copies.front() : *kept;
      for (const std::uint32_t slot : copies) {
        if (slot != keep) {
          const std::span<std::uint8_t> record = record_at(slot);
          // Without these two bytes RecordIndex no longer lists the record, as it looks for "F"
          // and "I" there.
          record[0] = 0;
          record[1] = 0;
          ++left_out;
        }
      }
    }
    begin = end;
  }
  return left_out;
}

}  // namespace kelvara::engine
