#include "engine/scan/mft_locator.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "engine/ntfs/mft_record_header.h"
#include "engine/records/mft_record.h"
#include "engine/scan/step_progress.h"
#include "engine/volume/source_holes.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {
namespace {

// What the first two bytes of a cluster say about it: a run starts only on
// "F" and "I" both, but a run being tracked goes on while either one matches.
enum class Sample { Miss, Hit, Start };

// How far ahead of the samples the volume is told what will be read. On a
// spinning disk a seek costs more than the bytes between two samples, and the
// advice lets the system read the stretch in order in the background while
// the samples are taken (and the window stays live). Elsewhere the source
// drops the advice: read ahead, an SSD would read every byte of the volume
// where the samples need a sector of each stretch, which the batches of
// samples read with many reads in flight.
constexpr std::int64_t kReadAheadBytes = std::int64_t{16} << 20;

// Step 1's samples are read ahead up to this many at a time, in one request
// to the volume: while one sample's read waits for the device, the others are
// in flight, and what the page cache holds costs no system call each.
constexpr std::int64_t kSampleBatch = 256;
// A batch must not keep Stop, Skip and the window waiting: batches start
// small, double while one takes less than this, and halve when one takes
// longer. A batch with a failed read drops to one sample: on a failing disk
// each bad read may cost seconds of the drive's retries.
constexpr auto kSampleBatchTime = std::chrono::milliseconds(20);
constexpr std::int64_t kFirstSampleBatch = 8;
// A sample's test needs only the first bytes of its cluster; image files and
// most devices read whole 512-byte sectors, so no less than that is read.
constexpr std::int64_t kSampleHeadFloor = 512;

constexpr std::uint8_t kSignatureByte0 = record_header::kSignatureBytes[0];  // "F" of "FILE"
constexpr std::uint8_t kSignatureByte1 = record_header::kSignatureBytes[1];  // "I" of "FILE"

[[nodiscard]] Sample TestBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) {
    return Sample::Miss;
  }
  const bool first = bytes[0] == kSignatureByte0;
  const bool second = bytes[1] == kSignatureByte1;
  if (first && second) {
    return Sample::Start;
  }
  return first || second ? Sample::Hit : Sample::Miss;
}

// The bytes read of a tested cluster: its first sector (no less than
// kSampleHeadFloor, no more than the cluster). The test looks at two bytes;
// the rest of the cluster would only cost copying, and a bad sector further
// on no longer hides a record's start.
[[nodiscard]] std::int64_t SampleHeadBytes(const VolumeGeometry& geometry) {
  return std::min<std::int64_t>(geometry.BytesPerCluster,
                                std::max<std::int64_t>(geometry.BytesPerSector, kSampleHeadFloor));
}

// Reads the head of one cluster into ClusterBuffer and tests it. A refused or
// failed read leaves the buffer zero, which tests as a miss.
Sample ReadCluster(ScanSession& session, std::int64_t cluster) {
  const std::int64_t head = SampleHeadBytes(session.Geometry);
  if (head <= 0) {
    return Sample::Miss;
  }
  if (session.ClusterBuffer.size() < static_cast<std::size_t>(head)) {
    session.ClusterBuffer.resize(static_cast<std::size_t>(head));
  }
  // A negative cluster becomes a negative sector, which the reader refuses.
  const SectorNumber sector = ClusterToSector(session, ClusterNumber(cluster));
  if (!ReadSectors(session, sector, session.ClusterBuffer.data(),
                   static_cast<std::int32_t>(head))) {
    CountReadFailure(session, sector);
  }
  return TestBytes(
      std::span<const std::uint8_t>(session.ClusterBuffer.data(), static_cast<std::size_t>(head)));
}

// The samples ahead of the one being tested: the first sector of each of the
// next kSampleBatch samples, and of the clusters after each that a record
// spanning several clusters may begin on, read in one request. Each answer is
// the same a ReadCluster of that cluster gives, read failures counted alike.
class SampleReadAhead {
 public:
  // The test of cluster, a sample stride clusters after the last one: taken
  // from the samples read ahead, or read ahead anew from it.
  Sample Take(ScanSession& session, std::int64_t cluster, std::int64_t stride) {
    if (!Holds(cluster, stride) && !Fill(session, cluster, stride)) {
      return ReadCluster(session, cluster);
    }
    const std::int64_t distance = cluster - first_;
    const auto slot = static_cast<std::size_t>(distance / stride * span_ + distance % stride);
    const SectorRead& read = reads_[slot];
    if (!read.Read) {
      CountReadFailure(session, read.Sector);
    }
    return TestBytes(
        std::span<const std::uint8_t>(read.Buffer, static_cast<std::size_t>(read.Count)));
  }

