// FILETIME to local time and the date and time formats of a catalogue entry.

#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/fixtures/mft_record_builder.h"

namespace kelvara::platform {
namespace {

// Runs a test in a fixed time zone and restores the caller's afterwards.
class InTimeZone : public ::testing::Test {
 protected:
  void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    old_tz_ = had_tz_ ? old : "";
    UseZone("UTC0");
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

using testing::FileTimeFromUtc;

TEST_F(InTimeZone, ConvertsToTheLocalCalendar) {
  const std::uint64_t t = FileTimeFromUtc(2026, 12, 14, 10, 15, 0);
  EXPECT_EQ(FileTimeToLocalTime(t), (CalendarTime{2026, 12, 14, 10, 15, 0}));
  UseZone("CET-1");
  EXPECT_EQ(FileTimeToLocalTime(t), (CalendarTime{2026, 12, 14, 11, 15, 0}));
}

TEST_F(InTimeZone, TimesThatCannotBeConvertedGetTheFallback) {
  const std::uint64_t cases[] = {
      0x8000000000000000ull,  // beyond the valid FILETIME range
      0xFFFFFFFFFFFFFFFFull,  //
      FileTimeFromUtc(9999, 12, 31, 23, 0, 0) + 36000000000ull * 2,  // year 10000
  };
  for (std::uint64_t t : cases) {
    EXPECT_EQ(FileTimeToLocalTime(t), std::nullopt) << std::hex << t;
    EXPECT_EQ(FileTimeToLocalTimeOrFallback(t), kFallbackTime);
  }
  // Zero is the epoch itself in UTC, but before 1601 west of Greenwich.
  EXPECT_EQ(FileTimeToLocalTime(0), (CalendarTime{1601, 1, 1, 0, 0, 0}));
  UseZone("EST5");
  EXPECT_EQ(FileTimeToLocalTime(0), std::nullopt);
}

TEST(DateTimeFormat, FormatsWithTheGivenPatterns) {
  const CalendarTime t{2026, 12, 14, 10, 15, 0};
  const DateTimeFormat c_locale;
  EXPECT_EQ(c_locale.FormatDate(t), "12/14/26");
  EXPECT_EQ(c_locale.FormatTime(t), "10:15:00");
  const DateTimeFormat german("%d.%m.%Y", "%T");
  EXPECT_EQ(german.FormatDate(t), "14.12.2026");
  EXPECT_EQ(german.FormatTime(t), "10:15:00");
  const DateTimeFormat with_names("%a %b %d", "%I:%M:%S %p");
  EXPECT_EQ(with_names.FormatDate(t), "Mon Dec 14");
  EXPECT_EQ(with_names.FormatTime(t), "10:15:00 AM");
  EXPECT_EQ(DateTimeFormat("", "").FormatDate(t), "");
}

TEST(DateTimeFormat, AppendsDateSeparatorAndTimeAfterExistingText) {
  struct Case {
    DateTimeFormat Format;
    CalendarTime Time;
    std::string Expected;
  };
  const Case cases[] = {
      {DateTimeFormat(), {2026, 12, 14, 10, 15, 0}, "x#12/14/26 10:15:00"},
      {DateTimeFormat("%d.%m.%Y", "%I:%M %p"), {2026, 3, 4, 23, 5, 9}, "x#04.03.2026 11:05 PM"},
      // Names go through strftime for the date while the time is written directly.
      {DateTimeFormat("%a %b %d", "%H:%M:%S"), {2026, 12, 14, 1, 2, 3}, "x#Mon Dec 14 01:02:03"},
      // A year below 1000 is not written directly; strftime gives no leading zeros.
      {DateTimeFormat("%Y", "%H"), {999, 1, 1, 7, 0, 0}, "x#999 07"},
      // A text longer than the first room (and than the next) is written whole.
      {DateTimeFormat(std::string(600, 'd') + "%Y", "%H"),
       {2026, 1, 1, 7, 0, 0},
       "x#" + std::string(600, 'd') + "2026 07"},
  };
  for (const Case& c : cases) {
    std::string out = "x#";
    c.Format.AppendDateAndTime(out, c.Time, ' ');
    EXPECT_EQ(out, c.Expected);
    EXPECT_EQ(out, "x#" + c.Format.FormatDate(c.Time) + " " + c.Format.FormatTime(c.Time));
  }
}

TEST(DateTimeFormat, UserLocaleGivesUsablePatterns) {
  const DateTimeFormat user = DateTimeFormat::FromUserLocale();
  EXPECT_FALSE(user.ShortDatePattern().empty());
  EXPECT_FALSE(user.FormatDate(kFallbackTime).empty());
}

}  // namespace
}  // namespace kelvara::platform
