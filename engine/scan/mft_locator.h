#pragma once
// Step 1 of the scan: finds the runs of MFT clusters on the volume by sampling
// every tenth cluster for the start of a record signature, without reading the
// MFT's own run list (a format leaves the old records where they were).

#include <cstdint>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::engine {

// Distance between two sampled clusters.
inline constexpr std::int64_t kSampleStride = 10;
// CalcCluster backs off two clusters per probe ...
inline constexpr std::int64_t kBackOffStride = 2;
// ... until this many probes (in total, hits do not reset the count) missed.
inline constexpr int kBackOffMisses = 4;

// Samples MFTStart, MFTStart + 10, ... up to and including the first sample at
// or beyond ClusterCount - 1 and turns each stretch of matching samples into
// an extent of session.Extents (emptied first). Reports "MFT clusters:" and
// one "Start cluster S, clusters: N" line per extent, and the step-1
// percentage. Ends early, after one more sample, when Stop or Skip arrives.
// With every_cluster, the last resort of a scan that found nothing: every
// cluster from cluster 0 on is probed, a run starting at the first cluster
// that begins with "FI" and ending at the first miss, so that even a small
// old MFT between two samples, or one before MFTStart, is found.
enum class LocateMode { Sampled, EveryCluster };
void LocateMFT(ScanSession& session, ScanObserver& observer, LocateMode mode = LocateMode::Sampled);

// Clusters that one MFT record spans: 1 for clusters as large as a record and
// larger, else the record size over the cluster size (2 for 1 KiB records in
// 512-byte clusters, 8 for 4 KiB records in them: a record then begins on
// every second or eighth cluster).
[[nodiscard]] std::int64_t ClustersPerRecord(const VolumeGeometry& geometry);

// Backs off from cluster, two clusters at a time, until four probes missed the
// signature bytes (or Stop/Skip arrived), and returns one past the last probe.
// The result may be negative near the start of the volume.
[[nodiscard]] std::int64_t CalcCluster(ScanSession& session, ScanObserver& observer,
                                       std::int64_t cluster);

}  // namespace kelvara::engine
