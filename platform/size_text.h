#pragma once
// Byte counts as people read them: "10.5 MB" in decimal units for a list's
// size column, the exact count with its thousands grouped
// ("10,485,760 bytes") where every byte matters, and binary units ("4.5 GiB",
// "4 KiB") for volumes, clusters and reads. The words and separators of the
// decimal and exact forms come from the language pack; the defaults are
// English. The decimal and binary forms are one formatter: a count in the
// largest unit that keeps it below the next, in tenths rounded half up.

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

// The forms of a size in binary units (powers of 1024), each where its
// readers expect it. Below the smallest unit a form shows, the count in bytes
// ("1 byte", "512 bytes").
enum class BinarySizeForm {
  // "1023 bytes", "1 KiB", "4.5 GiB", "5000 TiB": KiB to TiB with at most one
  // decimal (".0" left out). A volume's size.
  Rounded,
  // "512 bytes", "1 MiB", "15.5 MiB", "2048 GiB": as Rounded, from MiB to GiB.
  // Where an old volume lies and how large it is; free space.
  RoundedFromMiB,
  // "0.5 KiB", "3.0 MiB", "2048.0 GiB": KiB to GiB, always one decimal (also
  // below 1 KiB). The bytes a scan read.
  OneDecimal,
  // "512 B", "4 KiB", "2 MiB": the largest of MiB and KiB that the size is a
  // whole number of, else the count in B. A cluster size, a stretch of a file.
  Whole,
};

[[nodiscard]] std::string BinarySizeText(std::uint64_t bytes, BinarySizeForm form);

// "10,485,760": the count with its digits in groups of three.
[[nodiscard]] std::string GroupedNumber(std::int64_t count, std::string_view separator = ",");

// "10,485,760 bytes", "1 byte".
[[nodiscard]] std::string ExactBytesText(std::int64_t bytes, const SizeWords& words = {});

}  // namespace kelvara::platform
