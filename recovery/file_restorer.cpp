#include "recovery/file_restorer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "engine/base/checked_math.h"
#include "engine/ntfs/lznt1.h"
#include "engine/records/file_record_decoder.h"
#include "engine/records/mft_record.h"
#include "engine/scan/boot_sector.h"
#include "engine/volume/volume_reader.h"
#include "platform/size_text.h"
#include "recovery/run_check.h"

namespace kelvara::recovery {

namespace {

// Adds the stretch [at, at + bytes) of the file to the result's unreadable
// stretches, joined to the last one when it follows it.
void AddUnreadable(CopyResult& result, std::int64_t at, std::int64_t bytes) {
  result.UnreadableBytes = engine::CheckedAdd(result.UnreadableBytes, bytes).value_or(INT64_MAX);
  if (!result.Unreadable.empty()) {
    UnreadableStretch& last = result.Unreadable.back();
    if (last.Offset + last.Length == at) {
      last.Length += bytes;
      return;
    }
  }
  ++result.UnreadableStretches;
  if (result.Unreadable.size() < kMostUnreadableStretches) {
    result.Unreadable.push_back({at, bytes});
  }
}

// A restore's output file as the sink of its copy.
class FileSink final : public CopySink {
 public:
  explicit FileSink(platform::OutputFile& file) : file_(file) {}
  bool Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes); }
  bool Skip(std::int64_t bytes) override { return file_.Skip(bytes); }
  bool Close() override { return file_.Close(); }
  void Discard() override { file_.Discard(); }
  std::string Error() const override { return file_.Error(); }
  std::optional<platform::FileIdentity> Identity() const override { return file_.Identity(); }

 private:
  platform::OutputFile& file_;
};

}  // namespace

bool CopySink::Skip(std::int64_t bytes) {
  return platform::WriteZeros(bytes,
                              [this](std::span<const std::uint8_t> zeros) { return Write(zeros); });
}

CopyResult Finish(CopySink& file, CopyResult result) {
  if (result.Stopped) {
    // The file goes again: which file it is is read while it is open, and a
    // close that fails does not matter.
    result.CutFile = file.Identity();
    file.Discard();
    return result;
  }
  if (result.Outcome == CopyOutcome::WriteFailed) {
    file.Discard();
    return result;
  }
  if (!file.Close() && result.Outcome != CopyOutcome::WriteFailed) {
    result.Outcome = CopyOutcome::WriteFailed;
    result.WriteError = file.Error();
  }
  return result;
}

CopyResult Finish(platform::OutputFile& file, CopyResult result) {
  FileSink sink(file);
  return Finish(sink, std::move(result));
}

