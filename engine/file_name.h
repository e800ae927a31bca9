#pragma once
// The $FILE_NAME attribute: the parent folder and the name. Its value is read
// from byte 24 of the attribute whatever the value-offset field says; the
// namespace byte is ignored, so short (8.3) and long names are treated alike.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/image_bytes.h"

namespace kelvara::engine {

// Offsets from the first byte of the $FILE_NAME attribute.
namespace file_name_field {
constexpr ImagePos kParent = 24;      // 48-bit parent record number (the sequence number follows)
constexpr ImagePos kNameLength = 88;  // name length in UTF-16 units
constexpr ImagePos kName = 90;        // the name's UTF-16 units
}  // namespace file_name_field

// The parent folder's record number: 0 to 2^48 - 1.
[[nodiscard]] std::int64_t ReadParentNumber(std::span<const std::uint8_t> image,
                                            ImagePos file_name_at);

// The name of the $FILE_NAME attribute at file_name_at as UTF-8: a surrogate
// pair gives one character, a lone surrogate unit becomes "?". Position 0
// means the record has no $FILE_NAME: the empty text. A name of up to 255 units
// runs at most 600 bytes past the attribute's start; units beyond the buffer
// read as zero.
[[nodiscard]] std::string ReadRecordName(std::span<const std::uint8_t> image,
                                         ImagePos file_name_at);
// The same into name, whose room is reused: the scan reads every record's
// name into one buffer.
void ReadRecordName(std::span<const std::uint8_t> image, ImagePos file_name_at, std::string& name);

// The name test shared by folder and file discovery: refuses an empty name and
// one beginning with "$" (the NTFS metadata files) and accepts any other whole,
// "=" included (the catalogue keeps such names whole, see CatalogKey).
[[nodiscard]] std::optional<std::string> AcceptName(std::string_view name);
// The same test on name itself: false when it is refused.
[[nodiscard]] bool AcceptNameInPlace(std::string& name);

}  // namespace kelvara::engine
