#include "engine/ntfs/file_name.h"

#include <bit>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace kelvara::engine {
namespace {
constexpr std::uint64_t kParentNumberMask = 0xFFFFFFFFFFFFull;  // the low 48 bits of a reference
// The bits of four UTF-16 units, loaded as one little-endian number, that are
// all zero when the four are ASCII: every high byte and each low byte's top bit.
constexpr std::uint64_t kNotAsciiUnits = 0xFF80FF80FF80FF80ull;

// The value of the $FILE_NAME attribute at file_name_at, as NTFS lays it out
// (24 bytes in), up to the end of image; empty when it starts beyond.
std::span<const std::uint8_t> ValueAt(std::span<const std::uint8_t> image, ImagePos file_name_at) {
  const ImagePos value = file_name_at + file_name_field::kValue;
  return value < image.size() ? image.subspan(static_cast<std::size_t>(value))
                              : std::span<const std::uint8_t>();
}
}  // namespace

std::int64_t ReadParentNumber(std::span<const std::uint8_t> image, ImagePos file_name_at) {
  return ParentNumberOf(ValueAt(image, file_name_at));
}

std::string ReadRecordName(std::span<const std::uint8_t> image, ImagePos file_name_at) {
  std::string name;
  ReadRecordName(image, file_name_at, name);
  return name;
}

namespace {

// Appends to name the name whose length byte lies at length_at of image, its
// units right behind it; units beyond image read as zero.
void AppendName(std::span<const std::uint8_t> image, ImagePos length_at, std::string& name) {
  static_assert(file_name_value::kName == file_name_value::kNameLength + 2);
  const unsigned units = LoadU8(image, length_at);
  const ImagePos first = length_at + 2;
  if (!InBounds(image, first, 2 * std::uint64_t{units})) {
    // The name runs off the buffer: the bounded loads read the missing units as zero.
    std::vector<std::uint16_t> loaded(units);
    for (unsigned j = 0; j < units; ++j) {
      loaded[j] = LoadU16(image, first + 2 * j);
    }
    platform::AppendUtf16(name, loaded.data(), loaded.size());
    return;
  }
  const std::uint8_t* bytes = image.data() + first;
  unsigned j = 0;
  while (j < units) {
    // A run of ASCII units, the common case, is copied as it is into room
    // made for the rest of the name.
    std::size_t used = name.size();
    name.resize(used + (units - j));
    char* out = name.data();
    // Four units at a time while all four are ASCII (their high bytes zero,
    // their low bytes below 0x80), then one at a time.
    for (; std::endian::native == std::endian::little && j + 4 <= units; j += 4) {
      std::uint64_t four = 0;
      std::memcpy(&four, bytes + 2 * j, sizeof(four));
      if ((four & kNotAsciiUnits) != 0) {
        break;
      }
      for (unsigned k = 0; k < 4; ++k) {
        out[used++] = static_cast<char>(bytes[2 * (j + k)]);
      }
    }
    for (; j < units && bytes[2 * j + 1] == 0 && bytes[2 * j] < 0x80; ++j) {
      out[used++] = static_cast<char>(bytes[2 * j]);
    }
    name.resize(used);
    if (j < units) {
      const auto unit = static_cast<std::uint16_t>(bytes[2 * j] | (bytes[2 * j + 1] << 8));
      // A surrogate pair is one character outside the Basic Multilingual Plane.
      if (j + 1 < units &&
          platform::AppendUtf16Pair(
              name, unit, static_cast<std::uint16_t>(bytes[2 * j + 2] | (bytes[2 * j + 3] << 8)))) {
        j += 2;
      } else {
        platform::AppendUtf16Unit(name, unit);
        ++j;
      }
    }
  }
}

}  // namespace

void ReadRecordName(std::span<const std::uint8_t> image, ImagePos file_name_at, std::string& name) {
  name.clear();
  if (file_name_at == 0) {
    return;
  }
  NameOf(ValueAt(image, file_name_at), name);
}

std::int64_t ParentNumberOf(std::span<const std::uint8_t> value) {
  // Eight bytes read, six kept: the same number as a six-byte read, bytes
  // beyond the value counting as zero either way.
  return static_cast<std::int64_t>(LoadU64(value, file_name_value::kParent) & kParentNumberMask);
}

void NameOf(std::span<const std::uint8_t> value, std::string& name) {
  name.clear();
  if (value.empty()) {
    return;
  }
  AppendName(value, file_name_value::kNameLength, name);
}

std::string NameOf(std::span<const std::uint8_t> value) {
  std::string name;
  NameOf(value, name);
  return name;
}

std::optional<std::string> AcceptName(std::string_view name) {
  std::string accepted(name);
  if (!AcceptNameInPlace(accepted)) {
    return std::nullopt;
  }
  return accepted;
}

bool AcceptNameInPlace(std::string& name) {
  return !name.empty() && name.front() != '$';
}

}  // namespace kelvara::engine
