/*
 * Examines the MFT image record by record and passes each result to AddFolderRecord, filling the
 * folder list that path building later climbs.
 */
#include "engine/scan/folder_discovery.h"

#include <optional>
#include <string>

#include "engine/records/mft_record.h"
#include "engine/scan/step_progress.h"

namespace kelvara::engine {
namespace {
constexpr int kStepLabel = 2;  // the percent label of "2. Find folders"
}  // namespace

void FindFolders(ScanSession& session, ScanObserver& observer) {
  const auto image_size = static_cast<std::int64_t>(session.MFTImageSize);
  const auto record_size = static_cast<std::int64_t>(RecordBytes(session.Geometry));
  StepProgress progress(kStepLabel, image_size);
  std::string name;  // reused for every record
  for (std::int64_t p = 0; p < image_size; p += record_size) {
    // A cut-off last record is passed over: with 2500 image bytes and 1024-byte records, 2048 +
    // 1024 exceeds 2500.
    if (p + record_size > image_size) {
      continue;
    }
    if (!PumpAndContinue(session, observer)) {
      continue;
    }
    progress.At(p, observer);
    const auto pos = static_cast<ImagePos>(p);
    const RecordExamination record = ExamineRecord(session, pos, observer);
    (void)AddFolderRecord(session, pos, record, session.Folders, name);
  }
  // Also reached after a Stop or Skip; the count then covers only the records examined before it.
  observer.Log("Folders found: " + std::to_string(session.Folders.Size()));
}

}  // namespace kelvara::engine
