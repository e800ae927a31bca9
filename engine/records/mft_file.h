#pragma once
// TMFTFile: the fields of one found or decoded file. File discovery fills one
// per record it lists, the decoder the data fields of the one it is given
// (the front ends decode into the session's CurrentFile); each overwrites
// only the fields it sets.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ntfs/data_runs.h"

namespace kelvara::engine {

// A compressed attribute whose unit field gives no unit NTFS makes (0, or more
// than 2^8 clusters): its clusters hold LZNT1 chunks of unknown extent, so its
// bytes cannot be decompressed and must not be copied as plain data.
inline constexpr std::int32_t kUnusableCompressionUnit = -1;

struct TMFTFile {
  std::int64_t ParentNumber = 0;  // parent folder number, 0 to 2^48 - 1
  std::string FileName;           // the accepted name
  std::string FilePath;           // the catalogue section built for the file, ending in "\"
  std::int64_t DataSize = 0;      // bytes of data
  bool DataResident = false;      // the data lies inside the record (set by the decoder)
  std::int32_t ResidentSize = 0;  // bytes in ResidentData
  std::vector<std::uint8_t> ResidentData;
  std::vector<DataRun> RunList;  // the data runs in file order (set by the decoder)
  // Set by the decoder for non-resident data:
  std::int64_t InitializedSize = 0;  // bytes from here to DataSize read as zeros
  // Clusters per compression unit; 0: not compressed; kUnusableCompressionUnit:
  // compressed, but with a unit NTFS does not make.
  std::int32_t CompressionUnit = 0;
  std::int64_t MissingClusters = 0;  // clusters whose extension record was not found (zeros)
  bool RecordDamaged = false;  // the record's attributes could not be walked: no data is known
  // The record's sizes passed its allocated size or what the volume can hold
  // (engine/ntfs/data_bounds.h): DataSize is bounded, and the file is damaged.
  bool SizeDamaged = false;
};

}  // namespace kelvara::engine
