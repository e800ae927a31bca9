#include "engine/scan/folder_discovery.h"

#include <algorithm>
#include <string>

#include "engine/ntfs/file_name.h"
#include "engine/records/file_attributes.h"
#include "engine/records/mft_record.h"
#include "engine/scan/step_progress.h"

namespace kelvara::engine {
namespace {
constexpr int kStepLabel = 2;  // the percent label of "2. Find folders"

// Notes the parent reference of the record at p whose $FILE_NAME value lies
// where the attribute cursor placed it (at positions.FileNameValueAt). A file
// record is read before its fix-up (this step leaves files alone): a reference
// over the last two bytes of a 512-byte stride would read the update sequence
// number there, so such a record is passed over.
void NoteParentReference(ScanSession& session, ImagePos p, const AttributePositions& positions) {
  const ImagePos value_at = positions.FileNameValueAt;
  if (value_at == 0 || value_at < p || positions.FileNameValueBytes < 8) {
    return;
  }
  const ImagePos in_record = value_at - p + file_name_value::kParent;
  // The eight bytes must end before the protected two of their stride: no
  // stride end may lie within two bytes after their last one.
  constexpr std::uint64_t kReferenceBytes = 8;
  constexpr std::uint64_t kProtectedBytes = 2;
  if (in_record / kFixupStride !=
      (in_record + kReferenceBytes + kProtectedBytes - 1) / kFixupStride) {
    return;
  }
  const std::span<const std::uint8_t> image(session.MFTImage);
  const std::uint64_t reference = LoadU64(image, value_at + file_name_value::kParent);
  session.Folders.References.Add(static_cast<std::int64_t>(reference & kRecordNumberMask),
                                 static_cast<std::uint16_t>(reference >> kSequenceShift));
}

}  // namespace

bool AcceptFolderName(std::string& name) {
  if (!AcceptNameInPlace(name)) {
    return false;
  }
  // A "\" inside a name (possible on volumes written by Linux) would make
  // two folder levels of one in the folder path.
  std::replace(name.begin(), name.end(), '\\', '_');
  return true;
}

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
    if (record.Kind != RecordKind::Folder && record.Kind != RecordKind::File) {
      continue;
    }
    if (IsExtensionRecord(session.MFTImage, pos)) {
      continue;
    }
    if (record.Kind == RecordKind::File) {
      NoteParentReference(session, pos, record.Positions);
      continue;
    }
    ApplyFixups(session.MFTImage, pos, static_cast<std::uint64_t>(record_size));
    NoteParentReference(session, pos, record.Positions);
    const std::span<const std::uint8_t> image(session.MFTImage);
    const AttributePositions& at = record.Positions;
    std::int64_t parent = 0;
    if (at.AttributeListAt == 0 && at.FileNameCount <= 1) {
      // The one name, read where the cursor placed its value.
      const std::span<const std::uint8_t> name_value =
          image.subspan(static_cast<std::size_t>(at.FileNameValueAt),
                        static_cast<std::size_t>(at.FileNameValueBytes));
      NameOf(name_value, name);
      parent = ParentNumberOf(name_value);
    } else {
      // A short name beside the long one, or the name in an extension
      // record: the folder's (first) long name.
      const FileNames names = ListFileNames(session, pos);
      name = names.Names.empty() ? std::string() : names.Names.front().Name;
      parent = names.Names.empty() ? 0 : names.Names.front().ParentNumber;
    }
    if (!AcceptFolderName(name)) {
      continue;
    }
    session.CurrentFile.RecordNumber = ReadRecordNumber(image, pos);
    session.Folders.Append(session.CurrentFile.RecordNumber, parent, name);
    session.Folders.References.AddFolderRecord(pos);
  }
  observer.Log("Folders found: " + std::to_string(session.Folders.Size()));
}

}  // namespace kelvara::engine
