/*
 * Shared reads beneath the allocation readers, layered on one another: ReadVolumeBytes turns a
 * byte range into whole sectors, and ReadRunBytes maps an attribute's bytes through its runs onto
 * it. AddClusterBitmap takes its bytes from a callback and turns set bits into ranges. Sizes and
 * positions are checked against 64-bit overflow before they are multiplied, and failure is
 * reported by the return value.
 */
#include "engine/volume/allocation.h"

#include <algorithm>
#include <limits>

#include "engine/volume/volume_reader.h"

namespace kelvara::engine {

// Record 35 is bit 3 of byte 4. A negative number or one past the bitmap's end counts as not in
// use.
bool TodayMft::RecordInUse(std::int64_t number) const {
  if (number < 0 || number / 8 >= static_cast<std::int64_t>(InUse.size())) {
    return false;
  }
  return ((InUse[static_cast<std::size_t>(number / 8)] >> (number % 8)) & 1U) != 0;
}

TodayAllocation UnknownAllocation(std::string_view file_system, std::string reason) {
  TodayAllocation today;
  today.FileSystem = std::string(file_system);
  today.UnknownReason = std::move(reason);
  return today;
}

bool ReadVolumeBytes(const Volume& session, std::int64_t at, std::span<std::uint8_t> bytes) {
  // Cleared first, so a failed read leaves zeros and not the caller's old bytes.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::int64_t sector_bytes = session.Geometry.BytesPerSector;
  const auto length = static_cast<std::int64_t>(bytes.size());
  if (length == 0) {
    return true;
  }
  // One call reads at most 4 MiB, which bounds the sector buffer; the last test keeps the sums
  // below from overflowing.
  if (at < 0 || sector_bytes <= 0 || length > kAllocationChunkBytes * 4 ||
      at > std::numeric_limits<std::int64_t>::max() - length - sector_bytes) {
    return false;
  }
  // With 512-byte sectors, 100 bytes at 1000 lie in sectors 1 and 2: 1024 bytes are read and the
  // first 488 skipped.
  const std::int64_t first = at / sector_bytes;
  const std::int64_t last = (at + length - 1) / sector_bytes;
  std::vector<std::uint8_t> sectors(static_cast<std::size_t>((last - first + 1) * sector_bytes));
  if (!ReadSectors(session, SectorNumber(first), sectors.data(),
                   static_cast<std::int32_t>(sectors.size()))) {
    return false;
  }
  const auto skip = static_cast<std::size_t>(at - first * sector_bytes);
  std::copy_n(sectors.begin() + static_cast<std::ptrdiff_t>(skip), bytes.size(), bytes.begin());
  return true;
}

// Holes count too, since they take up room in the attribute. No runs or a cluster size of zero or
// less also gives 0.
std::int64_t RunBytes(const std::vector<DataRun>& runs, std::int64_t cluster_bytes) {
  std::int64_t clusters = 0;
  for (const DataRun& run : runs) {
    if (run.Clusters < 0 || clusters > std::numeric_limits<std::int64_t>::max() - run.Clusters) {
      return 0;
    }
    clusters += run.Clusters;
  }
  return cluster_bytes <= 0 || clusters > std::numeric_limits<std::int64_t>::max() / cluster_bytes
             ? 0
             : clusters * cluster_bytes;
}

// Walks the runs in order, keeping the next wanted byte at or after run_start. With 4096-byte
// clusters and runs of 2 clusters at 100 and 3 at 50, 400 bytes at offset 8000 come as 192 from
// volume byte 417600 and 208 from 204800.
bool ReadRunBytes(const Volume& session, const std::vector<DataRun>& runs,
                  std::int64_t cluster_bytes, std::int64_t offset, std::span<std::uint8_t> bytes) {
  if (cluster_bytes <= 0 || offset < 0) {
    return false;
  }
  std::int64_t run_start = 0;  // the attribute's byte where the run begins
  std::size_t done = 0;
  for (const DataRun& run : runs) {
    if (done == bytes.size()) {
      break;
    }
    if (run.Clusters <= 0 ||
        run.Clusters > (std::numeric_limits<std::int64_t>::max() - run_start) / cluster_bytes) {
      return false;
    }
    const std::int64_t run_end = run_start + run.Clusters * cluster_bytes;
    const std::int64_t want = offset + static_cast<std::int64_t>(done);
    if (want < run_end) {
      const std::int64_t lcn = run.StartCluster.Value();
      if (run.Hole || lcn < 0 || lcn > std::numeric_limits<std::int64_t>::max() / cluster_bytes) {
        return false;
      }
      const std::int64_t take =
          std::min<std::int64_t>(run_end - want, static_cast<std::int64_t>(bytes.size() - done));
      const std::int64_t at = lcn * cluster_bytes + (want - run_start);
      // Each piece is subject to the 4 MiB limit of ReadVolumeBytes, so callers must ask in
      // chunks.
      if (!ReadVolumeBytes(session, at, bytes.subspan(done, static_cast<std::size_t>(take)))) {
        return false;
      }
      done += static_cast<std::size_t>(take);
    }
    run_start = run_end;
  }
  return done == bytes.size();
}

// Ranges added before a stop or a failed chunk stay in ranges, so a caller must not use them as
// complete unless the result is Read.
BitmapRead AddClusterBitmap(const Volume& session, WorkObserver& observer, std::int64_t bit_count,
                            std::int64_t origin, std::int64_t unit_bytes,
                            const std::function<bool(std::int64_t, std::span<std::uint8_t>)>& read,
                            AllocationRanges& ranges) {
  const std::int64_t bitmap_bytes = (bit_count + 7) / 8;
  std::vector<std::uint8_t> chunk;
  for (std::int64_t at = 0; at < bitmap_bytes; at += kAllocationChunkBytes) {
    // Messages run before the flag is tested, so a Stop among them ends the work before another
    // chunk is read.
    observer.ProcessMessages();
    if (!session.ScanRunning) {
      return BitmapRead::Stopped;
    }
    chunk.assign(static_cast<std::size_t>(std::min(kAllocationChunkBytes, bitmap_bytes - at)), 0);
    if (!read(at, chunk)) {
      return BitmapRead::Unreadable;
    }
    // For 10000000 bits the second chunk holds 201424 bytes, begins at bit 8388608 and has 1611392
    // bits left.
    ranges.AddSetBits(chunk, at * 8, bit_count - at * 8, origin, unit_bytes);
  }
  return BitmapRead::Read;
}

}  // namespace kelvara::engine
