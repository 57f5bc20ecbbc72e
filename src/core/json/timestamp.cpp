/*
 * Converts between RFC 3339 date-time text and instants of UTC seconds plus nanoseconds, limited
 * to the years 1 to 9999. parse_rfc3339 reads the fixed-width fields with digits and literal,
 * checks the calendar date, folds the offset into the seconds, and rejects any trailing text.
 * append_rfc3339_string goes the other way, splitting the seconds into whole days and a time of
 * day. Both directions rest on the March-based day counts of days_from_civil and civil_from_days.
 */
#include "core/json/timestamp.h"

#include <cstdio>

namespace bcc::json {
namespace {

constexpr int64_t kMinSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z
constexpr int32_t kMaxNanos = 999999999;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day falls last in the year. For 1970-01-01 the year
  // becomes 1969, day_of_year is 306, and the function returns 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(int64_t days) {
  days += 719468;
  // The era is floored for negative day counts, so day_of_era always lies in one 400-year cycle of
  // 146097 days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so values of 10 and 11 are January and February of the next year,
  // which is why month <= 2 adds one to the year.
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, or the table read falls outside kDays.
unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `at`.
bool digits(std::string_view text, size_t& at, size_t count, unsigned& value) {
  // A run too short for count digits fails before any byte is read, and at moves only on success.
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  at += count;
  return true;
}

bool literal(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
  size_t at = 0;
  unsigned year, month, day, hour, minute, second;
  if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) ||
      !literal(text, at, '-') || !digits(text, at, 2, day)) {
    return std::nullopt;
  }
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't')) return std::nullopt;
  ++at;
  if (!digits(text, at, 2, hour) || !literal(text, at, ':') || !digits(text, at, 2, minute) ||
      !literal(text, at, ':') || !digits(text, at, 2, second)) {
    return std::nullopt;
  }
  // The month range test comes first, and the || short-circuits, so days_in_month only ever sees
  // months 1 to 12.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  int32_t nanos = 0;
  // The fraction is scaled up to nanoseconds, so ".5" becomes 500000000; a tenth digit or a bare
  // dot fails.
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t count = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count) {
      if (count == 9) return std::nullopt;
      nanos = nanos * 10 + (text[at] - '0');
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) nanos *= 10;
  }
  int64_t offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int sign = text[at++] == '-' ? -1 : 1;
    unsigned offset_hours, offset_minutes;
    if (!digits(text, at, 2, offset_hours) || !literal(text, at, ':') || !digits(text, at, 2, offset_minutes) ||
        offset_hours > 23 || offset_minutes > 59) {
      return std::nullopt;
    }
    // The offset is subtracted below, so "01:00:00+01:00" on a given day gives midnight UTC.
    offset = sign * static_cast<int64_t>(offset_hours * 3600 + offset_minutes * 60);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // The range check comes after the offset is applied, so a local time inside year 9999 can still
  // fall outside once it is moved to UTC.
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return std::nullopt;
  return Instant{seconds, nanos};
}

std::optional<std::string> append_rfc3339_string(std::string& out, int64_t seconds, int32_t nanos) {
  if (nanos < 0 || nanos > kMaxNanos) {
    return "invalid Timestamp: nanos " + std::to_string(nanos) + " is outside [0, " + std::to_string(kMaxNanos) + "]";
  }
  if (seconds < kMinSeconds || seconds > kMaxSeconds) {
    return "invalid Timestamp: seconds " + std::to_string(seconds) + " is outside [" + std::to_string(kMinSeconds) +
           ", " + std::to_string(kMaxSeconds) + "]";
  }
  // Days are floored so that negative seconds land on the earlier day. For example, -1 gives day
  // -1 and of_day 86399, which is 1969-12-31T23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t of_day = seconds - days * 86400;
  Civil date = civil_from_days(days);
  char text[48];
  int length = std::snprintf(text, sizeof text, "\"%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(date.year),
                             date.month, date.day, static_cast<long long>(of_day / 3600),
                             static_cast<long long>(of_day / 60 % 60), static_cast<long long>(of_day % 60));
  out.append(text, static_cast<size_t>(length));
  // The shortest of 3, 6 or 9 digits that holds the value exactly is chosen. For example,
  // 500000000 gives ".500" and 123456000 gives ".123456".
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      length = std::snprintf(text, sizeof text, ".%03d", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      length = std::snprintf(text, sizeof text, ".%06d", nanos / 1000);
    } else {
      length = std::snprintf(text, sizeof text, ".%09d", nanos);
    }
    out.append(text, static_cast<size_t>(length));
  }
  out.append("Z\"");
  return std::nullopt;
}

}  // namespace bcc::json
