#include "recovery/file_restorer.h"

#include <algorithm>
#include <vector>

#include "engine/file_record_decoder.h"
#include "engine/mft_record.h"
#include "engine/volume_reader.h"
#include "recovery/run_check.h"

namespace kelvara::recovery {
namespace {

constexpr char kFieldSeparator = '#';

// Closes the file and gives outcome, or WriteFailed when the close fails.
CopyResult Finish(platform::OutputFile& file, CopyResult result) {
  if (!file.Close() && result.Outcome != CopyOutcome::WriteFailed) {
    result.Outcome = CopyOutcome::WriteFailed;
    result.WriteError = file.Error();
  }
  return result;
}

CopyResult WriteFailed(platform::OutputFile& file, CopyResult result) {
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

// A piece whose read failed is read again one cluster at a time, so that only
// the clusters that cannot be read stay zero (a bad sector costs its cluster,
// not the whole piece). The buffer is zero where no read succeeded.
void ReadPieceByClusters(const engine::ScanSession& session, std::uint64_t first_sector,
                         std::vector<std::uint8_t>& buffer, std::int64_t cluster_bytes,
                         std::int64_t bytes_per_sector) {
  const std::int64_t step = std::max(cluster_bytes, bytes_per_sector);
  const auto size = static_cast<std::int64_t>(buffer.size());
  for (std::int64_t at = 0; at < size; at += step) {
    const std::int64_t count = std::min(step, size - at);
    (void)engine::ReadSectors(session,
                              first_sector + static_cast<std::uint64_t>(at / bytes_per_sector),
                              buffer.data() + at, static_cast<std::int32_t>(count));
  }
}

}  // namespace

std::int64_t EntryRecordOffset(std::string_view value) {
  const std::size_t separator = value.find(kFieldSeparator);
  if (value.empty() || separator == std::string_view::npos) {
    return 0;
  }
  std::int64_t number = 0;
  for (const char c : value.substr(0, separator)) {
    if (c < '0' || c > '9') {
      break;
    }
    const int digit = c - '0';
    if (number > (INT64_MAX - digit) / 10) {
      return 0;
    }
    number = number * 10 + digit;
  }
  return number;
}

std::int64_t UsableRecordOffset(const engine::ScanSession& session, std::string_view value) {
  const std::int64_t offset = EntryRecordOffset(value);
  const auto record_size = static_cast<std::int64_t>(engine::kRecordSize);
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
  if (std::optional<platform::OutputFile> file = folder.CreateFreeFile(name)) {
    return file;
  }
  if (fallback) {
    return folder.CreateFreeFile(*fallback);
  }
  return std::nullopt;
}

bool WasRenamed(const platform::OutputFile& file, std::string_view name,
                std::optional<std::string_view> fallback) {
  const std::string written = file.Name();
  return written != name && (!fallback || written != *fallback);
}

CopyResult CopyFileData(engine::ScanSession& session, std::int64_t offset,
                        platform::OutputFile& file, engine::ScanObserver& observer,
                        const bool& results_busy, const CopyProgress& progress) {
  CopyResult result;
  (void)engine::DecodeFileRecord(session, offset, observer);
  const engine::TMFTFile& decoded = session.CurrentFile;

  if (decoded.DataResident) {
    result.Outcome = CopyOutcome::Copied;
    const std::span<const std::uint8_t> bytes(decoded.ResidentData.data(),
                                              static_cast<std::size_t>(decoded.ResidentSize));
    if (!file.Write(bytes)) {
      return WriteFailed(file, std::move(result));
    }
    return Finish(file, std::move(result));
  }
  if (decoded.RunList.empty()) {
    result.Outcome = CopyOutcome::NoRuns;
    return Finish(file, std::move(result));
  }
  if (decoded.DataSize == 0) {
    result.Outcome = CopyOutcome::EmptyData;
    return Finish(file, std::move(result));
  }
  // The runs and the size are held against the volume first; the runs are
  // copied from this checked copy of the list, which the observer's message
  // processing cannot change by decoding another record.
  const CheckedData data = CheckDataRuns(decoded.RunList, decoded.DataSize, session.Geometry);
  result.Damage = data;
  result.Damage.Runs.clear();
  if (data.SizeNegative) {
    result.Outcome = CopyOutcome::EmptyData;
    return Finish(file, std::move(result));
  }
  result.Outcome = CopyOutcome::Copied;
  const std::int64_t size = data.Size;

  const std::int64_t bytes_per_sector = session.Geometry.BytesPerSector;
  // Pieces are whole sectors, so every piece is a read the volume accepts.
  const std::int64_t piece_bytes =
      bytes_per_sector > 0
          ? std::max(bytes_per_sector, kCopyPieceBytes / bytes_per_sector * bytes_per_sector)
          : kCopyPieceBytes;
  std::vector<std::uint8_t> buffer;

  std::int64_t position = 0;
  if (progress) {
    progress(0);
  }
  bool cancelled = false;
  for (const CheckedRun& run : data.Runs) {
    observer.ProcessMessages();
    if (!results_busy) {
      cancelled = true;
      break;
    }
    const std::int64_t length = run.Clusters * data.ClusterBytes;
    // Only the part of the run that lies before the file's end is read;
    // the bytes written are the same as reading the whole run.
    const std::int64_t wanted = std::clamp<std::int64_t>(size - position, 0, length);
    const std::int64_t first_sector = engine::ClusterToSector(session, run.StartCluster);
    bool unreadable = false;
    for (std::int64_t done = 0; done < wanted; done += piece_bytes) {
      if (done > 0) {
        // Stop is honoured between the pieces of a long run as well.
        observer.ProcessMessages();
        if (!results_busy) {
          cancelled = true;
          break;
        }
      }
      const std::int64_t piece = std::min(piece_bytes, wanted - done);
      // Reads are whole sectors; the piece's tail beyond the file is dropped.
      const std::int64_t read_bytes =
          (piece + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
      buffer.resize(static_cast<std::size_t>(read_bytes));
      const std::int64_t sector = first_sector + done / bytes_per_sector;
      // A piece off the volume is not read; a piece whose read fails is read
      // again cluster by cluster. What cannot be read is zero: the piece keeps
      // its place in the file.
      const bool on_volume = run.OnVolume && sector >= 0;
      const bool read =
          on_volume && engine::ReadSectors(session, static_cast<std::uint64_t>(sector),
                                           buffer.data(), static_cast<std::int32_t>(read_bytes));
      if (!read) {
        if (on_volume) {
          ReadPieceByClusters(session, static_cast<std::uint64_t>(sector), buffer,
                              data.ClusterBytes, bytes_per_sector);
        } else {
          std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        }
        unreadable = true;
      }
      if (!file.Write(
              std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(piece)))) {
        return WriteFailed(file, std::move(result));
      }
    }
    if (unreadable) {
      ++result.UnreadableRuns;
    }
    if (cancelled) {
      break;
    }
    position = length > INT64_MAX - position ? INT64_MAX : position + length;
    if (progress) {
      progress(Percent(position, size));
    }
  }
  if (progress && !cancelled) {
    progress(100);
  }
  return Finish(file, std::move(result));
}

}  // namespace kelvara::recovery