 private:
  [[nodiscard]] bool Holds(std::int64_t cluster, std::int64_t stride) const {
    if (stride != stride_ || cluster < first_ || reads_.empty()) {
      return false;
    }
    const std::int64_t distance = cluster - first_;
    return distance / stride < samples_ && distance % stride < span_;
  }

  // Reads ahead from cluster; false when there is nothing to read ahead
  // (cluster lies outside the volume).
  bool Fill(ScanSession& session, std::int64_t cluster, std::int64_t stride) {
    const VolumeGeometry& geometry = session.Geometry;
    const std::int64_t clusters = geometry.ClusterCount;
    if (cluster < 0 || cluster >= clusters || stride <= 0 || geometry.BytesPerCluster <= 0) {
      return false;
    }
    span_ = std::min(ClustersPerRecord(geometry), stride);
    samples_ = std::min(batch_, (clusters - 1 - cluster) / stride + 1);
    first_ = cluster;
    stride_ = stride;
    const std::int64_t head = SampleHeadBytes(geometry);
    const auto count = static_cast<std::size_t>(samples_ * span_);
    heads_.resize(count * static_cast<std::size_t>(head));
    reads_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t at = cluster + static_cast<std::int64_t>(i) / span_ * stride +
                              static_cast<std::int64_t>(i) % span_;
      reads_[i] = {ClusterToSector(session, ClusterNumber(at)),
                   heads_.data() + i * static_cast<std::size_t>(head),
                   static_cast<std::int32_t>(head), false};
    }
    const auto started = std::chrono::steady_clock::now();
    ReadSectorsMany(session, reads_);
    const auto took = std::chrono::steady_clock::now() - started;
    const bool failed = std::any_of(reads_.begin(), reads_.end(),
                                    [](const SectorRead& read) { return !read.Read; });
    if (failed) {
      batch_ = 1;
    } else if (took < kSampleBatchTime) {
      batch_ = std::min(batch_ * 2, kSampleBatch);
    } else {
      batch_ = std::max<std::int64_t>(batch_ / 2, 1);
    }
    return true;
  }

  std::int64_t first_ = 0;
  std::int64_t stride_ = 0;
  std::int64_t samples_ = 0;
  std::int64_t span_ = 1;                   // clusters read at each sample
  std::int64_t batch_ = kFirstSampleBatch;  // samples of the next read-ahead
  std::vector<std::uint8_t> heads_;
  std::vector<SectorRead> reads_;
};

// A sparse image's holes hold no record: the sampling passes over them.
// Where the source has data, it is asked again only after this many samples,
// so a volume full of data costs one look per this many samples.
constexpr std::int64_t kHoleCheckSamples = 256;

