// Names as UTF-8 and the upper-casing used for case-insensitive matching.

#include "platform/text.h"

#include <gtest/gtest.h>

namespace kelvara::platform {
namespace {

// The function sees one unit per call and keeps nothing between calls, so either half of a
// surrogate pair becomes a question mark. 0xFFFF is no surrogate and is encoded in three bytes.
TEST(AppendUtf16Unit, EachUnitAloneLoneSurrogatesBecomeQuestionMarks) {
  struct Case {
    std::uint16_t Unit;
    const char* Expected;
  };
  const Case cases[] = {
      {'A', "A"},    {0x00E9, "\xC3\xA9"}, {0x0416, "\xD0\x96"},     {0x20AC, "\xE2\x82\xAC"},
      {0xD83D, "?"}, {0xDE00, "?"},        {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf16Unit(out, c.Unit);
    EXPECT_EQ(out, c.Expected) << std::hex << c.Unit;
  }
}

TEST(UpperCase, LatinGreekCyrillicWithoutALocale) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // Both small sigmas share one capital. The literal with \xFF is split because a following b
  // would be read as another hex digit.
  const Case cases[] = {
      {"report.doc", "REPORT.DOC"},
      {"été ÿ", "ÉTÉ Ÿ"},
      {"łódź", "ŁÓDŹ"},
      {"αςά", "ΑΣΆ"},
      {"привет ё", "ПРИВЕТ Ё"},
      {"ß", "ß"},  // no one-letter capital
      {"1+2=3 €", "1+2=3 €"},
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},  // an invalid byte is kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCase(c.Text), c.Expected) << c.Text;
  }
}

TEST(UpperCase, MapsEveryLowerLetterOfTheMainAlphabetsToItsCapital) {
  for (char32_t c = 0x3B1; c <= 0x3C9; ++c) {
    // Final sigma is the exception: 0x3C2 - 32 would be 0x3A2, but its capital is 0x3A3, the same
    // as for 0x3C3.
    const char32_t expected = c == 0x3C2 ? 0x3A3 : c - 32;
    EXPECT_EQ(UpperCaseCodePoint(c), expected) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c = 0x430; c <= 0x44F; ++c) {
    EXPECT_EQ(UpperCaseCodePoint(c), c - 32);
  }
  // Here capitals are even and the small letter follows, so 0x101 maps to 0x100. The range ends
  // before 0x130, where this pairing breaks.
  for (char32_t c = 0x100; c <= 0x12F; c += 2) {
    EXPECT_EQ(UpperCaseCodePoint(c + 1), c);
    EXPECT_EQ(UpperCaseCodePoint(c), c);
  }
  EXPECT_EQ(UpperCaseCodePoint(0x1F600), 0x1F600u);
}

TEST(Utf8ToUtf16, RoundTripsThroughTheUnitConversion) {
  const std::string text = "Caf\xC3\xA9 \xD0\x96 \xE2\x82\xAC";
  std::string back;
  for (char16_t unit : Utf8ToUtf16(text)) {
    AppendUtf16Unit(back, unit);
  }
  EXPECT_EQ(back, text);
  // Only the length is checked, since passing the pair unit by unit to AppendUtf16Unit would give
  // two question marks.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a pair for U+1F600
}

// The three sets differ only on DEL and on the controls outside the blanks
// (line feed, NUL, escape): each row names which set keeps what.
TEST(Trim, EachSetRemovesItsOwnCharactersFromBothEnds) {
  using namespace std::string_view_literals;
  // The sv literals carry their length, so NUL characters count as text; a plain C string would
  // end at the first one.
  const struct {
    std::string_view Text;
    TrimSet Set;
    std::string_view Trimmed;
    std::string_view TrimmedEnd;
  } cases[] = {
      {" \t a b \r\n"sv, TrimSet::Controls, "a b"sv, " \t a b"sv},
      {"\x7f a \x7f"sv, TrimSet::Controls, "\x7f a \x7f"sv, "\x7f a \x7f"sv},
      {"\x7f a \x7f"sv, TrimSet::ControlsAndDelete, "a"sv, "\x7f a"sv},
      {"\0\x1b a\x01"sv, TrimSet::ControlsAndDelete, "a"sv, "\0\x1b a"sv},
      {"\v\f a\t\r"sv, TrimSet::Blanks, "a"sv, "\v\f a"sv},
      {"\n a \n"sv, TrimSet::Blanks, "\n a \n"sv, "\n a \n"sv},
      {"\0a\0"sv, TrimSet::Blanks, "\0a\0"sv, "\0a\0"sv},
      {" \t "sv, TrimSet::Blanks, ""sv, ""sv},
      {""sv, TrimSet::Controls, ""sv, ""sv},
      {"\xC3\xA9 "sv, TrimSet::ControlsAndDelete, "\xC3\xA9"sv, "\xC3\xA9"sv},
  };
  // TrimEnd must leave the front alone. The row with \xC3\xA9 guards bytes above 0x7F, which would
  // compare below the blank if taken as signed characters.
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.Text, c.Set), c.Trimmed) << static_cast<int>(c.Set);
    EXPECT_EQ(TrimEnd(c.Text, c.Set), c.TrimmedEnd) << static_cast<int>(c.Set);
  }
}

}  // namespace
}  // namespace kelvara::platform
