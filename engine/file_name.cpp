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
  if (file_name_at == 0) {
    return name;
  }
  const unsigned units = LoadU8(image, file_name_at + file_name_field::kNameLength);
  name.reserve(units);
  for (unsigned j = 0; j < units; ++j) {
    platform::AppendUtf16Unit(name, LoadU16(image, file_name_at + file_name_field::kName + 2 * j));
  }
  return name;
}

std::optional<std::string> AcceptName(std::string_view name) {
  if (name.empty() || name.front() == '$') {
    return std::nullopt;
  }
  std::string accepted(name);
  if (const std::size_t equals = accepted.find('='); equals != std::string::npos) {
    accepted.erase(equals, 1);
  }
  return accepted;
}

}  // namespace kelvara::engine
