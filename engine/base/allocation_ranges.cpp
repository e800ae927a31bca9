/*
 * Collects half-open byte ranges, from single pieces, from the set bits of a bitmap or from
 * another collection moved by an offset, and counts how many bytes of a span they cover. The
 * adding methods may leave ranges unsorted and overlapping, so Seal must run after the last of
 * them and before InUseBytes, whose binary search needs sorted, disjoint ranges. Sums too large
 * for 64 bits stop at the largest value.
 */
#include "engine/base/allocation_ranges.h"

#include <algorithm>
#include <limits>

namespace kelvara::engine {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// start + count x unit, or kLargest when that does not fit.
std::int64_t Advance(std::int64_t start, std::int64_t count, std::int64_t unit) {
  if (count > 0 && unit > 0 && count > (kLargest - start) / unit) {
    return kLargest;
  }
  return start + count * unit;
}

}  // namespace

MovedRange MoveWithin(std::int64_t start, std::int64_t end, std::int64_t shift,
                      std::int64_t limit) {
  // Comparing with limit - shift first keeps at + shift from overflowing. Start 10, end 100, shift
  // -30 and limit 1000 give 0 to 70; a range wholly outside comes back empty.
  const auto moved = [&](std::int64_t at) {
    if (shift > 0 && at > limit - shift) {
      return limit;
    }
    return std::clamp<std::int64_t>(at + shift, 0, limit);
  };
  return {moved(std::max<std::int64_t>(start, 0)), moved(std::max<std::int64_t>(end, 0))};
}

void AllocationRanges::Add(std::int64_t start, std::int64_t length) {
  if (start < 0 || length <= 0) {
    return;
  }
  const std::int64_t end = length > kLargest - start ? kLargest : start + length;
  if (!ranges_.empty() && ranges_.back().End == start) {
    ranges_.back().End = end;  // the common case of a bitmap: runs in order
    return;
  }
  ranges_.push_back({start, end});
}

// Bits count from the lowest of each byte, and bit 0 of the bitmap stands for unit first_bit. With
// first_bit 8, origin 0 and units of 4096, byte 0x06 adds 36864 to 45056.
void AllocationRanges::AddSetBits(std::span<const std::uint8_t> bitmap, std::int64_t first_bit,
                                  std::int64_t bit_count, std::int64_t origin,
                                  std::int64_t unit_bytes) {
  const std::int64_t bits =
      std::min<std::int64_t>(bit_count, static_cast<std::int64_t>(bitmap.size()) * 8);
  std::int64_t i = 0;
  while (i < bits) {
    const std::uint8_t byte = bitmap[static_cast<std::size_t>(i / 8)];
    // Whole bytes of equal bits go in one step, but only if all eight lie within the count.
    if (i % 8 == 0 && (byte == 0x00 || byte == 0xFF) && i + 8 <= bits) {
      if (byte == 0xFF) {
        Add(Advance(origin, first_bit + i, unit_bytes), Advance(0, 8, unit_bytes));
      }
      i += 8;
      continue;
    }
    if ((byte >> (i % 8)) & 1U) {
      Add(Advance(origin, first_bit + i, unit_bytes), unit_bytes);
    }
    ++i;
  }
}

void AllocationRanges::AddShifted(const AllocationRanges& other, std::int64_t shift,
                                  std::int64_t limit) {
  for (const Range& range : other.ranges_) {
    const MovedRange moved = MoveWithin(range.Start, range.End, shift, limit);
    if (moved.Start < moved.End) {
      ranges_.push_back({moved.Start, moved.End});
    }
  }
}

void AllocationRanges::Seal() {
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.Start < b.Start; });
  std::vector<Range> merged;
  merged.reserve(ranges_.size());
  for (const Range& range : ranges_) {
    // Touching ranges merge too; max keeps the longer end when one range lies inside another.
    if (!merged.empty() && range.Start <= merged.back().End) {
      merged.back().End = std::max(merged.back().End, range.End);
    } else {
      merged.push_back(range);
    }
  }
  ranges_ = std::move(merged);
}

std::int64_t AllocationRanges::InUseBytes(std::int64_t start, std::int64_t length) const {
  if (start < 0 || length <= 0) {
    return 0;
  }
  const std::int64_t end = length > kLargest - start ? kLargest : start + length;
  // The first range that ends after start.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), start,
                             [](std::int64_t at, const Range& range) { return at < range.End; });
  std::int64_t bytes = 0;
  for (; it != ranges_.end() && it->Start < end; ++it) {
    // Ranges 0-100 and 200-300 asked for 50-250 give 50 + 50 = 100.
    bytes += std::min(end, it->End) - std::max(start, it->Start);
  }
  return bytes;
}

}  // namespace kelvara::engine
