// The record walk and the field readers on one record of outside bytes,
// placed at every position a scan could give them (the image end included).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/work_observer.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/file_name.h"
#include "engine/ntfs/standard_information.h"
#include "engine/records/mft_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  const std::vector<std::uint8_t> image(data, data + size);
  WorkObserver observer;
  const bool running = true;
  std::string name;
  // Records of 1, 2 and 4 KiB, chosen by the first byte.
  const std::uint64_t record_size = std::uint64_t{1024} << (size > 0 ? data[0] % 3 : 0);
  for (ImagePos p = 0; p < image.size() || p == 0; p += record_size) {
    // The scan's leniency on every second record, the decoder's rules on the others.
    const CursorOptions options = (p / record_size) % 2 == 0 ? kScanCursor : kDecoderCursor;
    const RecordExamination exam = ExamineRecord(image, p, record_size, observer, running, options);
    if (exam.Kind != RecordKind::Folder && exam.Kind != RecordKind::File) {
      continue;
    }
    const AttributePositions& at = exam.Positions;
    ReadRecordName(image, at.FileNameAt, name);
    (void)AcceptNameInPlace(name);
    (void)ReadParentNumber(image, at.FileNameAt);
    (void)ReadCreationTime(image, at.StdInfoAt);
    (void)ReadRecordNumber(image, p);
    // Every attribute of the record again, as the decoder walks it.
    if (p + record_size <= image.size()) {
      AttributeCursor cursor(std::span<const std::uint8_t>(image).subspan(p, record_size));
      RecordAttribute attribute;
      while (cursor.Next(attribute)) {
        (void)attribute.DataSize();
        (void)attribute.Value();
        (void)attribute.StartVcn();
      }
    }
  }
  return 0;
}
