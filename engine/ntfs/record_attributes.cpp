#include "engine/ntfs/record_attributes.h"

#include <vector>

#include "platform/text.h"

namespace kelvara::engine {

std::string AttributeNameText(std::span<const std::uint8_t> name) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
    units.push_back(static_cast<std::uint16_t>(name[i] | (name[i + 1] << 8)));
  }
  std::string text;
  platform::AppendUtf16(text, units.data(), units.size());
  return text;
}

}  // namespace kelvara::engine
