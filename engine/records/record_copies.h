#pragma once
// Copies of MFT records found twice in the MFT image: the MFT's mirror
// ($MFTMirr) holds copies of its first records, a whole cluster of them (2048
// records where clusters were 2 MiB), and the locator finds that cluster as
// an MFT of its own. A record is the same record found again when its number
// and sequence number are those of one found before and either its bytes,
// fixed up, are the same (the update sequence array aside) or it states the
// same creation time (the same file in an older state: a mirror not written
// since). Another file system's record of that number and sequence (a format
// numbers anew) is another file's and stays. Of such copies one is kept; the
// others are left out of the image, so that every step after the load lists
// the file once.

#include <cstdint>
#include <span>

namespace kelvara::engine {

// True when every 512-byte stride of the record (record_size bytes, not yet
// fixed up) ends in the update sequence number, as a record written whole
// does; false for a torn or damaged one and for an update sequence array
// that does not fit the record's first stride.
[[nodiscard]] bool FixupsCheck(std::span<const std::uint8_t> record);

// Leaves out every record of the first image_size bytes of image (records of
// record_size bytes, not yet fixed up) that is a copy of another one: the
// copy kept is the best (its fixups check, then its attributes are whole),
// the first in the image of equally good ones. A
// record left out has its signature cleared, so no later step takes it for a
// record. Records that store no number of their own (NTFS before 3.1) are
// kept as they are. Returns the count left out.
std::int64_t LeaveOutRecordCopies(std::span<std::uint8_t> image, std::int64_t image_size,
                                  std::uint64_t record_size);

}  // namespace kelvara::engine
