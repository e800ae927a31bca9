#include "engine/mft_locator.h"

#include <algorithm>
#include <string>

#include "engine/step_progress.h"
#include "engine/volume_reader.h"

namespace kelvara::engine {
namespace {

// What the first two bytes of a cluster say about it: a run starts only on
// "F" and "I" both, but a run being tracked goes on while either one matches.
enum class Sample { Miss, Hit, Start };

constexpr std::uint8_t kSignatureByte0 = 0x46;  // "F" of "FILE"
constexpr std::uint8_t kSignatureByte1 = 0x49;  // "I" of "FILE"

[[nodiscard]] Sample TestClusterBuffer(const ScanSession& session) {
  const auto& buffer = session.ClusterBuffer;
  if (buffer.size() < 2) {
    return Sample::Miss;
  }
  const bool first = buffer[0] == kSignatureByte0;
  const bool second = buffer[1] == kSignatureByte1;
  if (first && second) {
    return Sample::Start;
  }
  return first || second ? Sample::Hit : Sample::Miss;
}

// Reads one whole cluster into ClusterBuffer and tests it. A refused or failed
// read leaves the buffer zero, which tests as a miss.
Sample ReadCluster(ScanSession& session, std::int64_t cluster) {
  const std::int64_t bytes_per_cluster = session.Geometry.BytesPerCluster;
  if (bytes_per_cluster <= 0) {
    return Sample::Miss;
  }
  if (session.ClusterBuffer.size() < static_cast<std::size_t>(bytes_per_cluster)) {
    session.ClusterBuffer.resize(static_cast<std::size_t>(bytes_per_cluster));
  }
  // A negative cluster becomes a sector far beyond SectorCount, which the
  // reader refuses.
  const auto sector = static_cast<std::uint64_t>(ClusterToSector(session, cluster));
  (void)ReadSectors(session, sector, session.ClusterBuffer.data(),
                    static_cast<std::int32_t>(bytes_per_cluster));
  return TestClusterBuffer(session);
}

[[nodiscard]] bool IsHit(Sample sample) {
  return sample != Sample::Miss;
}

// Places the end of a run that tracking ended at sample, one past its last
// cluster. When the sample missed, the run's last cluster lies between the
// last hit sample and it: the clusters after that hit are probed one by one up
// to the first miss. When tracking was cut short by Stop or Skip the sample at
// hand may still be a hit, and the extent keeps it.
[[nodiscard]] std::int64_t PlaceRunEnd(ScanSession& session, ScanObserver& observer,
                                       std::int64_t sample, bool sample_hit) {
  if (sample_hit) {
    return sample + 1;
  }
  for (std::int64_t cluster = sample - kSampleStride + 1; cluster < sample; ++cluster) {
    if (!PumpAndContinue(session, observer)) {
      // Nothing more is read; the clusters up to the ending sample are kept,
      // which loses no record of the run.
      return sample;
    }
    if (!IsHit(ReadCluster(session, cluster))) {
      return cluster;
    }
  }
  return sample;
}

void RecordExtent(ScanSession& session, ScanObserver& observer, std::int64_t start,
                  std::int64_t end) {
  // A back-off near the start of the volume reaches below cluster 0; reads
  // there are refused, so the extent starts at cluster 0 instead.
  start = std::max<std::int64_t>(start, 0);
  const std::int64_t clusters = std::max<std::int64_t>(end - start, 0);
  const MFTExtent extent{start, clusters};
  observer.Log("Start cluster " + std::to_string(extent.StartCluster) +
               ", clusters: " + std::to_string(extent.Clusters));
  session.Extents.push_back(extent);
}

}  // namespace

std::int64_t CalcCluster(ScanSession& session, ScanObserver& observer, std::int64_t cluster) {
  std::int64_t probe = cluster;
  int misses = 0;
  do {
    probe -= kBackOffStride;
    const bool go_on = PumpAndContinue(session, observer);
    if (!IsHit(ReadCluster(session, probe))) {
      ++misses;
    }
    if (!go_on) {
      break;
    }
  } while (misses < kBackOffMisses);
  return probe + 1;
}

void LocateMFT(ScanSession& session, ScanObserver& observer) {
  observer.Log("MFT clusters:");
  session.Extents.clear();

  const std::int64_t cluster_count = session.Geometry.ClusterCount;
  if (cluster_count <= 0) {
    // A volume without clusters has nothing to sample (and no percentage).
    return;
  }
  const std::int64_t last_sample = cluster_count - 1;
  std::int64_t sample = session.Geometry.MFTStart - kSampleStride;
  // The percentage counts absolute cluster numbers, not samples taken.
  StepProgress progress(1, cluster_count);

  while (sample < last_sample) {
    if (!PumpAndContinue(session, observer)) {
      sample = last_sample;  // this iteration's sample is the last one
    }
    sample += kSampleStride;
    progress.At(sample, observer);

    if (ReadCluster(session, sample) != Sample::Start) {
      continue;
    }
    const std::int64_t start = CalcCluster(session, observer, sample);
    Sample current = Sample::Miss;
    bool go_on = true;
    do {
      go_on = PumpAndContinue(session, observer);
      sample += kSampleStride;
      current = ReadCluster(session, sample);
    } while (IsHit(current) && go_on);

    const std::int64_t end = PlaceRunEnd(session, observer, sample, IsHit(current));
    RecordExtent(session, observer, start, end);
  }
}

}  // namespace kelvara::engine
