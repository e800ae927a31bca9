#include "engine/folder_discovery.h"

#include <string>

#include "engine/file_name.h"
#include "engine/mft_record.h"
#include "engine/step_progress.h"

namespace kelvara::engine {
namespace {
constexpr int kStepLabel = 2;  // the percent label of "2. Find folders"
}  // namespace

void FindFolders(ScanSession& session, ScanObserver& observer) {
  const auto image_size = static_cast<std::int64_t>(session.MFTImageSize);
  const auto record_size = static_cast<std::int64_t>(kRecordSize);
  StepProgress progress(kStepLabel, image_size);
  std::string name;  // reused for every record
  for (std::int64_t p = 0; p < image_size; p += record_size) {
    if (p + record_size > image_size) {
      continue;
    }
    if (!PumpAndContinue(session, observer)) {
      continue;
    }
    progress.At(p, observer);
    const auto pos = static_cast<ImagePos>(p);
    const RecordExamination record = ExamineRecord(session, pos, observer);
    if (record.Kind != RecordKind::Folder) {
      continue;
    }
    ApplyFixups(session.MFTImage, pos);
    const std::span<const std::uint8_t> image(session.MFTImage);
    ReadRecordName(image, record.Positions.FileNameAt, name);
    if (!AcceptNameInPlace(name)) {
      continue;
    }
    session.CurrentFile.RecordNumber = ReadRecordNumber(image, pos);
    session.Folders.Append(session.CurrentFile.RecordNumber,
                           ReadParentNumber(image, record.Positions.FileNameAt), name);
  }
  observer.Log("Folders found: " + std::to_string(session.Folders.Size()));
}

}  // namespace kelvara::engine
