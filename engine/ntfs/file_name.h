#pragma once
// The $FILE_NAME attribute: the parent folder and the name, read by one
// reader of its value (ParentNumberOf, NameOf): the file and folder scans
// give it the value where the attribute cursor places it, the index readers
// an index entry's key; ReadParentNumber and ReadRecordName give it the value
// 24 bytes into a $FILE_NAME attribute laid out as NTFS writes it. A record with one
// name is listed by it whatever its name space; of several names the short
// (8.3) ones are left out beside a long one (ListFileNames).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

// The $FILE_NAME value: offsets from its first byte.
namespace file_name_value {
constexpr std::uint64_t kParent = 0;        // 64-bit reference of the parent folder
constexpr std::uint64_t kCreationTime = 8;  // four 64-bit FILETIMEs
constexpr std::uint64_t kAllocatedSize = 40;
constexpr std::uint64_t kRealSize = 48;
constexpr std::uint64_t kFlags = 56;         // 32-bit file attributes, then 32 reparse bits
constexpr std::uint64_t kNameLength = 64;    // name length in UTF-16 units
constexpr std::uint64_t kNameSpace = 65;     // 0 POSIX, 1 Win32, 2 DOS (8.3), 3 both
constexpr std::uint64_t kName = 66;          // the name's UTF-16 units
constexpr std::uint8_t kShortNameSpace = 2;  // a short name that only stands beside a long one

static_assert(kParent + 8 == kCreationTime && kCreationTime + 4 * 8 == kAllocatedSize,
              "parent reference, then creation, change, record change and access times");
static_assert(kAllocatedSize + 8 == kRealSize && kRealSize + 8 == kFlags &&
                  kFlags + 8 == kNameLength,
              "the two sizes and the flags come before the name length");
static_assert(kNameLength + 1 == kNameSpace && kNameSpace + 1 == kName,
              "one byte each for the name length and name space, then the name");
}  // namespace file_name_value

// Offsets from the first byte of the $FILE_NAME attribute: its value follows
// the 24-byte resident header on every volume NTFS writes.
namespace file_name_field {
constexpr ImagePos kValue = 24;
constexpr ImagePos kParent = kValue + file_name_value::kParent;
constexpr ImagePos kNameLength = kValue + file_name_value::kNameLength;
constexpr ImagePos kNameSpace = kValue + file_name_value::kNameSpace;
constexpr ImagePos kName = kValue + file_name_value::kName;
static_assert(kParent == 24 && kNameLength == 88 && kName == 90);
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

// The same two read from a $FILE_NAME value as the attribute cursor yields it
// (placed by the value-offset field): the parent's record number (0 when the
// value is too short to hold it) and the name, whose units past the value
// read as zero. An empty value has the empty name.
[[nodiscard]] std::int64_t ParentNumberOf(std::span<const std::uint8_t> value);
void NameOf(std::span<const std::uint8_t> value, std::string& name);
[[nodiscard]] std::string NameOf(std::span<const std::uint8_t> value);

// The name test shared by folder and file discovery: refuses an empty name and
// one beginning with "$" (the NTFS metadata files) and accepts any other whole,
// "=" included (the catalogue keeps such names whole, see CatalogKey).
[[nodiscard]] std::optional<std::string> AcceptName(std::string_view name);
// The same test on name itself: false when it is refused.
[[nodiscard]] bool AcceptNameInPlace(std::string& name);

}  // namespace kelvara::engine
