#pragma once
// Byte counts as people read them: "10.5 MB" in decimal units for a list's
// size column, and the exact count with its thousands grouped
// ("10,485,760 bytes") where every byte matters. The words and separators
// come from the language pack; the defaults are English.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara::platform {

struct SizeWords {
  std::string Byte = "byte";    // after a count of 1
  std::string Bytes = "bytes";  // after every other count
  std::string DecimalPoint = ".";
  std::string ThousandsSeparator = ",";
};

// "512 bytes", "1.2 KB", "10.5 MB", "3.1 GB": below 1000 the exact count,
// above it the count in KB, MB, GB or TB (powers of 1000) with one decimal,
// rounded to the nearest tenth; a count that rounds to 1000.0 of a unit is
// written in the next one. A negative count is written as it stands.
[[nodiscard]] std::string DecimalSizeText(std::int64_t bytes, const SizeWords& words = {});

// "10,485,760": the count with its digits in groups of three.
[[nodiscard]] std::string GroupedNumber(std::int64_t count, std::string_view separator = ",");

// "10,485,760 bytes", "1 byte".
[[nodiscard]] std::string ExactBytesText(std::int64_t bytes, const SizeWords& words = {});

}  // namespace kelvara::platform
