#include "engine/carving/claimed_clusters.h"

#include <algorithm>
#include <bit>

namespace kelvara::engine::carving {

ClaimedClusters::ClaimedClusters(std::int64_t cluster_count)
    : clusters_(std::max<std::int64_t>(cluster_count, 0)),
      bits_(static_cast<std::size_t>((clusters_ + 63) / 64), 0) {}

void ClaimedClusters::Claim(std::int64_t start, std::int64_t count) {
  if (start < 0 || count <= 0 || start >= clusters_) {
    return;
  }
  const std::int64_t end = count > clusters_ - start ? clusters_ : start + count;
  std::int64_t c = start;
  while (c < end && (c & 63) != 0) {
    bits_[static_cast<std::size_t>(c >> 6)] |= std::uint64_t{1} << (c & 63);
    ++c;
  }
  while (end - c >= 64) {
    bits_[static_cast<std::size_t>(c >> 6)] = ~std::uint64_t{0};
    c += 64;
  }
  while (c < end) {
    bits_[static_cast<std::size_t>(c >> 6)] |= std::uint64_t{1} << (c & 63);
    ++c;
  }
}

bool ClaimedClusters::IsClaimed(std::int64_t cluster) const {
  if (cluster < 0 || cluster >= clusters_) {
    return false;
  }
  return ((bits_[static_cast<std::size_t>(cluster >> 6)] >> (cluster & 63)) & 1) != 0;
}

std::vector<FreeExtent> ClaimedClusters::FreeExtents() const {
  std::vector<FreeExtent> extents;
  std::int64_t c = 0;
  while (c < clusters_) {
    // Skip claimed clusters a word at a time.
    const std::uint64_t word = bits_[static_cast<std::size_t>(c >> 6)] >> (c & 63);
    if ((c & 63) == 0 && word == ~std::uint64_t{0}) {
      c += 64;
      continue;
    }
    if ((word & 1) != 0) {
      c += std::countr_one(word);
      continue;
    }
    const std::int64_t start = c;
    while (c < clusters_) {
      const std::uint64_t w = bits_[static_cast<std::size_t>(c >> 6)] >> (c & 63);
      if ((c & 63) == 0 && w == 0) {
        c += 64;
        continue;
      }
      if ((w & 1) != 0) {
        break;
      }
      // countr_zero of a shifted word counts the high zeros brought in too:
      // stop at the word's end at most.
      c += std::min<std::int64_t>(std::countr_zero(w), 64 - (c & 63));
    }
    c = std::min(c, clusters_);
    extents.push_back({start, c - start});
  }
  return extents;
}

}  // namespace kelvara::engine::carving
