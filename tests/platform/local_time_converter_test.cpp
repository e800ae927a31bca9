// The remembered time-zone offsets of LocalTimeConverter give exactly what the
// C library gives, second by second across changes of the offset.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "platform/date_time.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/scoped_env.h"

namespace kelvara::platform {
namespace {

using testing::FileTimeFromUtc;

constexpr std::uint64_t kTicksPerSecond = 10000000;

struct Sweep {
  const char* Zone;
  std::uint64_t Around;  // a moment where the zone's offset changes
};

// Every second from two hours before to two hours after each change, then
// times spread over the whole FILETIME range, through one converter each.
TEST(LocalTimeConverter, GivesTheLibraryTimeAcrossOffsetChanges) {
  const Sweep sweeps[] = {
      {"Europe/Berlin", FileTimeFromUtc(2024, 3, 31, 1, 0, 0)},        // 02:00 CET -> 03:00 CEST
      {"Europe/Berlin", FileTimeFromUtc(2024, 10, 27, 1, 0, 0)},       // 03:00 CEST -> 02:00 CET
      {"America/New_York", FileTimeFromUtc(2023, 3, 12, 7, 0, 0)},     // 02:00 EST -> 03:00 EDT
      {"America/New_York", FileTimeFromUtc(2023, 11, 5, 6, 0, 0)},     // 02:00 EDT -> 01:00 EST
      {"Australia/Lord_Howe", FileTimeFromUtc(2023, 4, 1, 15, 0, 0)},  // a half-hour change
      {"right/UTC", FileTimeFromUtc(2016, 12, 31, 23, 59, 59)},        // a leap second, 23:59:60
      {"UTC0", FileTimeFromUtc(2024, 3, 31, 1, 0, 0)},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.Zone);
    if (sweep.Zone[0] != 'U' &&
        !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / sweep.Zone)) {
      GTEST_SKIP() << "tzdata is not installed (" << sweep.Zone << ")";
    }
    testing::ScopedEnv tz("TZ", sweep.Zone);
    tzset();
    LocalTimeConverter converter;
    const std::uint64_t first = sweep.Around - 2 * 3600 * kTicksPerSecond;
    for (std::uint64_t t = first; t <= sweep.Around + 2 * 3600 * kTicksPerSecond;
         t += kTicksPerSecond) {
      ASSERT_EQ(converter.Convert(t), FileTimeToLocalTime(t)) << t;
    }
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
      const std::uint64_t t = random() >> 1;  // 0 to 2^63 - 1, beyond year 9999 too
      ASSERT_EQ(converter.Convert(t), FileTimeToLocalTime(t)) << t;
      const std::uint64_t near = first + random() % (4 * 3600 * kTicksPerSecond);
      ASSERT_EQ(converter.Convert(near), FileTimeToLocalTime(near)) << near;
    }
    EXPECT_EQ(converter.Convert(0x8000000000000000ull), std::nullopt);
    EXPECT_EQ(converter.ConvertOrFallback(0xFFFFFFFFFFFFFFFFull), kFallbackTime);
  }
  tzset();
}

TEST(LocalTimeConverter, ChangesAtTheRightLocalSecond) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
    GTEST_SKIP() << "tzdata is not installed";
  }
  {
    testing::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    LocalTimeConverter converter;
    const std::uint64_t change = FileTimeFromUtc(2024, 3, 31, 1, 0, 0);
    EXPECT_EQ(converter.Convert(change - kTicksPerSecond), (CalendarTime{2024, 3, 31, 1, 59, 59}));
    EXPECT_EQ(converter.Convert(change), (CalendarTime{2024, 3, 31, 3, 0, 0}));
  }
  tzset();
}

// The numeric patterns are written without strftime: they must give the same
// text as strftime for every field value; other patterns go through strftime.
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
