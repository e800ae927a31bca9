#include "platform/date_time.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

namespace kelvara::platform {

// Frees its handle exactly once: copying is deleted, and DateTimeFormat objects share one instance
// through a shared_ptr, so the handle lives until the last of them is gone.
struct DateTimeFormat::Locale {
  explicit Locale(locale_t h) : Handle(h) {}
  ~Locale() { freelocale(Handle); }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  locale_t Handle;
};

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;                // FILETIME counts 100 ns
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;       // the two epochs apart
constexpr std::uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;  // larger ones are invalid
constexpr int kFirstYear = 1601;                                   // FILETIME starts here
constexpr int kLastYear = 9999;                                    // calendar dates end here
constexpr std::size_t kMaxFormatted = 4096;  // no date or time pattern grows beyond this
// The room a pattern is first formatted into; it grows by four times up to
// kMaxFormatted.
constexpr std::size_t kFirstFormatRoom = 128;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last: 2024-02-29 has y 2023 and doy 365.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Months from March on run 31, 30, 31, 30, 31 days, 153 in five months, which this integer
  // division reproduces: March starts at 0, April at 31, May at 61.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// The proleptic Gregorian date of a day count since 1970-01-01.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<int>(days - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // a 400-year era: doe 146096 gives 399, where without it the result would be 400.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
}

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;

// a div b rounded towards minus infinity (b > 0).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Plain division would round towards zero and put times before 1970 on the wrong day: second -1
  // must fall on day -1, which leaves 86399 seconds, 23:59:59.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The calendar fields of a count of seconds since 1970-01-01, taken as if
// they were UTC; nothing outside the years a FILETIME date may have.
std::optional<CalendarTime> CalendarFromSeconds(std::int64_t seconds) {
  const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const auto of_day = static_cast<int>(seconds - days * kSecondsPerDay);
  CalendarTime time;
  CivilFromDays(days, time.Year, time.Month, time.Day);
  if (time.Year < kFirstYear || time.Year > kLastYear) {
    return std::nullopt;
  }
  time.Hour = of_day / 3600;
  time.Minute = of_day / 60 % 60;
  time.Second = of_day % 60;
  return time;
}

// The local time of a UTC second through the C library, as seconds since
// 1970-01-01 written in local calendar fields (a leap second of a zone that
// counts them, 23:59:60, reads as the next day's 00:00:00).
std::optional<std::int64_t> LocalSeconds(std::int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) {
    return std::nullopt;
  }
  return DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * kSecondsPerDay +
         tm.tm_hour * kSecondsPerHour + tm.tm_min * 60 + tm.tm_sec;
}

std::tm ToTm(const CalendarTime& time) {
  std::tm tm{};
  tm.tm_year = time.Year - 1900;
  tm.tm_mon = time.Month - 1;
  tm.tm_mday = time.Day;
  tm.tm_hour = time.Hour;
  tm.tm_min = time.Minute;
  tm.tm_sec = time.Second;
  const std::int64_t days = DaysFromCivil(time.Year, time.Month, time.Day);
  // days % 7 can be as low as -6, and adding 11 keeps the sum positive: day 0 gives 4, Thursday,
  // and day -1 gives 3, Wednesday.
  tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  tm.tm_yday = static_cast<int>(days - DaysFromCivil(time.Year, 1, 1));
  tm.tm_isdst = -1;
  return tm;
}

// 0 to 99 as two digits at out, the first one pad when value is below 10;
// returns the place after them.
char* WriteTwoDigits(char* out, int value, char pad) {
  out[0] = value < 10 ? pad : static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

}  // namespace

