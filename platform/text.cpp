/*
 * Converts text between UTF-8 and UTF-16, upper-cases it with a table of case runs and trims its
 * ends. Utf8ToUtf16 and UpperCase both take their multi-byte input through DecodeUtf8, which
 * yields one code point or nothing; on nothing each deals with a single byte and moves on, so
 * their loops always advance. Code points become UTF-8 in AppendCodePoint, which the UTF-16
 * functions and UpperCase share. The only shared data is the constant table, whose order is
 * checked at compile time because the look-up is a binary search.
 */
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kelvara::platform {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;  // the last code point Unicode defines
constexpr char32_t kReplacement = 0xFFFD;     // what an undecodable byte becomes

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// One run of the upper-case table. Kinds:
//   Offset: every code point in [first, last] maps to itself + delta.
//   EvenUpper: pairs (even upper, odd lower): odd code points map to c - 1.
//   OddUpper: pairs (odd upper, even lower): even code points map to c - 1.
enum class RunKind : std::uint8_t { Offset, EvenUpper, OddUpper };

// First and Last are both inclusive, so a run for a single code point repeats it.
struct CaseRun {
  char32_t First;
  char32_t Last;
  RunKind Kind;
  // Read only for Offset runs; the pair kinds carry 0. U+00FF with delta 0x79 gives U+0178.
  std::int32_t Delta;
};

// Sorted by First, runs never overlap. Derived from UnicodeData.txt's simple
// upper-case mappings for the scripts names on a volume are most likely to use.
constexpr std::array kCaseRuns = {
    CaseRun{0x0061, 0x007A, RunKind::Offset, -32},    // a-z
    CaseRun{0x00B5, 0x00B5, RunKind::Offset, 0x2E7},  // micro sign -> Greek capital mu
    CaseRun{0x00E0, 0x00F6, RunKind::Offset, -32},    // Latin-1 letters
    CaseRun{0x00F8, 0x00FE, RunKind::Offset, -32},    //
    CaseRun{0x00FF, 0x00FF, RunKind::Offset, 0x79},   // y diaeresis
    CaseRun{0x0100, 0x012F, RunKind::EvenUpper, 0},   // Latin Extended-A
    CaseRun{0x0131, 0x0131, RunKind::Offset, -232},   // dotless i -> I
    CaseRun{0x0132, 0x0137, RunKind::EvenUpper, 0},   //
    CaseRun{0x0139, 0x0148, RunKind::OddUpper, 0},    //
    CaseRun{0x014A, 0x0177, RunKind::EvenUpper, 0},   //
    CaseRun{0x0179, 0x017E, RunKind::OddUpper, 0},    //
    CaseRun{0x017F, 0x017F, RunKind::Offset, -300},   // long s -> S
    CaseRun{0x0180, 0x0180, RunKind::Offset, 195},    // Latin Extended-B
    CaseRun{0x0182, 0x0185, RunKind::EvenUpper, 0},   //
    CaseRun{0x0188, 0x0188, RunKind::Offset, -1},     //
    CaseRun{0x018C, 0x018C, RunKind::Offset, -1},     //
    CaseRun{0x0192, 0x0192, RunKind::Offset, -1},     //
    CaseRun{0x0195, 0x0195, RunKind::Offset, 97},     //
    CaseRun{0x0199, 0x0199, RunKind::Offset, -1},     //
    CaseRun{0x019A, 0x019A, RunKind::Offset, 163},    //
    CaseRun{0x019E, 0x019E, RunKind::Offset, 130},    //
    CaseRun{0x01A0, 0x01A5, RunKind::EvenUpper, 0},   //
    CaseRun{0x01A8, 0x01A8, RunKind::Offset, -1},     //
    CaseRun{0x01AD, 0x01AD, RunKind::Offset, -1},     //
    CaseRun{0x01B0, 0x01B0, RunKind::Offset, -1},     //
    CaseRun{0x01B4, 0x01B4, RunKind::Offset, -1},     //
    CaseRun{0x01B6, 0x01B6, RunKind::Offset, -1},     //
    CaseRun{0x01B9, 0x01B9, RunKind::Offset, -1},     //
    CaseRun{0x01BD, 0x01BD, RunKind::Offset, -1},     //
    CaseRun{0x01BF, 0x01BF, RunKind::Offset, 56},     //
    CaseRun{0x01C5, 0x01C5, RunKind::Offset, -1},     // dz digraphs: title and lower
    CaseRun{0x01C6, 0x01C6, RunKind::Offset, -2},     //
    CaseRun{0x01C8, 0x01C8, RunKind::Offset, -1},     //
    CaseRun{0x01C9, 0x01C9, RunKind::Offset, -2},     //
    CaseRun{0x01CB, 0x01CB, RunKind::Offset, -1},     //
    CaseRun{0x01CC, 0x01CC, RunKind::Offset, -2},     //
    CaseRun{0x01CD, 0x01DC, RunKind::OddUpper, 0},    //
    CaseRun{0x01DD, 0x01DD, RunKind::Offset, -79},    //
    CaseRun{0x01DE, 0x01EF, RunKind::EvenUpper, 0},   //
    CaseRun{0x01F2, 0x01F2, RunKind::Offset, -1},     //
    CaseRun{0x01F3, 0x01F3, RunKind::Offset, -2},     //
    CaseRun{0x01F4, 0x01F5, RunKind::EvenUpper, 0},   //
    CaseRun{0x01F8, 0x021F, RunKind::EvenUpper, 0},   //
    CaseRun{0x0222, 0x0233, RunKind::EvenUpper, 0},   //
    CaseRun{0x023C, 0x023C, RunKind::Offset, -1},     //
    CaseRun{0x0242, 0x0242, RunKind::Offset, -1},     //
    CaseRun{0x0246, 0x024F, RunKind::EvenUpper, 0},   //
    CaseRun{0x0253, 0x0253, RunKind::Offset, -210},   // IPA letters with capitals
    CaseRun{0x0254, 0x0254, RunKind::Offset, -206},   //
    CaseRun{0x0256, 0x0257, RunKind::Offset, -205},   //
    CaseRun{0x0259, 0x0259, RunKind::Offset, -202},   //
    CaseRun{0x025B, 0x025B, RunKind::Offset, -203},   //
    CaseRun{0x0260, 0x0260, RunKind::Offset, -205},   //
    CaseRun{0x0263, 0x0263, RunKind::Offset, -207},   //
    CaseRun{0x0268, 0x0268, RunKind::Offset, -209},   //
    CaseRun{0x0269, 0x0269, RunKind::Offset, -211},   //
    CaseRun{0x026F, 0x026F, RunKind::Offset, -211},   //
    CaseRun{0x0272, 0x0272, RunKind::Offset, -213},   //
    CaseRun{0x0275, 0x0275, RunKind::Offset, -214},   //
    CaseRun{0x0280, 0x0280, RunKind::Offset, -218},   //
    CaseRun{0x0283, 0x0283, RunKind::Offset, -218},   //
    CaseRun{0x0288, 0x0288, RunKind::Offset, -218},   //
    CaseRun{0x028A, 0x028B, RunKind::Offset, -217},   //
    CaseRun{0x0292, 0x0292, RunKind::Offset, -219},   //
    CaseRun{0x0370, 0x0373, RunKind::EvenUpper, 0},   // Greek
    CaseRun{0x0377, 0x0377, RunKind::Offset, -1},     //
    CaseRun{0x037B, 0x037D, RunKind::Offset, 130},    //
    CaseRun{0x03AC, 0x03AC, RunKind::Offset, -38},    //
    CaseRun{0x03AD, 0x03AF, RunKind::Offset, -37},    //
    CaseRun{0x03B1, 0x03C1, RunKind::Offset, -32},    //
    CaseRun{0x03C2, 0x03C2, RunKind::Offset, -31},    // final sigma -> Sigma
    CaseRun{0x03C3, 0x03CB, RunKind::Offset, -32},    //
    CaseRun{0x03CC, 0x03CC, RunKind::Offset, -64},    //
    CaseRun{0x03CD, 0x03CE, RunKind::Offset, -63},    //
    CaseRun{0x03D7, 0x03D7, RunKind::Offset, -8},     //
    CaseRun{0x03D8, 0x03EF, RunKind::EvenUpper, 0},   //
    CaseRun{0x03F2, 0x03F2, RunKind::Offset, 7},      //
    CaseRun{0x03F3, 0x03F3, RunKind::Offset, -116},   //
    CaseRun{0x03F8, 0x03F8, RunKind::Offset, -1},     //
    CaseRun{0x03FB, 0x03FB, RunKind::Offset, -1},     //
    CaseRun{0x0430, 0x044F, RunKind::Offset, -32},    // Cyrillic
    CaseRun{0x0450, 0x045F, RunKind::Offset, -80},    //
    CaseRun{0x0460, 0x0481, RunKind::EvenUpper, 0},   //
    CaseRun{0x048A, 0x04BF, RunKind::EvenUpper, 0},   //
    CaseRun{0x04C1, 0x04CE, RunKind::OddUpper, 0},    //
    CaseRun{0x04CF, 0x04CF, RunKind::Offset, -15},    //
    CaseRun{0x04D0, 0x052F, RunKind::EvenUpper, 0},   //
    CaseRun{0x0561, 0x0586, RunKind::Offset, -48},    // Armenian
    CaseRun{0x1E00, 0x1E95, RunKind::EvenUpper, 0},   // Latin Extended Additional
    CaseRun{0x1EA0, 0x1EFF, RunKind::EvenUpper, 0},   //
    CaseRun{0x1F00, 0x1F07, RunKind::Offset, 8},      // Greek Extended
    CaseRun{0x1F10, 0x1F15, RunKind::Offset, 8},      //
    CaseRun{0x1F20, 0x1F27, RunKind::Offset, 8},      //
    CaseRun{0x1F30, 0x1F37, RunKind::Offset, 8},      //
    CaseRun{0x1F40, 0x1F45, RunKind::Offset, 8},      //
    CaseRun{0x1F51, 0x1F51, RunKind::Offset, 8},      //
    CaseRun{0x1F53, 0x1F53, RunKind::Offset, 8},      //
    CaseRun{0x1F55, 0x1F55, RunKind::Offset, 8},      //
    CaseRun{0x1F57, 0x1F57, RunKind::Offset, 8},      //
    CaseRun{0x1F60, 0x1F67, RunKind::Offset, 8},      //
    CaseRun{0x1F70, 0x1F71, RunKind::Offset, 74},     //
    CaseRun{0x1F72, 0x1F75, RunKind::Offset, 86},     //
    CaseRun{0x1F76, 0x1F77, RunKind::Offset, 100},    //
    CaseRun{0x1F78, 0x1F79, RunKind::Offset, 128},    //
    CaseRun{0x1F7A, 0x1F7B, RunKind::Offset, 112},    //
    CaseRun{0x1F7C, 0x1F7D, RunKind::Offset, 126},    //
    CaseRun{0x1FB0, 0x1FB1, RunKind::Offset, 8},      //
    CaseRun{0x1FD0, 0x1FD1, RunKind::Offset, 8},      //
    CaseRun{0x1FE0, 0x1FE1, RunKind::Offset, 8},      //
    CaseRun{0x1FE5, 0x1FE5, RunKind::Offset, 7},      //
    CaseRun{0x214E, 0x214E, RunKind::Offset, -28},    // letterlike symbols
    CaseRun{0x2170, 0x217F, RunKind::Offset, -16},    // small Roman numerals
    CaseRun{0x2184, 0x2184, RunKind::Offset, -1},     //
    CaseRun{0x24D0, 0x24E9, RunKind::Offset, -26},    // circled letters
    CaseRun{0x2C30, 0x2C5F, RunKind::Offset, -48},    // Glagolitic
    CaseRun{0x2C80, 0x2CE3, RunKind::EvenUpper, 0},   // Coptic
    CaseRun{0xA640, 0xA66D, RunKind::EvenUpper, 0},   // Cyrillic Extended-B
    CaseRun{0xA680, 0xA69B, RunKind::EvenUpper, 0},   //
    CaseRun{0xFF41, 0xFF5A, RunKind::Offset, -32},    // fullwidth a-z
};

// Requires First <= Last in each run and a gap-free or later start after the previous run's Last.
// Equal bounds are refused too: a code point in two runs would get whichever mapping the search
// reached.
constexpr bool RunsAreSortedAndDisjoint() {
  for (std::size_t i = 0; i < kCaseRuns.size(); ++i) {
    if (kCaseRuns[i].First > kCaseRuns[i].Last) {
      return false;
    }
    if (i > 0 && kCaseRuns[i - 1].Last >= kCaseRuns[i].First) {
      return false;
    }
  }
  return true;
}
static_assert(RunsAreSortedAndDisjoint(), "the look-up needs sorted, disjoint runs");

// The caller must have checked that c lies in the run, as nothing here does. In the pair kinds
// parity alone decides: EvenUpper takes U+0101 to U+0100 and OddUpper takes U+013A to U+0139,
// while the upper-case half of each pair stays as it is.
char32_t MapRun(const CaseRun& run, char32_t c) {
  switch (run.Kind) {
    case RunKind::Offset:
      // The sum is done in signed 64 bits so that a negative delta subtracts plainly: 0x61 - 32 =
      // 0x41.
      return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.Delta);
    case RunKind::EvenUpper:
      return (c % 2 == 1) ? c - 1 : c;
    case RunKind::OddUpper:
      return (c % 2 == 0) ? c - 1 : c;
  }
  return c;
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i,
// or nothing (and leaves i) when the bytes there are not valid UTF-8.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& i) {
  // Needs i < text.size(). Where plain char is signed, a byte from 0x80 up would be negative
  // without the cast and pass for ASCII below.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  unsigned length = 0;
  char32_t c = 0;
  // The smallest code point that needs this many bytes; a smaller result means an overlong form.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
    return std::nullopt;
  }
  // Stops a sequence cut off by the end of the text before the loop reads past it. As i is below
  // the size, the subtraction cannot wrap.
  if (length > text.size() - i) {
    return std::nullopt;
  }
  for (unsigned k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six low bits: C3 A9 starts with c = 3, and (3 << 6) | 0x29 gives
    // U+00E9.
    c = (c << 6) | (b & 0x3F);
  }
  // These forms have well-formed bytes but are still invalid: C0 80 decodes to 0, below min 0x80,
  // and ED A0 80 decodes to the surrogate U+D800.
  if (c < min || c > kMaxCodePoint || IsSurrogate(c)) {
    return std::nullopt;
  }
  // Moved only after every check has passed, so that on failure the caller still stands on the
  // first byte and can replace or copy it.
  i += length;
  return c;
}

}  // namespace