// The first sample (sample plus a whole number of strides) whose clusters,
// up to a record's worth from it, may hold data: sample itself unless the
// source says they lie in a hole.
[[nodiscard]] std::int64_t PassHoles(const ScanSession& session, std::int64_t sample,
                                     std::int64_t stride) {
  const VolumeGeometry& geometry = session.Geometry;
  const std::int64_t cluster_bytes = geometry.BytesPerCluster;
  if (cluster_bytes <= 0 || sample < 0 || geometry.ClusterCount <= 0 ||
      sample >= geometry.ClusterCount || geometry.ClusterCount > INT64_MAX / cluster_bytes) {
    return sample;
  }
  const std::int64_t volume_end = geometry.ClusterCount * cluster_bytes;
  const std::int64_t data = NextDataByte(session, sample * cluster_bytes, volume_end);
  // The sample whose record's clusters reach the cluster the data starts in.
  const std::int64_t first_cluster = data / cluster_bytes - ClustersPerRecord(geometry) + 1;
  if (first_cluster <= sample) {
    return sample;
  }
  // The last sample lies at or past ClusterCount - 1, as the loop wants it.
  const std::int64_t strides = (first_cluster - sample + stride - 1) / stride;
  const std::int64_t last = geometry.ClusterCount - 1;
  return std::min(sample + strides * stride,
                  sample + (last - sample + stride - 1) / stride * stride);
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
// last hit sample and it (stride clusters apart): the clusters after that hit
// that begin a record (every cluster, or every second one for 512-byte
// clusters, in step with the run's first sample, anchor) are probed up to the
// first miss. When tracking
// was cut short by Stop or Skip the sample at hand may still be a hit, and
// the extent keeps it.
[[nodiscard]] std::int64_t PlaceRunEnd(ScanSession& session, ScanObserver& observer,
                                       std::int64_t sample, bool sample_hit, std::int64_t anchor,
                                       std::int64_t stride) {
  if (sample_hit) {
    return sample + 1;
  }
  const std::int64_t step = ClustersPerRecord(session.Geometry);
  std::int64_t first = sample - stride + 1;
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
[[nodiscard]] bool SampleStartsRun(ScanSession& session, SampleReadAhead& ahead,
                                   std::int64_t& sample, std::int64_t stride) {
  if (ahead.Take(session, sample, stride) == Sample::Start) {
    return true;
  }
  const std::int64_t span = ClustersPerRecord(session.Geometry);
  for (std::int64_t next = 1; next < span; ++next) {
    const Sample test = next < stride ? ahead.Take(session, sample + next, stride)
                                      : ReadCluster(session, sample + next);
    if (test == Sample::Start) {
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
  const MFTExtent extent{ClusterNumber(start), clusters};
  observer.Log("Start cluster " + std::to_string(extent.StartCluster.Value()) +
               ", clusters: " + std::to_string(extent.Clusters));
  session.Extents.push_back(extent);
}

}  // namespace

std::int64_t ClustersPerRecord(const VolumeGeometry& geometry) {
  const auto record = static_cast<std::int64_t>(RecordBytes(geometry));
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

void LocateMFT(ScanSession& session, ScanObserver& observer, LocateMode mode) {
  observer.Log("MFT clusters:");
  session.Extents.clear();

  const std::int64_t cluster_count = session.Geometry.ClusterCount;
  if (cluster_count <= 0) {
    // A volume without clusters has nothing to sample (and no percentage).
    return;
  }
  const std::int64_t last_sample = cluster_count - 1;
  const bool every_cluster = mode == LocateMode::EveryCluster;
  const std::int64_t stride = every_cluster ? 1 : kSampleStride;
  std::int64_t sample = (every_cluster ? 0 : session.Geometry.MFTStart.Value()) - stride;
  // The percentage counts absolute cluster numbers, not samples taken.
  StepProgress progress(1, cluster_count);
  // The end of the stretch ahead of the samples that the volume was told will
  // be read (see kReadAheadBytes).
  std::int64_t advised_end = sample + kSampleStride;
  SampleReadAhead ahead;
  const std::int64_t ahead_clusters = std::max<std::int64_t>(
      kReadAheadBytes / std::max<std::int64_t>(session.Geometry.BytesPerCluster, 1), kSampleStride);

  // The sample from which the volume's source is asked again where its data
  // lies (see PassHoles).
  std::int64_t holes_checked_to = sample + stride;
  while (sample < last_sample) {
    if (!PumpAndContinue(session, observer)) {
      sample = last_sample;  // this iteration's sample is the last one
    }
    sample += stride;
    if (sample >= holes_checked_to && sample < last_sample) {
      sample = PassHoles(session, sample, stride);
      holes_checked_to = sample + kHoleCheckSamples * stride;
    }
    progress.At(sample, observer);
    if (sample + ahead_clusters / 2 >= advised_end) {
      const std::int64_t from = std::max(advised_end, sample);
      AdviseClusters(session, ClusterNumber(from), ahead_clusters);
      advised_end = from + ahead_clusters;
    }

    if (!SampleStartsRun(session, ahead, sample, stride)) {
      continue;
    }
    const std::int64_t anchor = sample;
    const std::int64_t start = every_cluster ? sample : CalcCluster(session, observer, sample);
    Sample current = Sample::Miss;
    bool go_on = true;
    do {
      go_on = PumpAndContinue(session, observer);
      sample += stride;
      current = ahead.Take(session, sample, stride);
    } while (IsHit(current) && go_on);

    const std::int64_t end = PlaceRunEnd(session, observer, sample, IsHit(current), anchor, stride);
    RecordExtent(session, observer, start, end, anchor);
  }
}

}  // namespace kelvara::engine
