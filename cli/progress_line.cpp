#include "cli/progress_line.h"

#include <cstdio>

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
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return format(value < 10 && unit >= 2 ? "%.2f %s" : "%.1f %s", value, kUnits[unit]);
}

std::string time_left(std::int64_t bytes_left, std::int32_t kib_per_s) {
  if (kib_per_s <= 0) return "--:--";
  const std::int64_t seconds =
      (bytes_left + std::int64_t{kib_per_s} * 1024 - 1) / (std::int64_t{kib_per_s} * 1024);
  const auto h = static_cast<long long>(seconds / 3600);
  const auto m = static_cast<long long>(seconds / 60 % 60);
  const auto s = static_cast<long long>(seconds % 60);
  return h > 0 ? format("%lld:%02lld:%02lld", h, m, s) : format("%lld:%02lld", m, s);
}

std::string progress_line(const ProgressReport& report) {
  const std::string percent = format("%3d%%", static_cast<int>(report.percent));
  if (report.checking) return percent + "  checking the part on disk";
  const std::string speed =
      report.speed > 0 ? byte_count(std::int64_t{report.speed} * 1024) + "/s" : "--/s";
  return percent + "  " + byte_count(report.done) + " / " + byte_count(report.total) + "  " +
         speed + "  " + time_left(report.total - report.done, report.speed) + " left";
}

}  // namespace dorvane
