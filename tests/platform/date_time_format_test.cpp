// Date and time patterns give the text strftime gives, for every field value.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/date_time.h"

namespace kelvara::platform {
namespace {

// Numeric patterns and patterns with names give the same text as strftime.
TEST(DateTimeFormat, WritesNumericPatternsLikeStrftime) {
  const char* patterns[] = {
      "%d.%m.%Y", "%m/%d/%y",    "%e-%m-%Y",     "%H:%M:%S", "%T",        "%D",
      "%R",       "%I:%M:%S %p", "%Y%m%d%%%n%t", "[%y]",     "%a %b %d",  "%r",
      "%x %X",    "%-d/%-m",     "trailing %",   "%Ey",      "no fields", ""};
  const CalendarTime times[] = {
      {2026, 12, 14, 10, 15, 0}, {1601, 1, 1, 0, 0, 0},    {9999, 12, 31, 23, 59, 59},
      {2000, 2, 9, 12, 0, 5},    {2009, 7, 4, 11, 59, 59}, {1999, 10, 31, 13, 7, 9},
      {2024, 1, 1, 0, 30, 0},    {2024, 6, 30, 23, 0, 0},  {0, 1, 1, 0, 0, 0},
  };
  for (const char* pattern : patterns) {
    const DateTimeFormat format(pattern, pattern);
    for (const CalendarTime& time : times) {
      std::tm tm{};
      const auto fields = [&] {
        tm.tm_year = time.Year - 1900;
        tm.tm_mon = time.Month - 1;
        tm.tm_mday = time.Day;
        tm.tm_hour = time.Hour;
        tm.tm_min = time.Minute;
        tm.tm_sec = time.Second;
      };
      fields();
      tm.tm_isdst = -1;
      std::mktime(&tm);  // fills in the week day for %a
      fields();          // mktime may move the fields of years it cannot represent
      char expected[256] = {};
      const std::size_t length = std::strftime(expected, sizeof expected, pattern, &tm);
      std::string written = "x";
      format.AppendDate(written, time);
      EXPECT_EQ(written, "x" + std::string(expected, length))
          << pattern << " " << time.Year << "-" << time.Month << "-" << time.Day << " "
          << time.Hour;
      EXPECT_EQ(format.FormatTime(time), std::string(expected, length));
    }
  }
}

}  // namespace
}  // namespace kelvara::platform
