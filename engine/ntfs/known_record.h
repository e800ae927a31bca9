#pragma once
// The MFT records NTFS gives its own files, at the same numbers on every
// volume. Records 0 to 15 hold the metadata files of whichever NTFS wrote
// them last (after a new format, the new one's), never a file of the user's.

#include <cstdint>

namespace kelvara::engine {

enum class KnownRecord : std::int64_t {
  Mft = 0,        // $MFT: the runs of the whole MFT, and its $BITMAP of records in use
  MftMirror = 1,  // $MFTMirr: its $DATA mirrors the first records
  LogFile = 2,
  Volume = 3,
  AttrDef = 4,
  Root = 5,    // the root folder
  Bitmap = 6,  // $Bitmap: the clusters in use
  Boot = 7,
  BadClus = 8,
  Secure = 9,
  UpCase = 10,
  Extend = 11,
  FirstUser = 16,  // the first record that may hold a file or folder of the user's
};

// The record number of a known record.
[[nodiscard]] constexpr std::int64_t RecordNumber(KnownRecord record) {
  return static_cast<std::int64_t>(record);
}

}  // namespace kelvara::engine
