// The progress of a transfer as one line of a terminal, and how often it is
// drawn. Pure: values in, text out.
#pragma once

#include <cstdint>
#include <string>

#include "commands/window_ops.h"

namespace dorvane {

// " 42%  3.4 MiB / 8.0 MiB  2.0 MiB/s  0:02 left"; while the part on disk is
// checked: " 42%  checking the part on disk". Speed and time left read "--"
// while the speed is unknown.
std::string progress_line(const ProgressReport& report);

// The same, fitted into a terminal `columns` wide without wrapping (the last
// column stays free, where some terminals wrap at once): the parts go from the
// end (" left", the time, the speed, the sizes) until the rest fits, and what
// still does not is cut. 0 or less: unknown, the whole line.
std::string progress_line(const ProgressReport& report, int columns);

// "512 B", "20.0 KiB", "3.4 MiB", "1.20 GiB".
std::string byte_count(std::int64_t bytes);
// "0:07", "12:34", "1:02:03"; "--:--" when unknown.
std::string time_left(std::int64_t bytes_left, std::int32_t kib_per_s);

// Lets a report through when the last one drawn is at least `interval_ms` old;
// the first one always.
class ProgressPacer {
 public:
  explicit ProgressPacer(std::int64_t interval_ms) : interval_ms_(interval_ms) {}
  bool due(std::int64_t now_ms) {
    if (drawn_ && now_ms - last_ms_ < interval_ms_) return false;
    drawn_ = true;
    last_ms_ = now_ms;
    return true;
  }

 private:
  std::int64_t interval_ms_;
  bool drawn_ = false;
  std::int64_t last_ms_ = 0;
};

}  // namespace dorvane
