#include "platform/size_text.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvara::platform {
namespace {

constexpr std::uint64_t kUnitStep = 1000;
// The units above bytes, each kUnitStep times the one before.
constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};
constexpr std::uint64_t kBinaryStep = 1024;
// The binary units above bytes, each kBinaryStep times the one before.
constexpr std::array<std::string_view, 4> kBinaryUnits = {"KiB", "MiB", "GiB", "TiB"};
constexpr std::size_t kKiB = 0;  // positions in kBinaryUnits
constexpr std::size_t kMiB = 1;
constexpr std::size_t kGiB = 2;
constexpr std::size_t kTiB = 3;

std::string CountText(std::int64_t bytes, const SizeWords& words) {
  return std::to_string(bytes) + " " + (bytes == 1 ? words.Byte : words.Bytes);
}

// Which units a scaled size may take and how its decimal is written.
struct ScaledForm {
  std::uint64_t Step = kUnitStep;  // each unit is Step times the one before
  std::span<const std::string_view> Units;
  std::size_t Smallest = 0;  // the positions in Units of the first and last unit used
  std::size_t Largest = 0;
  bool CountBelowSmallest = true;  // below the smallest unit: the count, or a fraction of it
  bool KeepZeroDecimal = true;     // "3.0 MB", or "3 MB"
};

// The count in the largest unit of the form whose tenths, rounded half up,
// stay below Step whole units; a count that rounds to Step of a unit is
// written in the next one. Exact for every 64-bit count.
std::string ScaledText(std::uint64_t count, const ScaledForm& form, const SizeWords& words) {
  std::uint64_t unit = form.Step;
  for (std::size_t i = 0; i < form.Smallest; ++i) {
    unit *= form.Step;
  }
  if (form.CountBelowSmallest && count < unit) {
    return CountText(static_cast<std::int64_t>(count), words);
  }
  const auto tenths_of = [&count](std::uint64_t u) {
    return count / u * 10 + (count % u * 10 + u / 2) / u;
  };
  std::size_t index = form.Smallest;
  std::uint64_t tenths = tenths_of(unit);
  while (tenths >= form.Step * 10 && index < form.Largest) {
    unit *= form.Step;
    ++index;
    tenths = tenths_of(unit);
  }
  std::string text = std::to_string(tenths / 10);
  if (form.KeepZeroDecimal || tenths % 10 != 0) {
    text += words.DecimalPoint + std::to_string(tenths % 10);
  }
  return text + " " + std::string(form.Units[index]);
}

// text without blanks at both ends.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The bytes a unit stands for; nothing for a text that names none.
std::optional<std::uint64_t> UnitBytes(std::string_view unit, const SizeWords& words) {
  if (unit.empty() || SameLetters(unit, "B") || SameLetters(unit, words.Bytes) ||
      SameLetters(unit, words.Byte)) {
    return 1;
  }
  std::uint64_t bytes = kUnitStep;
  for (const std::string_view name : kUnits) {
    if (SameLetters(unit, name)) {
      return bytes;
    }
    bytes *= kUnitStep;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ParseSizeText(std::string_view text, const SizeWords& words) {
  text = TrimBlanks(text);
  std::size_t at = 0;
  std::uint64_t whole = 0;
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(INT64_MAX);
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    if (whole > (kLargest - digit) / 10) {
      return std::nullopt;
    }
    whole = whole * 10 + digit;
    ++at;
  }
  if (at == 0) {
    return std::nullopt;
  }
  long double fraction = 0;
  const std::string_view rest = text.substr(at);
  std::size_t point = 0;
  if (!words.DecimalPoint.empty() && rest.starts_with(words.DecimalPoint)) {
    point = words.DecimalPoint.size();
  } else if (rest.starts_with(".")) {
    point = 1;
  }
  if (point > 0) {
    at += point;
    long double scale = 0.1L;
    const std::size_t digits_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += scale * static_cast<long double>(text[at] - '0');
      scale /= 10;
      ++at;
    }
    if (at == digits_start) {
      return std::nullopt;
    }
  }
  const std::optional<std::uint64_t> unit = UnitBytes(TrimBlanks(text.substr(at)), words);
  if (!unit || whole > kLargest / *unit) {
    return std::nullopt;
  }
  const auto extra = static_cast<std::uint64_t>(fraction * static_cast<long double>(*unit) + 0.5L);
  if (whole * *unit > kLargest - extra) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(whole * *unit + extra);
}

std::string DecimalSizeText(std::int64_t bytes, const SizeWords& words) {
  if (bytes < static_cast<std::int64_t>(kUnitStep)) {
    return CountText(bytes, words);
  }
  return ScaledText(static_cast<std::uint64_t>(bytes),
                    ScaledForm{kUnitStep, kUnits, 0, kUnits.size() - 1, true, true}, words);
}

std::string BinarySizeText(std::uint64_t bytes, BinarySizeForm form) {
  const SizeWords words;
  switch (form) {
    case BinarySizeForm::Rounded:
      return ScaledText(bytes, ScaledForm{kBinaryStep, kBinaryUnits, kKiB, kTiB, true, false},
                        words);
    case BinarySizeForm::RoundedFromMiB:
      return ScaledText(bytes, ScaledForm{kBinaryStep, kBinaryUnits, kMiB, kGiB, true, false},
                        words);
    case BinarySizeForm::OneDecimal:
      return ScaledText(bytes, ScaledForm{kBinaryStep, kBinaryUnits, kKiB, kGiB, false, true},
                        words);
    case BinarySizeForm::Whole:
      break;
  }
  for (const std::size_t index : {kMiB, kKiB}) {
    const std::uint64_t unit = index == kMiB ? kBinaryStep * kBinaryStep : kBinaryStep;
    if (bytes >= unit && bytes % unit == 0) {
      return std::to_string(bytes / unit) + " " + std::string(kBinaryUnits[index]);
    }
  }
  return std::to_string(bytes) + " B";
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
