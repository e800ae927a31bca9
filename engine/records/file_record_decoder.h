#pragma once
// Turns one catalogued file record back into what is needed to copy the file:
// the bytes themselves when the data is resident, otherwise the runs of
// clusters that hold them. Works on the MFT image; only an attribute list
// that lies outside the record is read from the volume.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/work_observer.h"
#include "engine/records/imaged_volume.h"
#include "engine/records/mft_file.h"

namespace kelvara::engine {

// Decodes the record at byte offset of session.MFTImage into file (the
// scan's session keeps its current file, engine/scan/scan_session.h). First RunList is emptied,
// DataResident is false, ResidentSize, DataSize, InitializedSize, CompressionUnit and
// MissingClusters are 0 and RecordDamaged and SizeDamaged are false; no other
// field of file is touched.
// The file's attributes are those of the record (fix-up applied, walked up to
// the first type above $DATA) and, through its attribute list, those of its
// extension records. The $DATA stream named stream (the unnamed one, the
// file itself, by default) is decoded:
//   - resident: DataResident true, ResidentData holds the value and
//     ResidentSize and DataSize its length (the 32-bit value length, which
//     the attribute cursor holds inside the attribute);
//   - non-resident: the pieces are joined in the order of the clusters of the
//     file they map; DataSize, InitializedSize and the compression unit come
//     from the first piece, the real size bounded by the allocated size and
//     the allocated size by the volume (engine/ntfs/data_bounds.h: SizeDamaged
//     when either was cut); holes are runs with Hole set; a piece whose
//     extension record is missing is a hole of its clusters, counted in
//     MissingClusters.
// A record whose walk (engine/ntfs/attribute_cursor.h, kDecoderCursor) is Damaged
// has no data and sets RecordDamaged: the scan lists such a record with
// size 0, and a restore reports it as damaged rather than as a sound empty file.
// The observer processes pending messages once per attribute and once per run
// header; no flag is tested. Returns false, with only the first outputs set,
// when the record does not lie wholly inside the image.
[[nodiscard]] bool DecodeFileRecord(ImagedVolume& session, std::int64_t offset,
                                    WorkObserver& observer, TMFTFile& file,
                                    std::string_view stream = {});

// The names of the file's named $DATA streams (UTF-8), in record order.
[[nodiscard]] std::vector<std::string> NamedStreams(ImagedVolume& session, std::int64_t offset,
                                                    WorkObserver& observer);

}  // namespace kelvara::engine
