#pragma once
// Byte counts as people read them: "10.5 MB" in decimal units for a list's
// size column, and the exact count with its thousands grouped
// ("10,485,760 bytes") where every byte matters. The words and separators
// come from the language pack; the defaults are English.

#include <cstdint>
#include <optional>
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

// A size as a user types it into a filter: a count with an optional
// decimal part (after words.DecimalPoint or "."), then optionally a unit:
// words.Bytes, "B", "KB", "MB", "GB" or "TB" (powers of 1000, letter case
// aside), blanks allowed around; "10.5 MB" is 10500000. Rounded to the
// nearest byte; nothing for any other text or a size beyond 64 bits.
[[nodiscard]] std::optional<std::int64_t> ParseSizeText(std::string_view text,
                                                        const SizeWords& words = {});

// "10,485,760": the count with its digits in groups of three.
[[nodiscard]] std::string GroupedNumber(std::int64_t count, std::string_view separator = ",");

// "10,485,760 bytes", "1 byte".
[[nodiscard]] std::string ExactBytesText(std::int64_t bytes, const SizeWords& words = {});

}  // namespace kelvara::platform
