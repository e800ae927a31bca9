#include "engine/ntfs/data_runs.h"

namespace kelvara::engine {
namespace {

// A field size is a four-bit number; fields wider than 8 bytes are read byte by
// byte to tell whether their value still fits in 64 bits.
constexpr unsigned kWidestLoad = 8;

// True when any of the bytes from index first to the field's end is not zero.
bool HighBytesSet(std::span<const std::uint8_t> bytes, ImagePos field, unsigned size,
                  unsigned first) {
  for (unsigned i = first; i < size; ++i) {
    if (LoadU8(bytes, field + i) != 0) {
      return true;
    }
  }
  return false;
}

// The count field's value, or 0 when it is 2^63 or more (no cluster count).
std::int64_t ReadCount(std::span<const std::uint8_t> bytes, ImagePos field, unsigned size) {
  if (HighBytesSet(bytes, field, size, kWidestLoad)) {
    return 0;
  }
  const unsigned width = size < kWidestLoad ? size : kWidestLoad;
  const std::uint64_t count = LoadLE(bytes, field, width);
  return count > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(count);
}

// The offset field's two's-complement value, or nothing when the field's
// unsigned value is 2^64 - 1 or more.
bool ReadDelta(std::span<const std::uint8_t> bytes, ImagePos field, unsigned size,
               std::int64_t& delta) {
  if (size > kWidestLoad && HighBytesSet(bytes, field, size, kWidestLoad)) {
    return false;
  }
  const unsigned width = size < kWidestLoad ? size : kWidestLoad;
  const std::uint64_t raw = LoadLE(bytes, field, width);
  if (raw == UINT64_MAX) {
    return false;
  }
  const bool negative = (LoadU8(bytes, field + size - 1) & 0x80) != 0;
  if (negative && size < kWidestLoad) {
    // raw - 2^(8 x size), the field's value in two's complement.
    delta = static_cast<std::int64_t>(raw) - (std::int64_t{1} << (8 * size));
  } else {
    // A field of 8 bytes keeps its bit pattern; wider negative fields were
    // refused above (their value is 2^64 or more).
    delta = static_cast<std::int64_t>(raw);
  }
  return true;
}

}  // namespace

std::vector<DataRun> DecodeDataRuns(std::span<const std::uint8_t> bytes, ImagePos q,
                                    WorkObserver& observer) {
  std::vector<DataRun> runs;
  // Summed modulo 2^64: only damaged lists come near the ends of the range.
  std::uint64_t start = 0;
  while (q < bytes.size()) {
    observer.ProcessMessages();
    const std::uint8_t header = bytes[static_cast<std::size_t>(q)];
    const unsigned count_size = header & 0x0F;
    const unsigned offset_size = header >> 4;
    if (count_size == 0) {
      return runs;
    }
    const std::uint64_t entry_size = 1 + count_size + offset_size;
    if (!InBounds(bytes, q, entry_size)) {
      return runs;
    }
    const std::int64_t count = ReadCount(bytes, q + 1, count_size);
    std::int64_t delta = 0;
    if (offset_size == 0) {
      runs.push_back(DataRun{ClusterNumber(0), count, true});
    } else if (ReadDelta(bytes, q + 1 + count_size, offset_size, delta)) {
      start += static_cast<std::uint64_t>(delta);
      runs.push_back(DataRun{ClusterNumber(static_cast<std::int64_t>(start)), count});
    }
    q += entry_size;
  }
  return runs;
}

}  // namespace kelvara::engine
