// The record walk and the field readers on one record of outside bytes,
// placed at every position a scan could give them (the image end included).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/attribute.h"
#include "engine/file_name.h"
#include "engine/mft_record.h"
#include "engine/standard_information.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  const std::vector<std::uint8_t> image(data, data + size);
  ScanObserver observer;
  const bool running = true;
  std::string name;
  for (ImagePos p = 0; p < image.size() || p == 0; p += kRecordSize) {
    const RecordExamination exam = ExamineRecord(image, p, observer, running);
    if (exam.Kind != RecordKind::Folder && exam.Kind != RecordKind::File) {
      continue;
    }
    const AttributePositions& at = exam.Positions;
    ReadRecordName(image, at.FileNameAt, name);
    (void)AcceptNameInPlace(name);
    (void)ReadParentNumber(image, at.FileNameAt);
    (void)ReadCreationTime(image, at.StdInfoAt);
    (void)ReadRecordNumber(image, p);
    if (at.DataAt != 0) {
      (void)ReadDataSize(image, at.DataAt);
      (void)IsResident(image, at.DataAt);
    }
  }
  return 0;
}