namespace {

CopyResult WriteFailed(CopySink& file, CopyResult result) {
  result.Outcome = CopyOutcome::WriteFailed;
  result.WriteError = file.Error();
  return Finish(file, std::move(result));
}

// position x 100 div size, without overflow for the huge positions that only
// damaged geometry reaches.
std::int64_t Percent(std::int64_t position, std::int64_t size) {
  if (size <= 0) {
    return 0;
  }
  if (position <= INT64_MAX / 100) {
    return position * 100 / size;
  }
  const std::int64_t whole = position / size;
  const std::int64_t rest = position % size;
  if (whole >= INT64_MAX / 100 - 100) {
    return INT64_MAX / 100;
  }
  return whole * 100 + (rest <= INT64_MAX / 100 ? rest * 100 / size : rest / (size / 100));
}

// Told of a stretch of bytes that could not be read: its start and length.
using UnreadStretch = std::function<void(std::int64_t at, std::int64_t bytes)>;

// A piece whose read failed is read again one cluster at a time, so that only
// the clusters that cannot be read stay zero (a bad sector costs its cluster,
// not the whole piece). The piece is zero where no read succeeded, whatever
// the room held before.
// Each stretch that stays unread is told to unread (its start in the piece,
// its length).
void ReadPieceByClusters(const engine::ScanSession& session, engine::SectorNumber first_sector,
                         std::span<std::uint8_t> piece, std::int64_t cluster_bytes,
                         std::int64_t bytes_per_sector, const UnreadStretch& unread) {
  std::fill(piece.begin(), piece.end(), std::uint8_t{0});
  const std::int64_t step = std::max(cluster_bytes, bytes_per_sector);
  const auto size = static_cast<std::int64_t>(piece.size());
  for (std::int64_t at = 0; at < size; at += step) {
    const std::int64_t count = std::min(step, size - at);
    if (!engine::ReadSectors(session,
                             engine::SectorNumber(first_sector.Value() + at / bytes_per_sector),
                             piece.data() + at, static_cast<std::int32_t>(count))) {
      unread(at, count);
    }
  }
}

// Reads a piece of whole sectors from first_sector on as reads of
// kCopyReadBytes (more for a piece beyond kCopyPieceBytes), all in flight
// together. A read that fails is read again cluster by cluster (see
// ReadPieceByClusters); false when one failed.
bool ReadPiece(const engine::ScanSession& session, engine::SectorNumber first_sector,
               std::span<std::uint8_t> piece, std::int64_t cluster_bytes,
               std::int64_t bytes_per_sector, const UnreadStretch& unread) {
  // At most this many reads; each starts at a sector of the piece.
  constexpr std::size_t kMostReads = kCopyPieceBytes / kCopyReadBytes;
  std::array<engine::SectorRead, kMostReads> reads{};
  const auto size = static_cast<std::int64_t>(piece.size());
  const std::int64_t sectors = size / bytes_per_sector;
  const std::int64_t read_sectors =
      std::max({kCopyReadBytes / bytes_per_sector,
                (sectors + static_cast<std::int64_t>(kMostReads) - 1) /
                    static_cast<std::int64_t>(kMostReads),
                std::int64_t{1}});
  const std::int64_t read_bytes = read_sectors * bytes_per_sector;
  std::size_t count = 0;
  for (std::int64_t at = 0; at < size; at += read_bytes) {
    reads[count++] = engine::SectorRead{
        engine::SectorNumber(first_sector.Value() + at / bytes_per_sector), piece.data() + at,
        static_cast<std::int32_t>(std::min(read_bytes, size - at)), false};
  }
  // The room is not cleared first: a read that succeeds fills its bytes, and
  // one that fails is read again below from zeros.
  engine::ReadSectorsMany(session, std::span<engine::SectorRead>(reads.data(), count), false);
  bool whole = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (!reads[i].Read) {
      const std::int64_t read_at = reads[i].Buffer - piece.data();
      ReadPieceByClusters(
          session, reads[i].Sector,
          std::span<std::uint8_t>(reads[i].Buffer, static_cast<std::size_t>(reads[i].Count)),
          cluster_bytes, bytes_per_sector,
          [&](std::int64_t at, std::int64_t bytes) { unread(read_at + at, bytes); });
      whole = false;
    }
  }
  return whole;
}

// Zeros the bytes of a piece that lie at or past the initialized size: NTFS
// never wrote them, and the disk may hold anything there.
void ZeroUninitialized(std::span<std::uint8_t> piece, std::int64_t piece_at,
                       std::int64_t initialized) {
  if (piece_at + static_cast<std::int64_t>(piece.size()) <= initialized) {
    return;
  }
  const std::int64_t keep =
      std::clamp<std::int64_t>(initialized - piece_at, 0, static_cast<std::int64_t>(piece.size()));
  std::fill(piece.begin() + static_cast<std::ptrdiff_t>(keep), piece.end(), std::uint8_t{0});
}

// Reads count clusters from cluster on into out (count x cluster_bytes bytes);
// false, with those bytes zero, when some could not be read.
bool ReadClusters(const engine::ScanSession& session, std::int64_t cluster, std::int64_t count,
                  std::int64_t cluster_bytes, std::uint8_t* out) {
  const engine::SectorNumber sector =
      engine::ClusterToSector(session, engine::ClusterNumber(cluster));
  const std::int64_t bytes = count * cluster_bytes;
  if (bytes > INT32_MAX) {
    std::fill(out, out + bytes, std::uint8_t{0});
    return false;
  }
  return engine::ReadSectors(session, sector, out, static_cast<std::int32_t>(bytes));
}

// One cluster of the file: a hole, a cluster on the volume, or stored data
// whose cluster the volume does not have (read as zeros).
struct FileCluster {
  std::int64_t Cluster = 0;
  bool Hole = true;
  bool OnVolume = false;
};

