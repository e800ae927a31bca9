#pragma once
// One MFT record in the MFT image: the header fields the scan reads, the
// attribute walk that tells folders from files, and the update-sequence
// fix-up. Records are never copied: every reader works on the image bytes at
// the record's position, and every read is bounded by the image buffer.

#include <cstdint>
#include <span>

#include "engine/base/image_bytes.h"
#include "engine/base/work_observer.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/ntfs/record_fixups.h"
#include "engine/records/imaged_volume.h"

namespace kelvara::engine {

// The size of the records of the geometry's MFT, as an image length (the
// default size for a geometry that states none, so that no walk steps by 0).
[[nodiscard]] inline std::uint64_t RecordBytes(const VolumeGeometry& geometry) {
  return static_cast<std::uint64_t>(geometry.BytesPerRecord > 0 ? geometry.BytesPerRecord
                                                                : kDefaultBytesPerRecord);
}

// Records are VolumeGeometry::BytesPerRecord bytes (1, 2 or 4 KiB) and lie at
// multiples of that size in the MFT image.

// The header fields keep their old name for the readers that use it.
namespace record_field = record_header;

enum class RecordKind { Rejected, Interrupted, Folder, File };

// Image positions of the attributes the walk notes; 0 means none was met. Of
// several attributes of one type the last one met wins. DataAt is the unnamed
// $DATA only, the file's own data: a named stream is never taken for it.
struct AttributePositions {
  ImagePos StdInfoAt = 0;
  ImagePos FileNameAt = 0;
  // The value of that $FILE_NAME where its value-offset field places it,
  // checked by the attribute cursor to lie inside the attribute (0 bytes when
  // the record has none).
  ImagePos FileNameValueAt = 0;
  std::uint64_t FileNameValueBytes = 0;
  ImagePos DataAt = 0;
  ImagePos IndexRootAt = 0;
  ImagePos IndexAllocationAt = 0;
  ImagePos AttributeListAt = 0;  // $ATTRIBUTE_LIST: more attributes in extension records
  int FileNameCount = 0;         // $FILE_NAME attributes met (hard links, short names)
};

struct RecordExamination {
  RecordKind Kind = RecordKind::Rejected;
  AttributePositions Positions;  // not to be used unless Kind is Folder or File
  // The walk met a damaged attribute (only with CursorOptions::ListDamaged:
  // otherwise the record is Rejected). Positions hold what came before it.
  bool Damaged = false;
  // The size of the unnamed $DATA met (RecordAttribute::DataSize); 0 without
  // one and 0 for a Damaged walk, whose data the decoder does not trust either.
  std::int64_t DataSize = 0;
};

// Tests the record of record_size bytes at image position p and walks its
// attributes with the one attribute cursor (engine/ntfs/attribute_cursor.h). The
// observer processes pending messages before each step of the walk; when
// scan_running is false afterwards the walk stops with Interrupted. A record
// is Rejected when its signature is not "FI", when it does not lie wholly
// inside the image, or when its walk is Damaged and options.ListDamaged is
// not set. A record carrying $INDEX_ROOT or $INDEX_ALLOCATION is a Folder,
// any other a File.
[[nodiscard]] RecordExamination ExamineRecord(std::span<const std::uint8_t> image, ImagePos p,
                                              std::uint64_t record_size, WorkObserver& observer,
                                              const bool& scan_running,
                                              CursorOptions options = kDecoderCursor);

// The same on the session's MFT image, record size and ScanRunning flag, with
// the scan's options (inline: both scan steps call it for every record).
[[nodiscard]] inline RecordExamination ExamineRecord(const ImagedVolume& session, ImagePos p,
                                                     WorkObserver& observer) {
  return ExamineRecord(std::span<const std::uint8_t>(session.MFTImage), p,
                       RecordBytes(session.Geometry), observer, session.ScanRunning, kScanCursor);
}

// True for an extension record: it holds attributes of another (base) record
// and is no file of its own.
[[nodiscard]] inline bool IsExtensionRecord(std::span<const std::uint8_t> image, ImagePos p) {
  return LoadU64(image, p + record_field::kBaseRecord) != 0;
}

// The record's own number, 0 to 4294967295.
[[nodiscard]] inline std::int64_t ReadRecordNumber(std::span<const std::uint8_t> image,
                                                   ImagePos p) {
  return LoadU32(image, p + record_field::kRecordNumber);
}

}  // namespace kelvara::engine
