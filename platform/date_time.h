#pragma once
// Creation times: FILETIME to local calendar time, and the user's short date
// and long time formats, read once when the program starts.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvara::platform {

// A local date and time, to the second.
struct CalendarTime {
  int Year = 1601;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  bool operator==(const CalendarTime&) const = default;
};

// The date a time gets when it cannot be converted: the FILETIME epoch,
// 1601-01-01 00:00:00, the same in every time zone.
inline constexpr CalendarTime kFallbackTime{};

// A FILETIME (100 ns units since 1601-01-01 UTC) as local time with the time
// zone's rules in force at that moment. Nothing when the time cannot be
// converted: values of 2^63 and more, or a local year before 1601 or after 9999.
[[nodiscard]] std::optional<CalendarTime> FileTimeToLocalTime(std::uint64_t filetime);

// A FILETIME as local time in ISO 8601 with the distance from UTC in force at
// that moment, "2024-10-27T02:30:00+02:00": each moment has its own text, the
// repeated hour at the end of summer time too. Nothing when FileTimeToLocalTime
// gives nothing.
[[nodiscard]] std::optional<std::string> FileTimeToIso8601(std::uint64_t filetime);

// The same, with kFallbackTime for a time that cannot be converted.
[[nodiscard]] CalendarTime FileTimeToLocalTimeOrFallback(std::uint64_t filetime);

// A local calendar time as seconds since 1970-01-01 UTC (the time zone's rules
// of that moment applied); nothing when the system cannot convert it.
[[nodiscard]] std::optional<std::int64_t> LocalTimeToUnixSeconds(const CalendarTime& time);

// The user's short date and long time formats (strftime patterns) and the
// locale that names months and AM/PM. The program reads them once at start
// and hands the object to whoever writes dates; copies share the locale.
class DateTimeFormat {
 public:
  // The C locale's formats: "%m/%d/%y" and "%H:%M:%S".
  DateTimeFormat();
  // Given patterns, formatted in the C locale (for tests and fixed output).
  DateTimeFormat(std::string short_date, std::string long_time);
  // The formats of the user's locale (LANG, LC_ALL, LC_TIME), read without
  // changing the process locale. Falls back to the C locale when the user's
  // locale is not installed.
  [[nodiscard]] static DateTimeFormat FromUserLocale();

  [[nodiscard]] const std::string& ShortDatePattern() const { return short_date_; }
  [[nodiscard]] const std::string& LongTimePattern() const { return long_time_; }

  [[nodiscard]] std::string FormatDate(const CalendarTime& time) const;
  [[nodiscard]] std::string FormatTime(const CalendarTime& time) const;
  // The same, appended to out.
  void AppendDate(std::string& out, const CalendarTime& time) const;
  void AppendTime(std::string& out, const CalendarTime& time) const;
  // AppendDate, the separator, then AppendTime.
  void AppendDateAndTime(std::string& out, const CalendarTime& time, char separator) const;

  struct Locale;  // owns a POSIX locale handle

 private:
  // The pattern through strftime, in the locale when there is one, appended
  // to out.
  void AppendFormatted(std::string& out, const std::string& pattern,
                       const CalendarTime& time) const;
  // strftime into buffer: the count written, 0 when it does not fit.
  [[nodiscard]] std::size_t Strftime(std::span<char> buffer, const std::string& pattern,
                                     const std::tm& tm) const;

  std::string short_date_;
  std::string long_time_;
  std::shared_ptr<const Locale> locale_;
};

}  // namespace kelvara::platform