// The clusters of the file from first_vcn on, count of them, from the checked
// runs (clusters beyond the runs are holes). The runs' clusters add up to a
// countable byte length, so no cluster number here overflows.
std::vector<FileCluster> UnitClusters(const std::vector<CheckedRun>& runs, std::int64_t first_vcn,
                                      std::int64_t count) {
  std::vector<FileCluster> clusters(static_cast<std::size_t>(count));
  std::int64_t vcn = 0;
  for (const CheckedRun& run : runs) {
    const std::int64_t begin = std::max(vcn, first_vcn);
    const std::int64_t end = std::min(vcn + run.Clusters, first_vcn + count);
    const bool on_volume = run.OnVolume && !run.Hole;
    for (std::int64_t v = begin; v < end; ++v) {
      clusters[static_cast<std::size_t>(v - first_vcn)] =
          FileCluster{on_volume ? run.StartCluster.Value() + (v - vcn) : 0, run.Hole, on_volume};
    }
    vcn += run.Clusters;
    if (vcn >= first_vcn + count) {
      break;
    }
  }
  return clusters;
}

// Reads the clusters of a compression unit that lie on the volume into out,
// back to back, with one read for each stretch of consecutive clusters. A
// stretch whose read fails is read again cluster by cluster, so that only
// the clusters that cannot be read are zeros (and set unreadable); a cluster
// the volume does not have is zeros and unreadable. Returns how many clusters
// of the unit are stored (not holes).
std::int64_t ReadUnitClusters(const engine::ScanSession& session,
                              const std::vector<FileCluster>& clusters, std::int64_t cluster_bytes,
                              std::uint8_t* out, bool& unreadable) {
  std::int64_t on_disk = 0;
  for (std::size_t i = 0; i < clusters.size();) {
    if (clusters[i].Hole) {
      ++i;
      continue;
    }
    if (!clusters[i].OnVolume) {
      std::uint8_t* zeros = out + on_disk * cluster_bytes;
      std::fill(zeros, zeros + cluster_bytes, std::uint8_t{0});
      unreadable = true;
      ++on_disk;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < clusters.size() && clusters[end].OnVolume &&
           clusters[end].Cluster == clusters[end - 1].Cluster + 1) {
      ++end;
    }
    const auto count = static_cast<std::int64_t>(end - i);
    std::uint8_t* stretch = out + on_disk * cluster_bytes;
    if (!ReadClusters(session, clusters[i].Cluster, count, cluster_bytes, stretch)) {
      for (std::int64_t k = 0; k < count; ++k) {
        unreadable |= !ReadClusters(session, clusters[i].Cluster + k, 1, cluster_bytes,
                                    stretch + k * cluster_bytes);
      }
    }
    on_disk += count;
    i = end;
  }
  return on_disk;
}