std::optional<CalendarTime> FileTimeToLocalTime(std::uint64_t filetime) {
  if (filetime > kLargestFileTime) {
    return std::nullopt;
  }
  const auto unix_seconds =
      static_cast<std::int64_t>(filetime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) {
    return std::nullopt;
  }
  const int year = tm.tm_year + 1900;
  // The test is on the local year: tick 0 is still in 1600 in a zone behind UTC and gives nothing.
  if (year < kFirstYear || year > kLastYear) {
    return std::nullopt;
  }
  return CalendarTime{year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<std::string> FileTimeToIso8601(std::uint64_t filetime) {
  if (filetime > kLargestFileTime) {
    return std::nullopt;
  }
  const auto unix_seconds =
      static_cast<std::int64_t>(filetime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const std::optional<std::int64_t> local = LocalSeconds(unix_seconds);
  if (!local) {
    return std::nullopt;
  }
  const std::optional<CalendarTime> time = CalendarFromSeconds(*local);
  if (!time) {
    return std::nullopt;
  }
  const std::int64_t shift = *local - unix_seconds;
  // Works on the absolute value so that quotient and remainder are never negative; the sign is
  // written apart. A shift of -12600 seconds gives 210 minutes, hence "-03:30". Odd seconds in a
  // zone's offset are cut off.
  const std::int64_t minutes = (shift < 0 ? -shift : shift) / 60;
  char text[32];
  char* w = text;
  w = WriteTwoDigits(w, time->Year / 100, '0');  // years 1601 to 9999
  w = WriteTwoDigits(w, time->Year % 100, '0');
  *w++ = '-';
  w = WriteTwoDigits(w, time->Month, '0');
  *w++ = '-';
  w = WriteTwoDigits(w, time->Day, '0');
  *w++ = 'T';
  w = WriteTwoDigits(w, time->Hour, '0');
  *w++ = ':';
  w = WriteTwoDigits(w, time->Minute, '0');
  *w++ = ':';
  w = WriteTwoDigits(w, time->Second, '0');
  *w++ = shift < 0 ? '-' : '+';
  w = WriteTwoDigits(w, static_cast<int>(minutes / 60 % 100), '0');
  *w++ = ':';
  w = WriteTwoDigits(w, static_cast<int>(minutes % 60), '0');
  return std::string(text, w);
}

CalendarTime FileTimeToLocalTimeOrFallback(std::uint64_t filetime) {
  return FileTimeToLocalTime(filetime).value_or(kFallbackTime);
}

DateTimeFormat::DateTimeFormat() : DateTimeFormat("%m/%d/%y", "%H:%M:%S") {}

DateTimeFormat::DateTimeFormat(std::string short_date, std::string long_time)
    : short_date_(std::move(short_date)), long_time_(std::move(long_time)) {
  locale_t handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // If the handle cannot be made, locale_ stays empty and Format turns to plain strftime, which
  // follows the process locale.
  if (handle != static_cast<locale_t>(nullptr)) {
    locale_ = std::make_shared<const Locale>(handle);
  }
}

DateTimeFormat DateTimeFormat::FromUserLocale() {
  locale_t handle = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (handle == static_cast<locale_t>(nullptr)) {
    // Some category names a locale that is not installed; the time category
    // alone may still be usable.
    handle = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  }
  if (handle == static_cast<locale_t>(nullptr)) {
    return DateTimeFormat();
  }
  // Owned from here on, so the handle is freed even if copying the patterns throws. The strings
  // nl_langinfo_l returns belong to the locale, so format keeps its own copies.
  auto locale = std::make_shared<const Locale>(handle);
  DateTimeFormat format(nl_langinfo_l(D_FMT, handle), nl_langinfo_l(T_FMT, handle));
  format.locale_ = std::move(locale);
  return format;
}

std::string DateTimeFormat::FormatDate(const CalendarTime& time) const {
  std::string out;
  AppendDate(out, time);
  return out;
}

std::string DateTimeFormat::FormatTime(const CalendarTime& time) const {
  std::string out;
  AppendTime(out, time);
  return out;
}

void DateTimeFormat::AppendDate(std::string& out, const CalendarTime& time) const {
  AppendFormatted(out, short_date_, time);
}

void DateTimeFormat::AppendTime(std::string& out, const CalendarTime& time) const {
  AppendFormatted(out, long_time_, time);
}

void DateTimeFormat::AppendDateAndTime(std::string& out, const CalendarTime& time,
                                       char separator) const {
  AppendDate(out, time);
  out += separator;
  AppendTime(out, time);
}

std::size_t DateTimeFormat::Strftime(std::span<char> buffer, const std::string& pattern,
                                     const std::tm& tm) const {
  if (locale_) {
    return strftime_l(buffer.data(), buffer.size(), pattern.c_str(), &tm, locale_->Handle);
  }
  return std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &tm);
}

void DateTimeFormat::AppendFormatted(std::string& out, const std::string& pattern,
                                     const CalendarTime& time) const {
  if (pattern.empty()) {
    return;
  }
  const std::tm tm = ToTm(time);
  // Every common pattern fits the first room, on the stack: a list of many
  // files formats two patterns per file.
  std::array<char, kFirstFormatRoom> first{};
  std::size_t written = Strftime(first, pattern, tm);
  if (written > 0) {
    out.append(first.data(), written);
    return;
  }
  std::vector<char> buffer(first.size());
  while (written == 0 && buffer.size() < kMaxFormatted) {
    buffer.resize(buffer.size() * 4);
    written = Strftime(buffer, pattern, tm);
  }
  out.append(buffer.data(), written);
}

std::optional<std::int64_t> LocalTimeToUnixSeconds(const CalendarTime& time) {
  std::tm tm = ToTm(time);  // tm_isdst -1: the time zone's rules decide
  errno = 0;
  const std::time_t seconds = std::mktime(&tm);
  // -1 is also the valid answer for 1969-12-31 23:59:59 UTC, so only -1 together with an errno set
  // since the reset above counts as a failure.
  if (seconds == static_cast<std::time_t>(-1) && errno != 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(seconds);
}

}  // namespace kelvara::platform
