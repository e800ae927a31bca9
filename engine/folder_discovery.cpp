#include "engine/folder_discovery.h"

#include <algorithm>
#include <string>

#include "engine/file_attributes.h"
#include "engine/file_name.h"
#include "engine/mft_record.h"
#include "engine/step_progress.h"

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
    if (IsExtensionRecord(session.MFTImage, pos)) {
      continue;
    }
    ApplyFixups(session.MFTImage, pos, static_cast<std::uint64_t>(record_size));
    const std::span<const std::uint8_t> image(session.MFTImage);
    const AttributePositions& at = record.Positions;
    std::int64_t parent = 0;
    if (at.AttributeListAt == 0 && at.FileNameCount <= 1) {
      ReadRecordName(image, at.FileNameAt, name);
      parent = at.FileNameAt != 0 ? ReadParentNumber(image, at.FileNameAt) : 0;
    } else {
      // A short name beside the long one, or the name in an extension
      // record: the folder's (first) long name.
      const FileNames names = ListFileNames(session, pos);
      name = names.Names.empty() ? std::string() : names.Names.front().Name;
      parent = names.Names.empty() ? 0 : names.Names.front().ParentNumber;
    }
    if (!AcceptNameInPlace(name)) {
      continue;
    }
    // A "\" inside a name (possible on volumes written by Linux) would make
    // two folder levels of one in the folder path.
    std::replace(name.begin(), name.end(), '\\', '_');
    session.CurrentFile.RecordNumber = ReadRecordNumber(image, pos);
    session.Folders.Append(session.CurrentFile.RecordNumber, parent, name);
  }
  observer.Log("Folders found: " + std::to_string(session.Folders.Size()));
}

}  // namespace kelvara::engine
