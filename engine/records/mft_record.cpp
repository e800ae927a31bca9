#include "engine/records/mft_record.h"

#include "engine/ntfs/attribute.h"
#include "engine/ntfs/mft_record_header.h"

namespace kelvara::engine {
RecordExamination ExamineRecord(std::span<const std::uint8_t> image, ImagePos p,
                                std::uint64_t record_size, WorkObserver& observer,
                                const bool& scan_running, CursorOptions options) {
  RecordExamination result;
  if (!InBounds(image, p, record_size)) {
    return result;
  }
  const std::span<const std::uint8_t> record =
      image.subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(record_size));
  if (!HasScanSignature(record)) {
    return result;
  }
  AttributeCursor cursor(record, options);
  AttributePositions& at = result.Positions;
  RecordAttribute attribute;
  RecordAttribute data;
  for (;;) {
    observer.ProcessMessages();
    if (!scan_running) {
      result.Kind = RecordKind::Interrupted;
      return result;
    }
    if (!cursor.Next(attribute)) {
      break;
    }
    const ImagePos a = p + attribute.At;
    switch (attribute.Type) {
      case attribute_type::kStandardInformation:
        at.StdInfoAt = a;
        break;
      case attribute_type::kAttributeList:
        at.AttributeListAt = a;
        break;
      case attribute_type::kFileName: {
        at.FileNameAt = a;
        const std::span<const std::uint8_t> value = attribute.Value();
        at.FileNameValueAt =
            value.empty() ? 0 : a + static_cast<ImagePos>(value.data() - attribute.Bytes.data());
        at.FileNameValueBytes = value.size();
        ++at.FileNameCount;
        break;
      }
      case attribute_type::kData:
        if (IsUnnamedData(attribute)) {
          at.DataAt = a;
          data = attribute;
        }
        break;
      case attribute_type::kIndexRoot:
        at.IndexRootAt = a;
        break;
      case attribute_type::kIndexAllocation:
        at.IndexAllocationAt = a;
        break;
      default:
        break;
    }
  }
  result.Damaged = cursor.Damaged();
  if (result.Damaged && !options.ListDamaged) {
    return result;
  }
  result.DataSize = at.DataAt != 0 && !result.Damaged ? data.DataSize() : 0;
  result.Kind =
      (at.IndexRootAt != 0 || at.IndexAllocationAt != 0) ? RecordKind::Folder : RecordKind::File;
  return result;
}

}  // namespace kelvara::engine
