#include "engine/scan/index_block_search.h"

#include <algorithm>
#include <vector>

#include "engine/records/mft_record.h"
#include "engine/scan/step_progress.h"
#include "engine/volume/source_holes.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {
namespace {

// The label whose percentage the search reports: it runs inside step 2.
constexpr int kStepLabel = 2;

// True when every entry gives the parent of the first: the entries of one
// folder's index.
[[nodiscard]] bool OneParent(const std::vector<IndexEntryName>& entries) {
  return !entries.empty() &&
         std::all_of(entries.begin(), entries.end(), [&](const IndexEntryName& entry) {
           return entry.ParentReference == entries.front().ParentReference;
         });
}

}  // namespace

IndexSearchFigures SearchIndexBlocks(ScanSession& session, ScanObserver& observer,
                                     const IndexBlockSink& sink,
                                     const AllocationRanges* in_use_today) {
  IndexSearchFigures figures;
  const VolumeGeometry& g = session.Geometry;
  const std::int64_t sector = g.BytesPerSector;
  const std::optional<std::int64_t> volume_bytes = VolumeByteCount(g);
  if (!volume_bytes || *volume_bytes == 0 || kIndexSearchReadBytes % sector != 0) {
    figures.Ended = true;
    return figures;
  }
  const std::int64_t end = *volume_bytes;
  figures.VolumeBytes = end;
  observer.StepRestarted(kStepLabel);
  StepProgress progress(kStepLabel, end);

  // Each batch reads a largest block's bytes past its end too, so that a
  // block starting in the batch lies whole in the buffer.
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(kIndexSearchBatchBytes + kLargestIndexBlock));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kLargestIndexBlock));
  std::vector<SectorRead> reads;
  std::vector<IndexEntryName> entries;
  for (std::int64_t from = 0; from < end; from += kIndexSearchBatchBytes) {
    if (!PumpAndContinue(session, observer)) {
      return figures;
    }
    // A hole of a sparse image holds no block: the search goes on at the
    // sector where the next data begins.
    const std::int64_t data = NextDataByte(session, from, end);
    if (data >= end) {
      figures.BytesSearched = end;
      progress.At(end, observer);
      break;
    }
    from = std::max(from, data / sector * sector);
    const std::int64_t length = std::min(end - from, kIndexSearchBatchBytes + kLargestIndexBlock);
    reads.clear();
    for (std::int64_t at = 0; at < length; at += kIndexSearchReadBytes) {
      reads.push_back({SectorNumber((from + at) / sector), buffer.data() + at,
                       static_cast<std::int32_t>(std::min(kIndexSearchReadBytes, length - at)),
                       false});
    }
    // A failed read leaves zeros, which hold no block.
    ReadSectorsMany(session, reads);
    for (const SectorRead& read : reads) {
      if (!read.Read) {
        CountReadFailure(session, read.Sector);
      }
    }
    const std::span<const std::uint8_t> batch(buffer.data(), static_cast<std::size_t>(length));
    const std::int64_t tested = std::min(length, kIndexSearchBatchBytes);
    // The batch is finished even once the sink has all it wants: a block
    // near the one that completed it may disagree with it.
    bool done = false;
    for (std::int64_t at = 0; at < tested; at += sector) {
      const std::span<const std::uint8_t> here = batch.subspan(static_cast<std::size_t>(at));
      const std::int64_t bytes = IndexBlockBytesAt(here);
      if (bytes == 0 || bytes > length - at) {
        continue;
      }
      // The fix-up is applied to a copy: the batch's bytes stay as read.
      const std::span<std::uint8_t> copy(block.data(), static_cast<std::size_t>(bytes));
      std::copy_n(here.begin(), bytes, copy.begin());
      entries.clear();
      if (ReadIndexBlock(copy, LoadU64(copy, index_block_field::kVcn), entries) !=
              IndexBlockCheck::Good ||
          !OneParent(entries)) {
        continue;
      }
      ++figures.BlocksFound;
      const std::int64_t volume_byte = from + at;
      at += bytes - sector;  // the next block may start right after this one
      if (in_use_today != nullptr && in_use_today->InUseBytes(volume_byte, bytes) > 0) {
        ++figures.BlocksOfToday;
        continue;
      }
      done = sink(entries) || done;
    }
    figures.BytesSearched = from + tested;
    progress.At(figures.BytesSearched, observer);
    if (done) {
      break;
    }
  }
  figures.Ended = true;
  return figures;
}

}  // namespace kelvara::engine
