/*
 * Formats byte counts, time left and progress lines for the terminal. progress_line builds its
 * variants from the fullest to the shortest, each a prefix of the one before. It returns the first
 * variant that fits the columns, and cuts the percent when none does.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace dorvane {
namespace {

std::string format(const char* pattern, auto... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

}  // namespace

std::string byte_count(std::int64_t bytes) {
  if (bytes < 1024) return format("%lld B", static_cast<long long>(bytes));
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Divides by 1024 up to TiB; larger counts stay in TiB. For example, 1536 bytes gives 1.5 KiB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // GiB and TiB below 10 get two decimals, so 1288490188 bytes gives "1.20 GiB". Every other value
  // gets one decimal.
  return format(value < 10 && unit >= 2 ? "%.2f %s" : "%.1f %s", value, kUnits[unit]);
}

std::string time_left(std::int64_t bytes_left, std::int32_t kib_per_s) {
  if (kib_per_s <= 0) return "--:--";
  // Rounds the seconds up: 1 byte left at 1 KiB/s gives 1 s, not 0, and 3725 s gives "1:02:05".
  const std::int64_t seconds =
      (bytes_left + std::int64_t{kib_per_s} * 1024 - 1) / (std::int64_t{kib_per_s} * 1024);
  const auto h = static_cast<long long>(seconds / 3600);
  const auto m = static_cast<long long>(seconds / 60 % 60);
  const auto s = static_cast<long long>(seconds % 60);
  return h > 0 ? format("%lld:%02lld:%02lld", h, m, s) : format("%lld:%02lld", m, s);
}

std::string progress_line(const ProgressReport& report) {
  return progress_line(report, 0);
}

std::string progress_line(const ProgressReport& report, int columns) {
  const std::string percent = format("%3d%%", static_cast<int>(report.percent));
  std::vector<std::string> lines;  // from the fullest to the shortest
  if (report.checking) {
    lines = {percent + "  checking the part on disk", percent + "  checking"};
  } else {
    const std::string sizes =
        percent + "  " + byte_count(report.done) + " / " + byte_count(report.total);
    const std::string speed =
        sizes + "  " +
        (report.speed > 0 ? byte_count(std::int64_t{report.speed} * 1024) + "/s" : "--/s");
    const std::string time = speed + "  " + time_left(report.total - report.done, report.speed);
    lines = {time + " left", time, speed, sizes};
  }
  if (columns <= 0) return lines.front();
  // The last column is left free: 80 columns give room for 79 bytes, and a width of 1 still allows
  // 1.
  const auto room = static_cast<std::size_t>(std::max(columns - 1, 1));
  for (const std::string& line : lines) {
    if (line.size() <= room) return line;
  }
  // The texts are ASCII: one byte, one column.
  return percent.substr(percent.find_first_not_of(' ')).substr(0, room);
}

}  // namespace dorvane