// The limits 0x80, 0x800 and 0x10000 are where one, two and three bytes stop being enough.
// Refusing surrogates and values past the Unicode range first means the branches below emit only
// valid UTF-8.
void AppendCodePoint(std::string& out, char32_t c) {
  if (c > kMaxCodePoint || IsSurrogate(c)) {
    out.push_back('?');
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte carries the top five bits and the next byte the low six: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80: the shifts by 18, 12, 6 and 0 leave 0, 0x1F, 0x18 and 0.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A unit that is no surrogate equals its code point, so it needs no conversion; AppendCodePoint
// turns the surrogates into the question mark.
void AppendUtf16Unit(std::string& out, std::uint16_t unit) {
  AppendCodePoint(out, unit);
}

bool AppendUtf16Pair(std::string& out, std::uint16_t high, std::uint16_t low) {
  constexpr std::uint16_t kHighFirst = 0xD800;
  constexpr std::uint16_t kLowFirst = 0xDC00;
  constexpr std::uint16_t kSurrogateSpan = 0x400;
  if (high < kHighFirst || high >= kHighFirst + kSurrogateSpan || low < kLowFirst ||
      low >= kLowFirst + kSurrogateSpan) {
    return false;
  }
  // Each half carries ten bits, counted from 0x10000: for D83D DE00 that is 0x10000 + (0x3D << 10)
  // + 0x200 = U+1F600.
  AppendCodePoint(out, 0x10000 + ((char32_t{high} - kHighFirst) << 10) + (low - kLowFirst));
  return true;
}

void AppendUtf16(std::string& out, const std::uint16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The count check comes first so that units[i + 1] is never read past the end. When a pair was
    // appended, the extra ++i skips its low half; otherwise only the current unit is used up and
    // the next one gets its own chance to start a pair.
    if (i + 1 < count && AppendUtf16Pair(out, units[i], units[i + 1])) {
      ++i;
    } else {
      AppendUtf16Unit(out, units[i]);
    }
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two and
  // an invalid byte gives one.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::optional<char32_t> c = DecodeUtf8(text, i);
    if (!c) {
      // DecodeUtf8 left i in place, so one byte is skipped and the rest is tried afresh. A text
      // ending in the cut-off sequence E2 82 therefore yields two replacement characters.
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
    } else if (*c >= 0x10000) {
      // Splits the 20 bits left after subtracting 0x10000: U+1F600 gives v = 0xF600, hence D83D
      // and DE00.
      const char32_t v = *c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(*c));
    }
  }
  return out;
}

