/*
 * Asks the selected drive's source where data and holes begin, so that a search can jump over
 * holes. When nothing can be told, the answers lean towards reading: data is taken to begin at the
 * byte asked for and to run up to end.
 */
#include "engine/volume/source_holes.h"

#include <algorithm>
#include <optional>

namespace kelvara::engine {

std::int64_t NextSourceDataByte(const Volume& session, std::int64_t source_byte, std::int64_t end) {
  if (source_byte < 0 || source_byte >= end || session.Drives == nullptr) {
    return source_byte;
  }
  const platform::VolumeSource* source = session.Drives->Find(session.SelectedDrive);
  if (source == nullptr) {
    return source_byte;
  }
  std::optional<std::uint64_t> next;
  {
    // The gate is held only for the query and released at the end of this block.
    const auto gate = session.Reads.Enter();
    if (!gate.Entered()) {
      return source_byte;  // refused (ReadGate): nothing told
    }
    next = source->NextData(static_cast<std::uint64_t>(source_byte));
  }
  // No value means that no data follows, so the caller may pass over everything up to end.
  if (!next) {
    return end;
  }
  // A source that answers below the byte asked for tells nothing.
  if (*next <= static_cast<std::uint64_t>(source_byte)) {
    return source_byte;
  }
  return *next >= static_cast<std::uint64_t>(end) ? end : static_cast<std::int64_t>(*next);
}

std::int64_t NextSourceHoleByte(const Volume& session, std::int64_t source_byte, std::int64_t end) {
  if (source_byte < 0 || source_byte >= end || session.Drives == nullptr) {
    return end;
  }
  const platform::VolumeSource* source = session.Drives->Find(session.SelectedDrive);
  if (source == nullptr) {
    return end;
  }
  std::uint64_t hole = UINT64_MAX;
  {
    const auto gate = session.Reads.Enter();
    if (!gate.Entered()) {
      return end;  // refused (ReadGate): nothing told
    }
    hole = source->NextHole(static_cast<std::uint64_t>(source_byte));
  }
  // A hole reported at source_byte itself also gives end, so the question makes sense only from a
  // byte that holds data, such as one NextSourceDataByte returned.
  if (hole <= static_cast<std::uint64_t>(source_byte) || hole >= static_cast<std::uint64_t>(end)) {
    return end;
  }
  return static_cast<std::int64_t>(hole);
}

std::int64_t NextDataByte(const Volume& session, std::int64_t volume_byte, std::int64_t end) {
  const std::int64_t start = std::max<std::int64_t>(session.Geometry.StartByte.Value(), 0);
  if (volume_byte < 0 || volume_byte >= end || start > INT64_MAX - end) {
    return volume_byte;
  }
  // Shifts to source positions and back: with the volume at 1048576 and data next at source byte
  // 3145728, a question from volume byte 0 gives 2097152. The test above keeps start + end from
  // overflowing.
  return NextSourceDataByte(session, start + volume_byte, start + end) - start;
}

}  // namespace kelvara::engine
