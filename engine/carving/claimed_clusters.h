#pragma once
// Which clusters of a volume the files recovered by their records claim: one
// bit a cluster for the whole volume, so the carver can walk the clusters no
// file claims in order. A volume of 2^32 clusters takes 512 MiB; the bitmap is
// made only when the user asks for carving.

#include <cstdint>
#include <vector>

namespace kelvara::engine::carving {

// A stretch of clusters no file claims: [Start, Start + Count).
struct FreeExtent {
  std::int64_t Start = 0;
  std::int64_t Count = 0;
  bool operator==(const FreeExtent&) const = default;
};

class ClaimedClusters {
 public:
  explicit ClaimedClusters(std::int64_t cluster_count);
  // Marks [start, start + count) claimed, cut to the volume; nothing for a
  // negative start or count.
  void Claim(std::int64_t start, std::int64_t count);
  [[nodiscard]] bool IsClaimed(std::int64_t cluster) const;
  [[nodiscard]] std::int64_t ClusterCount() const { return clusters_; }
  // The unclaimed stretches in volume order.
  [[nodiscard]] std::vector<FreeExtent> FreeExtents() const;

 private:
  std::int64_t clusters_ = 0;
  std::vector<std::uint64_t> bits_;
};

}  // namespace kelvara::engine::carving
