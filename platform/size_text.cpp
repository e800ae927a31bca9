#include "platform/size_text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvara::platform {
namespace {

constexpr std::uint64_t kUnitStep = 1000;
// The units above bytes, each kUnitStep times the one before.
constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};

std::string CountText(std::int64_t bytes, const SizeWords& words) {
  return std::to_string(bytes) + " " + (bytes == 1 ? words.Byte : words.Bytes);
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
