#pragma once
// Where the selected volume's next data lies: a search that reads the whole
// volume passes over the holes of a sparse image file without reading them
// (they read as zeros and hold no record, no index block, no boot sector).

#include <cstdint>

#include "engine/volume/volume.h"

namespace kelvara::engine {

// The first byte at or after volume_byte (a byte of the volume, counted from
// its first byte) that may hold data, no further than end; end when the
// source holds no data from volume_byte up to end. Sources that cannot tell
// (devices, file systems without a hole map) answer volume_byte.
[[nodiscard]] std::int64_t NextDataByte(const Volume& session, std::int64_t volume_byte,
                                        std::int64_t end);

// The first byte at or after volume_byte of the session's source that may
// hold data, for a search that reads the source from byte 0 (StartByte not
// counted); end when none up to end.
[[nodiscard]] std::int64_t NextSourceDataByte(const Volume& session, std::int64_t source_byte,
                                              std::int64_t end);

// The first byte after source_byte of the session's source where a hole
// begins, no further than end; end where the source cannot tell.
[[nodiscard]] std::int64_t NextSourceHoleByte(const Volume& session, std::int64_t source_byte,
                                              std::int64_t end);

}  // namespace kelvara::engine
