#pragma once
// What folder discovery takes of one record of the MFT image: a folder
// record's number, parent number and name, and the parent reference of every
// record (engine/records/folder_list.h). The scan's step 2 walks the image
// and hands each record here (engine/scan/folder_discovery.h).

#include <cstdint>
#include <optional>
#include <string>

#include "engine/records/folder_list.h"
#include "engine/records/imaged_volume.h"
#include "engine/records/mft_record.h"

namespace kelvara::engine {

// Takes the record at pos that ExamineRecord examined into folders, unless
// it is neither a folder nor a file, or an extension record: a file record's
// parent reference is noted (read before its fix-up; one over the last two
// bytes of a 512-byte stride is passed over); a folder record is fixed up in
// the image, its parent reference noted, and, when its name is accepted
// (AcceptFolderName), it is appended with its number, parent number and
// name, and its image position noted. name is the caller's buffer, reused for
// every record. Returns the number of the folder appended, if one was.
std::optional<std::int64_t> AddFolderRecord(ImagedVolume& session, ImagePos pos,
                                            const RecordExamination& record, FolderList& folders,
                                            std::string& name);

// The name test of a folder: AcceptNameInPlace, then each "\" of the name replaced by "_", so that
// one folder stays one level of a path. False when the name is refused.
[[nodiscard]] bool AcceptFolderName(std::string& name);

}  // namespace kelvara::engine
