#pragma once
// Text services for names read from a volume and for case-insensitive
// matching. Names are UTF-8 throughout; nothing here depends on the process
// locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara::platform {

// Appends one UTF-16 unit, converted on its own, as UTF-8. A surrogate unit
// cannot be mapped alone and becomes "?".
void AppendUtf16Unit(std::string& out, std::uint16_t unit);

// Appends the character of a surrogate pair (a high unit, then a low unit) as
// UTF-8, one character outside the Basic Multilingual Plane. False, with
// nothing appended, when the two units are not such a pair.
bool AppendUtf16Pair(std::string& out, std::uint16_t high, std::uint16_t low);

// Appends UTF-16 units as UTF-8: surrogate pairs as one character, a lone
// surrogate as "?".
void AppendUtf16(std::string& out, const std::uint16_t* units, std::size_t count);

// Appends one code point as UTF-8 (code points beyond U+10FFFF and surrogates
// become "?").
void AppendCodePoint(std::string& out, char32_t code_point);

// Encodes UTF-8 text as UTF-16 units (invalid bytes become U+FFFD).
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);

// The simple Unicode upper-case mapping of one code point (one code point to
// one code point), covering Latin, Greek, Cyrillic and Armenian letters;
// code points without a mapping are returned unchanged.
[[nodiscard]] char32_t UpperCaseCodePoint(char32_t code_point);

// Upper-cases each code point of UTF-8 text. Bytes that are not valid UTF-8
// are copied unchanged, so two texts that differ only in such bytes still
// compare unequal.
[[nodiscard]] std::string UpperCase(std::string_view text);

// text with the ASCII letters A to Z in lower case and every other byte
// unchanged: for names of programs and extensions, which are ASCII.
[[nodiscard]] std::string AsciiLowerCase(std::string_view text);

// The characters Trim and TrimEnd remove from the ends of a text.
enum class TrimSet {
  Controls,           // bytes 0x00 to 0x20: the space and the C0 control characters
  ControlsAndDelete,  // the same and DEL (0x7F)
  Blanks,             // space, tab, carriage return, vertical tab, form feed (no line feed)
};

// text without the characters of set at its start and end.
[[nodiscard]] std::string_view Trim(std::string_view text, TrimSet set);
// text without the characters of set at its end.
[[nodiscard]] std::string_view TrimEnd(std::string_view text, TrimSet set);

}  // namespace kelvara::platform
