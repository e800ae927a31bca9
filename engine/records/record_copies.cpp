#include "engine/records/record_copies.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/work_observer.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/ntfs/standard_information.h"
#include "engine/records/mft_record.h"

namespace kelvara::engine {
namespace {

// The largest record NTFS makes; larger sizes are not compared.
constexpr std::uint64_t kLargestRecord = 4096;
// Zeros behind a record walked on its own: a walk may read a little past
// the record, as it may in the image.
constexpr std::size_t kSpareBytes = 1024;

// A record's identity: its number, then its sequence number, then its slot.
struct Numbered {
  std::uint32_t Number = 0;
  std::uint16_t Sequence = 0;
  std::uint32_t Slot = 0;
  friend bool operator<(const Numbered& a, const Numbered& b) {
    return std::tie(a.Number, a.Sequence, a.Slot) < std::tie(b.Number, b.Sequence, b.Slot);
  }
};

// The record's bytes as they read fixed up, the update sequence array and
// the bytes behind the part in use zeroed, into out (record.size() bytes).
void ComparableBytes(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out) {
  out.assign(record.begin(), record.end());
  ApplyFixups(out, 0, out.size());
  const std::uint64_t array_offset = LoadU16(out, record_header::kUpdateSequenceOffset);
  const std::uint64_t array_end = std::min<std::uint64_t>(
      array_offset + 2 * LoadU16(out, record_header::kUpdateSequenceCount), out.size());
  if (array_offset < array_end) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(array_offset),
              out.begin() + static_cast<std::ptrdiff_t>(array_end), 0);
  }
  const std::uint64_t in_use =
      std::min<std::uint64_t>(LoadU32(out, record_header::kBytesInUse), out.size());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(in_use), out.end(), 0);
}

// One of the records of a number and sequence, as the copies are compared.
struct Found {
  std::uint32_t Slot = 0;
  std::vector<std::uint8_t> Bytes;  // ComparableBytes
  // The creation time of its $STANDARD_INFORMATION, which stays with a file
  // as long as its record does: two states of one file's record (a mirror
  // not written since) share it, another file's record does not.
  std::optional<std::uint64_t> Created;
  // How good a copy it is: 2 for fixups that check, 1 for an attribute walk
  // that meets no damage.
  int Score = 0;
  bool Settled = false;  // taken into a set of copies already
};

Found Describe(std::span<const std::uint8_t> record, std::uint32_t slot) {
  Found found;
  found.Slot = slot;
  ComparableBytes(record, found.Bytes);
  found.Score = FixupsCheck(record) ? 2 : 0;
  // The walk reads the fixed-up bytes, with spare zeros behind them as the
  // image has.
  std::vector<std::uint8_t> walked(record.begin(), record.end());
  ApplyFixups(walked, 0, walked.size());
  const std::size_t size = walked.size();
  walked.resize(size + kSpareBytes, 0);
  WorkObserver quiet;
  const bool running = true;
  const RecordExamination examined = ExamineRecord(walked, 0, size, quiet, running, kScanCursor);
  if (examined.Kind == RecordKind::File || examined.Kind == RecordKind::Folder) {
    found.Score += examined.Damaged ? 0 : 1;
    if (examined.Positions.StdInfoAt != 0 &&
        InBounds(walked, examined.Positions.StdInfoAt,
                 standard_information_field::kCreationTime + 8)) {
      found.Created = ReadCreationTime(walked, examined.Positions.StdInfoAt);
    }
  }
  return found;
}

// One record found twice: the same bytes, or the same file at another time.
bool SameRecord(const Found& a, const Found& b) {
  return a.Bytes == b.Bytes || (a.Created && a.Created == b.Created);
}

}  // namespace

bool FixupsCheck(std::span<const std::uint8_t> record) {
  if (record.size() < record_header::kHeaderSize) {
    return false;
  }
  const std::uint64_t array_offset = LoadU16(record, record_header::kUpdateSequenceOffset);
  const std::uint64_t entries = LoadU16(record, record_header::kUpdateSequenceCount);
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
  const std::uint64_t records =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(image_size), image.size()) / record_size;
  std::vector<Numbered> numbered;
  for (std::uint64_t i = 0; i < records; ++i) {
    const auto record = std::span<const std::uint8_t>(image).subspan(i * record_size, record_size);
    if (!HasScanSignature(record)) {
      continue;
    }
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
  std::vector<Found> group;
  for (std::size_t begin = 0; begin < numbered.size();) {
    std::size_t end = begin + 1;
    while (end < numbered.size() && numbered[end].Number == numbered[begin].Number &&
           numbered[end].Sequence == numbered[begin].Sequence) {
      ++end;
    }
    if (end - begin < 2) {
      begin = end;
      continue;
    }
    // Records of one number and sequence: each in turn gathers the others
    // that are copies of it and keeps the best of them.
    group.clear();
    for (std::size_t i = begin; i < end; ++i) {
      group.push_back(Describe(record_at(numbered[i].Slot), numbered[i].Slot));
    }
    std::vector<std::size_t> copies;
    for (std::size_t a = 0; a + 1 < group.size(); ++a) {
      if (group[a].Settled) {
        continue;
      }
      copies.assign(1, a);
      for (std::size_t b = a + 1; b < group.size(); ++b) {
        if (!group[b].Settled && SameRecord(group[a], group[b])) {
          group[b].Settled = true;
          copies.push_back(b);
        }
      }
      // The best copy, the first of equally good ones.
      std::size_t keep = a;
      for (const std::size_t c : copies) {
        keep = group[c].Score > group[keep].Score ? c : keep;
      }
      for (const std::size_t c : copies) {
        if (c != keep) {
          const std::span<std::uint8_t> record = record_at(group[c].Slot);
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
