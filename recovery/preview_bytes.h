#pragma once
// The first bytes of a found file, read straight from the volume into memory
// for the results window's preview pane: the same decoding and the same checks
// as a restore (resident data, runs held against the volume, holes, compressed
// units, unreadable clusters), but nothing is written anywhere and no more is
// read than the pane shows. The volume is only read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/scan/scan_session.h"

namespace kelvara::recovery {

// Text and the hex view show the first 64 KiB: a screenful many times over,
// read in a few milliseconds, and small enough to lay out at once as text
// (4096 hex lines) whenever the selected row changes.
inline constexpr std::size_t kPreviewTextBytes = std::size_t{64} << 10;
// A picture is decoded whole, so its bytes are read whole up to this bound:
// the photographs of a camera or a phone lie well below it, and the pane keeps
// at most this much per selected row. A larger picture is not read.
inline constexpr std::size_t kPreviewPictureBytes = std::size_t{32} << 20;

enum class PreviewStatus {
  Read,         // Bytes are the file's first bytes (all of them unless Longer)
  NoData,       // the file holds no bytes (size 0, no data attribute)
  NoRecord,     // the entry names no record inside the MFT image
  Unsound,      // the record, its run list or its size are damaged: nothing is shown
  Unreadable,   // some of the bytes could not be read or found: nothing is shown
  TooLarge,     // a picture of more than kPreviewPictureBytes: Bytes are its first
                // kPreviewTextBytes only, the picture is not decoded
  Overwritten,  // every cluster of the file is in use today: they hold later files'
                // bytes, so nothing is read
};

struct PreviewBytes {
  PreviewStatus Status = PreviewStatus::NoRecord;
  // The bytes read; empty unless Status is Read or TooLarge.
  std::vector<std::uint8_t> Bytes;
  // The file's size as its record gives it, held against its runs.
  std::int64_t FileSize = 0;
  // The file has more bytes than Bytes holds.
  bool Longer = false;
  // Set when the scan found some of the file's clusters in use today: the
  // share of its bytes (1 to 99) that may be another file's. Bytes are read
  // as they lie all the same.
  std::optional<int> OverwrittenPercent;
};

// Reads the first limit bytes (at most) of the file whose record lies at
// record_offset of the session's MFT image. Only the clusters those bytes lie
// in are read (rounded up to whole sectors; a compressed file by whole
// compression units). The record is decoded as a restore decodes it, but
// session.CurrentFile is left as it was, so a read made between the runs of
// a restore leaves the restore's record alone; no messages are processed.
// Clusters whose extension record is missing count against the whole file
// (the decoder does not say where they lie): such a file is Unreadable.
[[nodiscard]] PreviewBytes ReadPreviewBytes(engine::ScanSession& session,
                                            std::int64_t record_offset, std::size_t limit);

// A name or first bytes that a picture has: an extension of the picture
// formats in common use, or the signature of one (PNG, JPEG, GIF, BMP, TIFF,
// WebP, ICO).
[[nodiscard]] bool LooksLikePicture(std::string_view name, std::span<const std::uint8_t> first);

// What the preview pane shows for the file name at record_offset: its first
// kPreviewTextBytes, or, when its name or those bytes tell of a picture and the
// file is longer, its whole bytes up to kPreviewPictureBytes (TooLarge past
// that, without reading more). Once the scan has decided the files' states, an
// Overwritten file is not read at all (Status Overwritten: its clusters hold
// today's files) and a partly overwritten one is read with OverwrittenPercent
// set; an Intact or Unknown file, or any file before the states are decided,
// is read as it lies.
[[nodiscard]] PreviewBytes ReadPreview(engine::ScanSession& session, std::int64_t record_offset,
                                       std::string_view name);

}  // namespace kelvara::recovery
