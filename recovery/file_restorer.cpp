#include "recovery/file_restorer.h"

#include <algorithm>
#include <vector>

#include "engine/file_record_decoder.h"
#include "engine/mft_record.h"
#include "engine/volume_reader.h"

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
// damaged run lists reach. A negative size (a damaged record) reads as 0.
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
  if (std::optional<platform::OutputFile> file = folder.CreateFile(name)) {
    return file;
  }
  if (fallback) {
    return folder.CreateFile(*fallback);
  }
  return std::nullopt;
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
  const std::int64_t size = decoded.DataSize;
  if (size == 0) {
    result.Outcome = CopyOutcome::EmptyData;
    return Finish(file, std::move(result));
  }
  result.Outcome = CopyOutcome::Copied;

  const std::int64_t bytes_per_sector = session.Geometry.BytesPerSector;
  const std::int64_t cluster_bytes =
      session.Geometry.SectorPerCluster * session.Geometry.BytesPerSector;
  // Pieces are whole sectors, so every piece is a read the volume accepts.
  const std::int64_t piece_bytes =
      bytes_per_sector > 0
          ? std::max(bytes_per_sector, kCopyPieceBytes / bytes_per_sector * bytes_per_sector)
          : kCopyPieceBytes;
  std::vector<std::uint8_t> buffer;

  // The runs are copied from a copy of the list: the observer's message
  // processing may run code that decodes another record.
  const std::vector<engine::DataRun> runs = decoded.RunList;
  std::int64_t position = 0;
  if (progress) {
    progress(0);
  }
  bool cancelled = false;
  for (const engine::DataRun& run : runs) {
    observer.ProcessMessages();
    if (!results_busy) {
      cancelled = true;
      break;
    }
    const std::int64_t length =
        run.Clusters > 0 && cluster_bytes > 0 && run.Clusters <= INT64_MAX / cluster_bytes
            ? run.Clusters * cluster_bytes
            : 0;
    if (length <= 0 || bytes_per_sector <= 0) {
      continue;
    }
    // Only the part of the run that lies before the file's end is read;
    // the bytes written are the same as reading the whole run.
    const std::int64_t wanted = std::clamp<std::int64_t>(size - position, 0, length);
    // A negative start becomes a sector far beyond SectorCount: refused.
    const auto first_sector =
        static_cast<std::uint64_t>(engine::ClusterToSector(session, run.StartCluster));
    bool unreadable = false;
    for (std::int64_t done = 0; done < wanted; done += piece_bytes) {
      const std::int64_t piece = std::min(piece_bytes, wanted - done);
      // Reads are whole sectors; the piece's tail beyond the file is dropped.
      const std::int64_t read_bytes =
          (piece + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
      buffer.resize(static_cast<std::size_t>(read_bytes));
      const std::uint64_t sector =
          first_sector + static_cast<std::uint64_t>(done / bytes_per_sector);
      // A failed read leaves the buffer zero: the piece keeps its place.
      const bool read = engine::ReadSectors(session, sector, buffer.data(),
                                            static_cast<std::int32_t>(read_bytes));
      if (!read) {
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        unreadable = true;
      }
      if (!file.Write(
              std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(piece)))) {
        return WriteFailed(file, std::move(result));
      }
      if (done + piece < wanted) {
        observer.ProcessMessages();
      }
    }
    if (unreadable) {
      ++result.UnreadableRuns;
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
