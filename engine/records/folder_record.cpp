#include "engine/records/folder_record.h"

#include <algorithm>
#include <string>

#include "engine/ntfs/file_name.h"
#include "engine/records/file_attributes.h"

namespace kelvara::engine {
namespace {

// Notes the parent reference of the record at p whose $FILE_NAME value lies
// where the attribute cursor placed it (at positions.FileNameValueAt). A file
// record is read before its fix-up (this step leaves files alone): a reference
// over the last two bytes of a 512-byte stride would read the update sequence
// number there, so such a record is passed over.
void NoteParentReference(const ImagedVolume& session, ImagePos p,
                         const AttributePositions& positions, FolderList& folders) {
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
  folders.References.Add(static_cast<std::int64_t>(reference & kRecordNumberMask),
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

std::optional<std::int64_t> AddFolderRecord(ImagedVolume& session, ImagePos pos,
                                            const RecordExamination& record, FolderList& folders,
                                            std::string& name) {
  if (record.Kind != RecordKind::Folder && record.Kind != RecordKind::File) {
    return std::nullopt;
  }
  if (IsExtensionRecord(session.MFTImage, pos)) {
    return std::nullopt;
  }
  if (record.Kind == RecordKind::File) {
    NoteParentReference(session, pos, record.Positions, folders);
    return std::nullopt;
  }
  ApplyFixups(session.MFTImage, pos, RecordBytes(session.Geometry));
  NoteParentReference(session, pos, record.Positions, folders);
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
    return std::nullopt;
  }
  const std::int64_t number = ReadRecordNumber(image, pos);
  folders.Append(number, parent, name);
  folders.References.AddFolderRecord(pos);
  return number;
}

}  // namespace kelvara::engine
