/*
 * Converts between the journal's time texts and epoch seconds, and formats an instant in the
 * process's local time zone. Parsing works on fixed character positions: calendar_day reads the
 * first ten characters, and parse_day and parse_utc_time add their own rules for what may follow.
 * Malformed text gives nullopt, never a partial result.
 */
#include "journal_time.hpp"

#include <time.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace quilldesk::journal {

namespace {

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<std::chrono::year_month_day> calendar_day(std::string_view text) {
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  // The size test comes before the separators are indexed, so a short text is rejected without
  // reading past its end.
  if (!year || !month || !day || text.size() < 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*year),
                                        std::chrono::month(unsigned(*month)),
                                        std::chrono::day(unsigned(*day))};
  // The digits may still name no real day, such as 2024-02-30.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

}  // namespace

std::optional<std::string> parse_day(std::string_view text) {
  if (text.size() != 10 || !calendar_day(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::int64_t> parse_utc_time(std::string_view text) {
  const auto ymd = calendar_day(text);
  // A text without a zone suffix passes and is taken as UTC, which suits the "2024-01-01 00:00:00"
  // form of SQLite's datetime.
  if (!ymd || text.size() < 19 || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  // Second 60 admits a leap second; it yields the same value as second 0 of the next minute.
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;

  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    // A fraction needs at least one digit and is then dropped: 05.999 counts as 5 seconds.
    ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (pos < text.size()) {
    const char sign = text[pos];
    if (sign == 'Z' && pos + 1 == text.size()) {
      ++pos;
    } else if ((sign == '+' || sign == '-') && text.size() == pos + 6 && text[pos + 3] == ':') {
      const auto off_hours = digits(text, pos + 1, 2);
      const auto off_minutes = digits(text, pos + 4, 2);
      if (!off_hours || !off_minutes || *off_hours > 23 || *off_minutes > 59) return std::nullopt;
      // The offset is subtracted at the end, so 02:00:00+02:00 has offset 7200 and comes out as
      // 00:00:00 UTC.
      offset = (*off_hours * 3600 + *off_minutes * 60) * (sign == '+' ? 1 : -1);
      pos = text.size();
    } else {
      return std::nullopt;
    }
  }
  const auto days = std::chrono::sys_days(*ymd).time_since_epoch().count();
  return std::int64_t{days} * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

LocalTime to_local(std::int64_t epoch_seconds) {
  const time_t seconds = static_cast<time_t>(epoch_seconds);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  const long offset_minutes = local.tm_gmtoff / 60;
  // The sign is printed separately, since division and remainder would both carry it: -210 minutes
  // must read -03:30.
  const long magnitude = std::labs(offset_minutes);
  LocalTime out;
  out.day = fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  out.iso =
      fmt::format("{}T{:02}:{:02}:{:02}{}{:02}:{:02}", out.day, local.tm_hour, local.tm_min,
                  local.tm_sec, offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return out;
}

}  // namespace quilldesk::journal