char32_t UpperCaseCodePoint(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
  }
  // The last run that starts at or before c.
  const auto* it = std::upper_bound(kCaseRuns.begin(), kCaseRuns.end(), c,
                                    [](char32_t v, const CaseRun& run) { return v < run.First; });
  // Keeps it - 1 valid. With the present table, which starts at U+0061, a code point from 0x80 up
  // always finds a run before it; the guard matters if the table's start moves.
  if (it == kCaseRuns.begin()) {
    return c;
  }
  const CaseRun& run = *(it - 1);
  // c falls in the gap behind the run: U+00F7, the division sign, finds the run E0 to F6 and stays
  // unchanged.
  if (c > run.Last) {
    return c;
  }
  return MapRun(run, c);
}

// The bytes of a multi-byte UTF-8 character are all 0x80 or above, so none matches A to Z and such
// characters pass through whole.
std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

std::string UpperCase(std::string_view text) {
  std::string out;
  // Only a starting size, since a mapping can change the encoded length: the two-byte U+0131
  // becomes the single byte I.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>((b >= 'a' && b <= 'z') ? b - 32 : b));
      ++i;
      continue;
    }
    const std::optional<char32_t> c = DecodeUtf8(text, i);
    if (!c) {
      // Copied raw rather than replaced, and only this byte; decoding starts again at the next
      // one.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    // DecodeUtf8 has already moved i past the sequence, so this path has no step of its own.
    AppendCodePoint(out, UpperCaseCodePoint(*c));
  }
  return out;
}

namespace {

[[nodiscard]] bool InTrimSet(char c, TrimSet set) {
  switch (set) {
    case TrimSet::Controls:
      // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
      // trim the ends of non-ASCII names.
      return static_cast<unsigned char>(c) <= ' ';
    case TrimSet::ControlsAndDelete:
      return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
    case TrimSet::Blanks:
      return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
  // Reached only by a value outside the enumeration; nothing is trimmed then.
  return false;
}

}  // namespace

// The result is a view into the caller's text and must not outlive it. A text made up wholly of
// characters in the set comes back empty.
std::string_view Trim(std::string_view text, TrimSet set) {
  while (!text.empty() && InTrimSet(text.front(), set)) {
    text.remove_prefix(1);
  }
  return TrimEnd(text, set);
}

// Works byte by byte from the back, which cannot split a UTF-8 character because every set holds
// only ASCII bytes.
std::string_view TrimEnd(std::string_view text, TrimSet set) {
  while (!text.empty() && InTrimSet(text.back(), set)) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace kelvara::platform
