/*
 * Reads the parent number and the name out of a $FILE_NAME attribute and decides whether a name is
 * accepted. The name is converted from UTF-16 units to UTF-8 in a string the caller supplies; the
 * forms that return a value wrap the ones that work on such a string.
 */
#include "engine/file_name.h"

#include "platform/text.h"

namespace kelvara::engine {
namespace {
constexpr std::uint64_t kParentNumberMask = 0xFFFFFFFFFFFFull;  // the low 48 bits of a reference
}  // namespace

std::int64_t ReadParentNumber(std::span<const std::uint8_t> image, ImagePos file_name_at) {
  return static_cast<std::int64_t>(LoadLE(image, file_name_at + file_name_field::kParent, 6) &
                                   kParentNumberMask);
}

std::string ReadRecordName(std::span<const std::uint8_t> image, ImagePos file_name_at) {
  std::string name;
  ReadRecordName(image, file_name_at, name);
  return name;
}

void ReadRecordName(std::span<const std::uint8_t> image, ImagePos file_name_at, std::string& name) {
  name.clear();
  if (file_name_at == 0) {
    return;
  }
  const unsigned units = LoadU8(image, file_name_at + file_name_field::kNameLength);
  const ImagePos first = file_name_at + file_name_field::kName;
  // One check covers the whole name, so the second loop can read the bytes directly; 255 units
  // need 510 bytes.
  if (!InBounds(image, first, 2 * std::uint64_t{units})) {
    // The name runs off the buffer: the bounded loads read the missing units as zero.
    for (unsigned j = 0; j < units; ++j) {
      platform::AppendUtf16Unit(name, LoadU16(image, first + 2 * j));
    }
    return;
  }
  const std::uint8_t* bytes = image.data() + first;
  for (unsigned j = 0; j < units; ++j) {
    // Low byte first: 0xE9 0x00 gives 0x00E9, which is past ASCII and goes through the conversion.
    const auto unit = static_cast<std::uint16_t>(bytes[2 * j] | (bytes[2 * j + 1] << 8));
    if (unit < 0x80) {
      name.push_back(static_cast<char>(unit));  // the common case: ASCII is copied as it is
    } else {
      platform::AppendUtf16Unit(name, unit);
    }
  }
}

std::optional<std::string> AcceptName(std::string_view name) {
  std::string accepted(name);
  if (!AcceptNameInPlace(accepted)) {
    return std::nullopt;
  }
  return accepted;
}

bool AcceptNameInPlace(std::string& name) {
  // The empty test has to come first, since front() on an empty string is undefined.
  if (name.empty() || name.front() == '$') {
    return false;
  }
  if (const std::size_t equals = name.find('='); equals != std::string::npos) {
    name.erase(equals, 1);
  }
  return true;
}

}  // namespace kelvara::engine
