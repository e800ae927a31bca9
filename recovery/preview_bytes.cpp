#include "recovery/preview_bytes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "engine/catalog/catalog_entry.h"
#include "engine/records/mft_file.h"
#include "engine/scan/scan_observer.h"
#include "engine/today/file_state.h"
#include "recovery/file_restorer.h"

namespace kelvara::recovery {

namespace {

// Memory that keeps the first limit bytes of a copy. Once it is full it clears
// going, which the copy of compressed units tests before each unit, so that no
// unit past the bytes kept is read.
class MemorySink final : public CopySink {
 public:
  MemorySink(std::vector<std::uint8_t>& bytes, std::size_t limit, bool& going)
      : bytes_(bytes), limit_(limit), going_(going) {
    going_ = limit_ > 0;
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t take = std::min(limit_ - bytes_.size(), bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (bytes_.size() >= limit_) {
      going_ = false;
    }
    return true;
  }
  bool Close() override { return true; }
  std::string Error() const override { return {}; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t limit_;
  bool& going_;
};

// Plain runs are cut to the bytes wanted before they are copied, so the copy
// never needs stopping.
class WholePace final : public CopyPace {
 public:
  bool GoOn() override { return true; }
};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view signature,
                std::size_t at = 0) {
  if (bytes.size() < at + signature.size()) {
    return false;
  }
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (bytes[at + i] != static_cast<std::uint8_t>(signature[i])) {
      return false;
    }
  }
  return true;
}

// "BM" alone begins many a text; a bitmap follows it with a header whose
// length (at byte 14, 32 bits) is one that a bitmap's header has.
bool IsBitmapHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[15] != 0 || bytes[16] != 0 ||
      bytes[17] != 0) {
    return false;
  }
  constexpr std::array<std::uint8_t, 7> kHeaderLengths = {12, 40, 52, 56, 64, 108, 124};
  return std::find(kHeaderLengths.begin(), kHeaderLengths.end(), bytes[14]) != kHeaderLengths.end();
}

}  // namespace

PreviewBytes ReadPreviewBytes(engine::ScanSession& session, std::int64_t record_offset,
                              std::size_t limit) {
  PreviewBytes out;
  const engine::CatalogEntry entry{record_offset, 0, std::nullopt};
  const std::int64_t offset = UsableRecordOffset(session, &entry);
  if (offset == 0) {
    return out;
  }
  // A restore may be under way, between two of its runs, with the record it
  // copies decoded in CurrentFile: that record is put back before returning.
  // No messages are processed meanwhile, so nothing sees the one read here.
  struct KeptRecord {
    engine::ScanSession& Session;
    engine::TMFTFile Kept;
    ~KeptRecord() { Session.CurrentFile = std::move(Kept); }
  } kept{session, session.CurrentFile};
  engine::ScanObserver quiet;
  bool going = true;
  MemorySink sink(out.Bytes, limit, going);
  PreparedCopy prepared = PrepareCopy(session, offset, sink, quiet, going);
  CopyResult& result = prepared.Result;
  if (prepared.Runs) {
    RunsToCopy runs = std::move(*prepared.Runs);
    runs.Data.Size = std::min(runs.Data.Size, static_cast<std::int64_t>(limit));
    WholePace pace;
    CopyBuffer room;
    (void)CopyRuns(session, runs, sink, pace, room, result);
  }
  const engine::TMFTFile& decoded = session.CurrentFile;
  out.FileSize = decoded.DataResident ? decoded.ResidentSize : result.Damage.Size;

  if (result.Damage.Damaged() || result.Outcome == CopyOutcome::Refused) {
    out.Status = PreviewStatus::Unsound;
  } else if (result.Incomplete() || result.Outcome == CopyOutcome::WriteFailed) {
    // Zeros stand where bytes could not be read: they are not the file.
    out.Status = PreviewStatus::Unreadable;
  } else if (out.Bytes.empty()) {
    out.Status = out.FileSize > 0 ? PreviewStatus::Read : PreviewStatus::NoData;
  } else {
    out.Status = PreviewStatus::Read;
  }
  if (out.Status != PreviewStatus::Read) {
    out.Bytes.clear();
    out.Bytes.shrink_to_fit();
  }
  out.Longer = out.Status == PreviewStatus::Read &&
               out.FileSize > static_cast<std::int64_t>(out.Bytes.size());
  return out;
}

bool LooksLikePicture(std::string_view name, std::span<const std::uint8_t> first) {
  static constexpr std::array<std::string_view, 24> kExtensions = {
      "bmp", "dib", "gif", "jpg", "jpeg", "jpe", "jfif", "png", "apng", "tif",  "tiff", "webp",
      "ico", "cur", "pbm", "pgm", "ppm",  "xbm", "xpm",  "tga", "heic", "heif", "avif", "jp2"};
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), Lower);
    if (std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end()) {
      return true;
    }
  }
  using namespace std::string_view_literals;
  return StartsWith(first, "\x89PNG\r\n\x1a\n"sv) || StartsWith(first, "\xFF\xD8\xFF"sv) ||
         StartsWith(first, "GIF87a"sv) || StartsWith(first, "GIF89a"sv) || IsBitmapHeader(first) ||
         StartsWith(first, "II*\0"sv) || StartsWith(first, "MM\0*"sv) ||
         (StartsWith(first, "RIFF"sv) && StartsWith(first, "WEBP"sv, 8)) ||
         StartsWith(first, "\0\0\1\0"sv);
}

PreviewBytes ReadPreview(engine::ScanSession& session, std::int64_t record_offset,
                         std::string_view name) {
  std::optional<int> overwritten;
  if (session.States.Decided()) {
    const engine::FileCondition condition = session.States.Of(record_offset);
    if (condition.State == engine::FileState::Overwritten) {
      PreviewBytes none;
      none.Status = PreviewStatus::Overwritten;
      return none;
    }
    if (condition.State == engine::FileState::PartlyOverwritten) {
      overwritten = condition.OverwrittenPercent;
    }
  }
  PreviewBytes first = ReadPreviewBytes(session, record_offset, kPreviewTextBytes);
  first.OverwrittenPercent = overwritten;
  if (first.Status != PreviewStatus::Read || !first.Longer ||
      !LooksLikePicture(name, first.Bytes)) {
    return first;
  }
  if (first.FileSize > static_cast<std::int64_t>(kPreviewPictureBytes)) {
    first.Status = PreviewStatus::TooLarge;
    return first;
  }
  PreviewBytes whole = ReadPreviewBytes(session, record_offset, kPreviewPictureBytes);
  whole.OverwrittenPercent = overwritten;
  return whole;
}

}  // namespace kelvara::recovery
