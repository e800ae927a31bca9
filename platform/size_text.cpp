#include "platform/size_text.h"

#include <array>
#include <string_view>

namespace kelvara::platform {
namespace {

constexpr std::uint64_t kUnitStep = 1000;
// The units above bytes, each kUnitStep times the one before.
constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};

std::string CountText(std::int64_t bytes, const SizeWords& words) {
  return std::to_string(bytes) + " " + (bytes == 1 ? words.Byte : words.Bytes);
}

}  // namespace

std::string DecimalSizeText(std::int64_t bytes, const SizeWords& words) {
  if (bytes < static_cast<std::int64_t>(kUnitStep)) {
    return CountText(bytes, words);
  }
  const auto count = static_cast<std::uint64_t>(bytes);
  std::uint64_t unit = kUnitStep;
  std::size_t index = 0;
  // Tenths of the unit, rounded half up: unit / 10 is whole for every unit.
  std::uint64_t tenths = (count + unit / 20) / (unit / 10);
  while (tenths >= kUnitStep * 10 && index + 1 < kUnits.size()) {
    unit *= kUnitStep;
    ++index;
    tenths = (count + unit / 20) / (unit / 10);
  }
  return std::to_string(tenths / 10) + words.DecimalPoint + std::to_string(tenths % 10) + " " +
         std::string(kUnits[index]);
}

std::string GroupedNumber(std::int64_t count, std::string_view separator) {
  const std::string digits = std::to_string(count);
  const std::size_t sign = count < 0 ? 1 : 0;
  std::string grouped = digits.substr(0, sign);
  const std::size_t length = digits.size() - sign;
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0) {
      grouped += separator;
    }
    grouped += digits[sign + i];
  }
  return grouped;
}

std::string ExactBytesText(std::int64_t bytes, const SizeWords& words) {
  return GroupedNumber(bytes, words.ThousandsSeparator) + " " +
         (bytes == 1 ? words.Byte : words.Bytes);
}

}  // namespace kelvara::platform