// Compressed data, one compression unit at a time. A unit whose clusters
// are all on the volume is stored as it is; one with some clusters followed
// by holes holds LZNT1 chunks in those clusters; one that is all hole is
// zeros. Returns false when the copy was cancelled.
bool CopyCompressedUnits(engine::ScanSession& session, const engine::TMFTFile& decoded,
                         const CheckedData& data, CopySink& file, engine::ScanObserver& observer,
                         const bool& results_busy, CopyResult& result) {
  // NTFS writes compression units of 16 clusters (the unit field holds 4);
  // the decoder takes up to 2^8. A unit is held twice here, as stored and
  // decompressed, so its bytes are bounded by 16 of the largest clusters NTFS
  // formats: a record that asks for more is damaged, and the file is refused
  // (an empty file stands for it) instead of taking up to 1 GiB of memory. So
  // is one whose unit field gives no unit at all (kUnusableCompressionUnit):
  // its LZNT1 chunks cannot be told apart, and copied as they are they would
  // be garbage.
  constexpr std::int64_t kUsualUnitClusters = 16;
  constexpr std::int64_t kLargestUnitBytes = kUsualUnitClusters * engine::kMaxBytesPerCluster;
  const std::int64_t cluster_bytes = data.ClusterBytes;
  // At most 2^8 clusters (the decoder's largest unit) of the largest cluster
  // the geometry describes: the product fits.
  const std::int64_t unit_clusters = decoded.CompressionUnit;
  const std::int64_t unit_bytes = unit_clusters * cluster_bytes;
  if (unit_clusters <= 0 || unit_bytes > kLargestUnitBytes) {
    result.Damage.BadCompressionUnit = true;
    result.Outcome = CopyOutcome::Refused;
    return true;
  }
  const std::int64_t size = data.Size;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(unit_bytes));
  std::vector<std::uint8_t> unit(static_cast<std::size_t>(unit_bytes));
  // at + piece never passes size, so the loop cannot overflow at its end.
  for (std::int64_t at = 0, vcn = 0, piece = 0; at < size; at += piece, vcn += unit_clusters) {
    observer.ProcessMessages();
    if (!results_busy) {
      return false;
    }
    const std::vector<FileCluster> clusters = UnitClusters(data.Runs, vcn, unit_clusters);
    bool unreadable = false;
    const std::int64_t on_disk =
        ReadUnitClusters(session, clusters, cluster_bytes, stored.data(), unreadable);
    std::fill(unit.begin(), unit.end(), std::uint8_t{0});
    if (on_disk == unit_clusters) {
      unit = stored;
    } else if (on_disk > 0 &&
               !engine::DecompressLznt1(
                   std::span<const std::uint8_t>(stored.data(),
                                                 static_cast<std::size_t>(on_disk * cluster_bytes)),
                   unit)) {
      std::fill(unit.begin(), unit.end(), std::uint8_t{0});
      ++result.DamagedUnits;
    }
    piece = std::min(unit_bytes, size - at);
    if (unreadable) {
      ++result.UnreadableRuns;
      // Which of the unit's bytes were lost cannot be told once it is
      // decompressed: the unit stands for them.
      AddUnreadable(result, at, piece);
    }
    if (on_disk == 0 && !unreadable) {
      // A unit that is all hole stays a hole.
      if (!file.Skip(piece)) {
        return false;
      }
      continue;
    }
    const std::span<std::uint8_t> bytes(unit.data(), static_cast<std::size_t>(piece));
    ZeroUninitialized(bytes, at, decoded.InitializedSize);
    if (!file.Write(bytes)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::span<std::uint8_t> CopyBuffer::Room(std::size_t bytes) {
  if (bytes > size_) {
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    size_ = bytes;
  }
  return {bytes_.get(), bytes};
}

std::int64_t UsableRecordOffset(const engine::ScanSession& session,
                                const engine::CatalogEntry* entry) {
  if (entry == nullptr) {
    return 0;
  }
  const std::int64_t offset = entry->RecordOffset;
  if (session.States.CarvedAt(offset) != nullptr) {
    return offset;  // a carved file: its run, not a record
  }
  const auto record_size = static_cast<std::int64_t>(engine::RecordBytes(session.Geometry));
  const auto image_size = std::min<std::int64_t>(
      session.MFTImageSize, static_cast<std::int64_t>(session.MFTImage.size()));
  if (offset <= 0 || offset > image_size - record_size) {
    return 0;
  }
  return offset;
}

std::optional<platform::OutputFile> CreateRestoredFile(const platform::OutputFolder& folder,
                                                       std::string_view name,
                                                       std::optional<std::string_view> fallback) {
  return folder.CreatePartial(name, fallback);
}

bool WasRenamed(const platform::OutputFile& file, std::string_view name,
                std::optional<std::string_view> fallback) {
  const std::string written = file.Name();
  return written != name && (!fallback || written != *fallback);
}

PreparedCopy PrepareCopy(engine::ScanSession& session, std::int64_t offset,
                         platform::OutputFile& file, engine::ScanObserver& observer,
                         const bool& results_busy, const CopyProgress& progress,
                         std::string_view stream) {
  FileSink sink(file);
  return PrepareCopy(session, offset, sink, observer, results_busy, progress, stream);
}

PreparedCopy PrepareCopy(engine::ScanSession& session, std::int64_t offset, CopySink& file,
                         engine::ScanObserver& observer, const bool& results_busy,
                         const CopyProgress& progress, std::string_view stream) {
  PreparedCopy prepared;
  CopyResult& result = prepared.Result;
  if (const engine::CarvedRun* carved = session.States.CarvedAt(offset)) {
    // A carved file is one run of whole clusters from its first byte on,
    // copied as any file's runs; it has no named streams.
    const std::int64_t cluster_bytes = session.Geometry.BytesPerCluster;
    if (!stream.empty() || cluster_bytes <= 0 || carved->Length <= 0) {
      result.Outcome = CopyOutcome::NoRuns;
      result = Finish(file, std::move(result));
      return prepared;
    }
    const std::vector<engine::DataRun> runs{{engine::ClusterNumber(carved->Offset / cluster_bytes),
                                             (carved->Length + cluster_bytes - 1) / cluster_bytes,
                                             false}};
    CheckedData data = CheckDataRuns(runs, carved->Length, session.Geometry);
    result.Damage = data;
    result.Damage.Runs.clear();
    result.Outcome = CopyOutcome::Copied;
    prepared.Runs = RunsToCopy{std::move(data), carved->Length};
    return prepared;
  }
  (void)engine::DecodeFileRecord(session, offset, observer, stream);
  const engine::TMFTFile& decoded = session.CurrentFile;
  if (decoded.RecordDamaged) {
    // Nothing of the file's data can be trusted: an empty file stands for it,
    // and it is reported with the damaged records.
    result.Damage.RecordDamaged = true;
  }
  // A size beyond its allocated size or the volume came bounded from the
  // decoder: the file is written as far as that and reported damaged.
  result.Damage.SizeDamaged = decoded.SizeDamaged;

  if (decoded.DataResident) {
    result.Outcome = CopyOutcome::Copied;
    const std::span<const std::uint8_t> bytes(decoded.ResidentData.data(),
                                              static_cast<std::size_t>(decoded.ResidentSize));
    if (!file.Write(bytes)) {
      result = WriteFailed(file, std::move(result));
      return prepared;
    }
    result = Finish(file, std::move(result));
    return prepared;
  }
  if (decoded.RunList.empty()) {
    result.Outcome = CopyOutcome::NoRuns;
    result = Finish(file, std::move(result));
    return prepared;
  }
  if (decoded.DataSize == 0) {
    result.Outcome = CopyOutcome::EmptyData;
    result = Finish(file, std::move(result));
    return prepared;
  }
  // The runs and the size are held against the volume first; the runs are
  // copied from this checked copy of the list, which the observer's message
  // processing cannot change by decoding another record.
  CheckedData data = CheckDataRuns(decoded.RunList, decoded.DataSize, session.Geometry);
  data.SizeDamaged = decoded.SizeDamaged;
  result.Damage = data;
  result.Damage.Runs.clear();
  if (data.SizeNegative) {
    result.Outcome = CopyOutcome::EmptyData;
    result = Finish(file, std::move(result));
    return prepared;
  }
  result.Outcome = CopyOutcome::Copied;
  result.MissingClusters = decoded.MissingClusters;

  if (decoded.CompressionUnit != 0 && data.ClusterBytes > 0) {
    if (progress) {
      progress(0);
    }
    const bool whole =
        CopyCompressedUnits(session, decoded, data, file, observer, results_busy, result);
    if (!whole && results_busy) {
      result = WriteFailed(file, std::move(result));
      return prepared;
    }
    result.Stopped = !whole;
    if (progress && whole) {
      progress(100);
    }
    result = Finish(file, std::move(result));
    return prepared;
  }
  prepared.Runs = RunsToCopy{std::move(data), decoded.InitializedSize};
  return prepared;
}

bool CopyRuns(const engine::ScanSession& session, const RunsToCopy& runs,
              platform::OutputFile& file, CopyPace& pace, CopyBuffer& room, CopyResult& result) {
  FileSink sink(file);
  return CopyRuns(session, runs, sink, pace, room, result);
}

bool CopyRuns(const engine::ScanSession& session, const RunsToCopy& runs, CopySink& file,
              CopyPace& pace, CopyBuffer& room, CopyResult& result) {
  const CheckedData& data = runs.Data;
  const std::int64_t size = data.Size;
  const std::int64_t initialized = runs.InitializedSize;
  const std::int64_t bytes_per_sector = session.Geometry.BytesPerSector;
  // Pieces are whole sectors, so every piece is a read the volume accepts.
  const std::int64_t piece_bytes =
      bytes_per_sector > 0
          ? std::max(bytes_per_sector, kCopyPieceBytes / bytes_per_sector * bytes_per_sector)
          : kCopyPieceBytes;

  std::int64_t position = 0;
  pace.Progress(0);
  bool stopped = false;
  for (const CheckedRun& run : data.Runs) {
    if (!pace.GoOn()) {
      stopped = true;
      break;
    }
    // The checked runs' lengths in bytes fit (see CheckDataRuns).
    const std::int64_t length = run.Clusters * data.ClusterBytes;
    // Only the part of the run that lies before the file's end is read;
    // the bytes written are the same as reading the whole run.
    const std::int64_t wanted = std::clamp<std::int64_t>(size - position, 0, length);
    // A hole, a run off the volume (its start may lie anywhere, so no
    // sector is formed for it) and what lies from the initialized size on
    // are zeros whatever the disk holds: they are not read, and are left a
    // hole of the output file. A piece whose read fails is read again
    // cluster by cluster; what cannot be read is zero. Every piece keeps
    // its place in the file.
    const bool on_volume = !run.Hole && run.OnVolume;
    const engine::SectorNumber first_sector =
        on_volume ? engine::ClusterToSector(session, run.StartCluster) : engine::kNoSector;
    bool unreadable = false;
    const std::int64_t zeros_from =
        on_volume ? std::clamp<std::int64_t>(initialized - position, 0, wanted) : 0;
    if (zeros_from < wanted) {
      unreadable = !on_volume && !run.Hole;
      if (unreadable) {
        // A run off the volume: none of its bytes can be read.
        AddUnreadable(result, position, wanted);
      }
    }
    for (std::int64_t done = 0; done < zeros_from; done += piece_bytes) {
      // Stop is honoured between the pieces of a long run as well.
      if (done > 0 && !pace.GoOn()) {
        stopped = true;
        break;
      }
      const std::int64_t piece = std::min(piece_bytes, zeros_from - done);
      // Reads are whole sectors; the piece's tail beyond the file is dropped.
      const std::int64_t read_bytes =
          (piece + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
      const std::span<std::uint8_t> bytes = room.Room(static_cast<std::size_t>(read_bytes));
      const engine::SectorNumber sector(first_sector.Value() + done / bytes_per_sector);
      const std::int64_t piece_at = position + done;
      if (!ReadPiece(session, sector, bytes, data.ClusterBytes, bytes_per_sector,
                     [&](std::int64_t at, std::int64_t bytes_unread) {
                       // Only the bytes that belong to the file.
                       const std::int64_t kept = std::min(bytes_unread, piece - at);
                       if (kept > 0) {
                         AddUnreadable(result, piece_at + at, kept);
                       }
                     })) {
        unreadable = true;
      }
      const std::span<std::uint8_t> written(bytes.data(), static_cast<std::size_t>(piece));
      ZeroUninitialized(written, position + done, initialized);
      if (!file.Write(written)) {
        result.Outcome = CopyOutcome::WriteFailed;
        result.WriteError = file.Error();
        return false;
      }
      if (done + piece < wanted) {
        // A long run tells its progress between its pieces as well.
        pace.Progress(Percent(position + done + piece, size));
      }
    }
    if (!stopped && zeros_from < wanted && !file.Skip(wanted - zeros_from)) {
      result.Outcome = CopyOutcome::WriteFailed;
      result.WriteError = file.Error();
      return false;
    }
    if (unreadable) {
      ++result.UnreadableRuns;
    }
    if (stopped) {
      break;
    }
    position = engine::CheckedAdd(position, length).value_or(INT64_MAX);
    pace.Progress(Percent(position, size));
  }
  if (stopped) {
    result.Stopped = true;
  } else {
    pace.Progress(100);
  }
  return true;
}

CopyResult CopyFileData(engine::ScanSession& session, std::int64_t offset,
                        platform::OutputFile& file, engine::ScanObserver& observer,
                        const bool& results_busy, const CopyProgress& progress,
                        std::string_view stream, CopyBuffer* buffer) {
  PreparedCopy prepared =
      PrepareCopy(session, offset, file, observer, results_busy, progress, stream);
  if (!prepared.Runs) {
    return std::move(prepared.Result);
  }
  CopyBuffer own_buffer;
  MessagePace pace(observer, results_busy, progress);
  (void)CopyRuns(session, *prepared.Runs, file, pace, buffer != nullptr ? *buffer : own_buffer,
                 prepared.Result);
  return Finish(file, std::move(prepared.Result));
}

MessagePace::MessagePace(engine::ScanObserver& observer, const bool& results_busy,
                         CopyProgress progress)
    : observer_(observer), results_busy_(results_busy), progress_(std::move(progress)) {}

bool MessagePace::GoOn() {
  observer_.ProcessMessages();
  return results_busy_;
}

void MessagePace::Progress(std::int64_t percent) {
  if (progress_) {
    progress_(percent);
  }
}

std::string UnreadableText(const CopyResult& result) {
  if (result.Unreadable.empty()) {
    return {};
  }
  std::string text = "unreadable: ";
  for (std::size_t i = 0; i < result.Unreadable.size(); ++i) {
    const UnreadableStretch& stretch = result.Unreadable[i];
    text += (i == 0 ? "" : ", ") +
            platform::BinarySizeText(static_cast<std::uint64_t>(stretch.Length),
                                     platform::BinarySizeForm::Whole) +
            " at offset " + std::to_string(stretch.Offset);
  }
  const std::int64_t more =
      result.UnreadableStretches - static_cast<std::int64_t>(result.Unreadable.size());
  if (more > 0) {
    text += " and " + std::to_string(more) + " more stretches (" +
            std::to_string(result.UnreadableBytes) + " bytes in all)";
  }
  return text;
}

}  // namespace kelvara::recovery
