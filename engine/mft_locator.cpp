#include "engine/mft_locator.h"

#include <algorithm>
#include <string>

#include "engine/mft_record.h"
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

// value mod divisor in [0, divisor), for a positive divisor.
[[nodiscard]] std::int64_t FloorMod(std::int64_t value, std::int64_t divisor) {
  const std::int64_t rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

// Places the end of a run that tracking ended at sample, one past its last
// cluster. When the sample missed, the run's last cluster lies between the
// last hit sample and it: the clusters after that hit that begin a record
// (every cluster, or every second one for 512-byte clusters, in step with the
// run's first sample, anchor) are probed up to the first miss. When tracking
// was cut short by Stop or Skip the sample at hand may still be a hit, and
// the extent keeps it.
[[nodiscard]] std::int64_t PlaceRunEnd(ScanSession& session, ScanObserver& observer,
                                       std::int64_t sample, bool sample_hit, std::int64_t anchor) {
  if (sample_hit) {
    return sample + 1;
  }
  const std::int64_t step = ClustersPerRecord(session.Geometry);
  std::int64_t first = sample - kSampleStride + 1;
  first += FloorMod(anchor - first, step);
  for (std::int64_t cluster = first; cluster < sample; cluster += step) {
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

// Tests the sample for the start of a run. When a record spans several
// clusters it may begin on any of them, so the clusters after the sample up
// to the next record's worth are tested too; the first that starts a run
// becomes the sample, and the sampling goes on in its step.
[[nodiscard]] bool SampleStartsRun(ScanSession& session, std::int64_t& sample) {
  if (ReadCluster(session, sample) == Sample::Start) {
    return true;
  }
  const std::int64_t span = ClustersPerRecord(session.Geometry);
  for (std::int64_t next = 1; next < span; ++next) {
    if (ReadCluster(session, sample + next) == Sample::Start) {
      sample += next;
      return true;
    }
  }
  return false;
}

// Records the run [start, end) whose first sample, anchor, began a record.
// When a record spans several clusters the extent starts on a cluster that
// begins one (in step with anchor) and covers whole records, so that every
// record of the run lands on a record boundary of the image, also behind
// earlier extents.
void RecordExtent(ScanSession& session, ScanObserver& observer, std::int64_t start,
                  std::int64_t end, std::int64_t anchor) {
  const std::int64_t step = ClustersPerRecord(session.Geometry);
  start -= FloorMod(start - anchor, step);
  // A back-off near the start of the volume reaches below cluster 0; reads
  // there are refused, so the extent starts at the first record from cluster 0.
  if (start < 0) {
    start = FloorMod(anchor, step);
  }
  std::int64_t clusters = std::max<std::int64_t>(end - start, 0);
  clusters += FloorMod(-clusters, step);
  const MFTExtent extent{start, clusters};
  observer.Log("Start cluster " + std::to_string(extent.StartCluster) +
               ", clusters: " + std::to_string(extent.Clusters));
  session.Extents.push_back(extent);
}

}  // namespace

std::int64_t ClustersPerRecord(const VolumeGeometry& geometry) {
  const auto record = static_cast<std::int64_t>(kRecordSize);
  if (geometry.BytesPerCluster <= 0 || geometry.BytesPerCluster >= record) {
    return 1;
  }
  return (record + geometry.BytesPerCluster - 1) / geometry.BytesPerCluster;
}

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

    if (!SampleStartsRun(session, sample)) {
      continue;
    }
    const std::int64_t anchor = sample;
    const std::int64_t start = CalcCluster(session, observer, sample);
    Sample current = Sample::Miss;
    bool go_on = true;
    do {
      go_on = PumpAndContinue(session, observer);
      sample += kSampleStride;
      current = ReadCluster(session, sample);
    } while (IsHit(current) && go_on);

    const std::int64_t end = PlaceRunEnd(session, observer, sample, IsHit(current), anchor);
    RecordExtent(session, observer, start, end, anchor);
  }
}

}  // namespace kelvara::engine
