#pragma once
// Names for the readers of a record's attributes: the cursor itself lives in
// engine/ntfs/attribute_cursor.h, the record header in engine/ntfs/mft_record_header.h.

#include <cstdint>
#include <span>
#include <string>

#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/mft_record_header.h"

namespace kelvara::engine {

// The strict walk of the decoder under its older name.
using AttributeWalk = AttributeCursor;

// An attribute name as UTF-8 (a surrogate pair as one character).
[[nodiscard]] std::string AttributeNameText(std::span<const std::uint8_t> name);

}  // namespace kelvara::engine
