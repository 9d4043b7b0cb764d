/*
 * Converts between DATE values and ISO text by way of whole milliseconds counted from 1899-12-30.
 * Parsing gets a day number from DaysFromCivil, adds the time, applies the zone and ends in
 * DateOf. Formatting goes back through Split, which relies on MillisOf and CivilFromDays. Working
 * in integers lets carries across midnight reach the date.
 */
#include "data/date_value.h"

#include <cmath>
#include <cstdio>

namespace kest::platform::data {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years run from March, so that a leap day comes last; January and February count to the year
  // before.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Zero-based day of the March year: 1 March gives 0, 1 January (153 * 10 + 2) / 5 = 306.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era 4, yoe 369 and doy 306 give doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  // Integer division rounds toward zero; the shift by 146096 makes it round down for negative z.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

constexpr int64_t kUnixToDate = 25569;  // 1970-01-01 is day 25569 of the automation calendar
constexpr int64_t kMsPerDay = 86400000;

// Milliseconds since 1899-12-30 of a DATE (whose fraction is the time even for negative days).
int64_t MillisOf(DATE date) {
  // Truncation, not floor: -1.25 is day -1 at 06:00, so the result is -86400000 + 21600000 =
  // -64800000.
  double day = std::trunc(date);
  double frac = std::abs(date - day);
  int64_t ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
  return static_cast<int64_t>(day) * kMsPerDay + ms;
}

DATE DateOf(int64_t millis) {
  // Rounds down to keep rest from going negative: -64800000 gives day -1 and rest 21600000, hence
  // -1.25 again.
  int64_t day = millis >= 0 ? millis / kMsPerDay : -((-millis + kMsPerDay - 1) / kMsPerDay);
  int64_t rest = millis - day * kMsPerDay;  // 0 <= rest < kMsPerDay
  double frac = static_cast<double>(rest) / kMsPerDay;
  return day >= 0 ? day + frac : day - frac;
}

bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  // Checking the length here lets callers probe past the end of the text; out is written only on
  // success.
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

void Split(DATE date, int64_t* y, int* mo, int* d, int64_t* ms_of_day) {
  int64_t millis = MillisOf(date);
  int64_t day = millis >= 0 ? millis / kMsPerDay : -((-millis + kMsPerDay - 1) / kMsPerDay);
  *ms_of_day = millis - day * kMsPerDay;
  CivilFromDays(day - kUnixToDate, y, mo, d);
}

}  // namespace

std::optional<DATE> ParseIsoDate(std::string_view s) {
  int y, mo, d;
  if (!Digits(s, 0, 4, &y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, &mo) ||
      s[7] != '-' || !Digits(s, 8, 2, &d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  int64_t millis = (DaysFromCivil(y, mo, d) + kUnixToDate) * kMsPerDay;
  size_t i = 10;
  if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
    int h, mi, sec = 0;
    if (!Digits(s, i + 1, 2, &h) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !Digits(s, i + 4, 2, &mi))
      return std::nullopt;
    i += 6;
    int64_t frac_ms = 0;
    if (i < s.size() && s[i] == ':') {
      if (!Digits(s, i + 1, 2, &sec)) return std::nullopt;
      i += 3;
      if (i < s.size() && s[i] == '.') {
        ++i;
        double scale = 100;
        double ms = 0;
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          // Digits weigh 100, 10, 1, 0.1 and so on: .5 gives 500, and .1236 gives 123.6, later
          // rounded to 124.
          ms += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
        if (i == start) return std::nullopt;
        frac_ms = std::llround(ms);
      }
    }
    if (h > 24 || mi > 59 || sec > 60) return std::nullopt;
    // Hour 24 and second 60 simply carry over, so 24:00 becomes midnight of the next day.
    millis += ((h * 60 + mi) * 60 + sec) * int64_t{1000} + frac_ms;
    if (i < s.size() && s[i] == 'Z') {
      ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      int zh, zm;
      if (!Digits(s, i + 1, 2, &zh) || i + 3 >= s.size() || s[i + 3] != ':' ||
          !Digits(s, i + 4, 2, &zm))
        return std::nullopt;
      int64_t offset = (zh * 60 + zm) * int64_t{60000};
      // A zone ahead of UTC shows a later clock, so its offset is subtracted: 01:00+02:00 is 23:00
      // of the previous day.
      millis += s[i] == '+' ? -offset : offset;
      i += 6;
    }
  }
  // Leftover text rejects the whole string, including a zone that follows a date without a time.
  if (i != s.size()) return std::nullopt;
  return DateOf(millis);
}

std::string FormatIsoDateTime(DATE date) {
  int64_t y, ms;
  int mo, d;
  Split(date, &y, &mo, &d, &ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(y), mo, d, static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return buf;
}

std::string FormatIsoDate(DATE date) {
  int64_t y, ms;
  int mo, d;
  // Split rounds to the millisecond first, so a time just short of midnight gives the same date
  // here as in FormatIsoDateTime.
  Split(date, &y, &mo, &d, &ms);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(y), mo, d);
  return buf;
}

}  // namespace kest::platform::data
