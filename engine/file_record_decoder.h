#pragma once
// Turns one catalogued file record back into what is needed to copy the file:
// the bytes themselves when the data is resident, otherwise the runs of
// clusters that hold them. Works on the MFT image only; the volume is not read.

#include <cstdint>

#include "engine/scan_observer.h"
#include "engine/scan_session.h"

namespace kelvara::engine {

// Decodes the record at byte offset of session.MFTImage into
// session.CurrentFile. First RunList is emptied, DataResident is false and
// ResidentSize and DataSize are 0; no other field of CurrentFile is touched.
// Then the record's fix-up is applied (repeatable) and its attributes are
// walked from the first-attribute offset while their type byte is at most
// 0x80; the last $DATA met before a higher type is decoded:
//   - resident: DataResident true, ResidentData holds the value and
//     ResidentSize and DataSize its length (the low 16 bits of the value
//     length); a value that reaches past the record is cut at its end;
//   - non-resident: DataSize is the real size, RunList the stored runs.
// The walk, the value and the run list never leave the record's 1024 bytes: a
// walk that reaches the record's end, or meets an attribute length of 0, ends
// with no data attribute (the first outputs stay).
// The observer processes pending messages once per attribute and once per run
// header; no flag is tested. Returns false, with only the first outputs set,
// when the record does not lie wholly inside the image.
[[nodiscard]] bool DecodeFileRecord(ScanSession& session, std::int64_t offset,
                                    ScanObserver& observer);

}  // namespace kelvara::engine
