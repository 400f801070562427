/*
 * Builds Range request values, parses Content-Range values and judges range replies against a
 * transfer's counters. parse_content_range feeds judge_range_reply, judge_arriving_part and
 * rest_of_content_range. The two judges work on a copy of the counters, returned as `after`, and
 * move it forward through take_in, which also refreshes the percentage with percent_done.
 */
#include "download/transfer_range.h"

#include <charconv>
#include <string>

namespace dorvane {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// Reads a decimal number of 63 bits at the front of `rest` and moves past it.
bool read_number(std::string_view& rest, std::int64_t& value) {
  const char* end = rest.data() + rest.size();
  // from_chars accepts a leading '-' for signed types, so the sign check below rejects negatives.
  // Too many digits give result_out_of_range, and an empty view gives an error.
  auto [stop, error] = std::from_chars(rest.data(), end, value);
  if (error != std::errc() || value < 0) return false;
  rest.remove_prefix(stop - rest.data());
  return true;
}

bool read_char(std::string_view& rest, char c) {
  if (rest.empty() || rest.front() != c) return false;
  rest.remove_prefix(1);
  return true;
}

bool starts_with_unit(std::string_view value) {
  constexpr std::string_view kUnit = "bytes";
  // The unit must be followed by a space or tab, so "bytes=0-9/10" fails. Setting bit 0x20
  // lowercases ASCII letters, which lets "Bytes" and "BYTES" match.
  if (value.size() <= kUnit.size() || !is_space(value[kUnit.size()])) return false;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    if ((value[i] | 0x20) != kUnit[i]) return false;
  }
  return true;
}

// Counts the range [next_start, range_end] as present and moves past it.
void take_in(TransferCounters& c, std::int64_t range_end) {
  // With next_start 100 and range_end 199, position grows by 100 and next_start becomes 200.
  // Position is capped at total.
  c.position += range_end - c.next_start + 1;
  if (c.position > c.total) c.position = c.total;
  c.next_start = range_end + 1;
  c.percent = percent_done(c.position, c.total);
}

}  // namespace

Text range_request_value(std::int64_t next_start, std::int64_t bytes) {
  // With next_start 1000 and bytes 500, the value is "bytes=1000-1499", since the end is
  // inclusive.
  return "bytes=" + std::to_string(next_start) + "-" + std::to_string(next_start + bytes - 1);
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  if (!starts_with_unit(value)) return std::nullopt;
  // Skipping five characters is safe here because starts_with_unit required a longer value.
  std::string_view rest = value.substr(5);
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);

  ContentRange range;
  if (!read_char(rest, '*')) {
    if (!read_number(rest, range.first) || !read_char(rest, '-') ||
        !read_number(rest, range.last) || range.last < range.first) {
      return std::nullopt;
    }
    range.has_range = true;
  }
  if (!read_char(rest, '/')) return std::nullopt;
  if (read_char(rest, '*')) {
    if (!range.has_range) return std::nullopt;  // "*/*" says nothing at all
  } else {
    if (!read_number(rest, range.length)) return std::nullopt;
    // The last position must lie inside the length: "bytes 0-9/10" passes, while "bytes 0-10/10"
    // is rejected.
    if (range.has_range && range.last >= range.length) return std::nullopt;
    range.has_length = true;
  }
  if (!rest.empty()) return std::nullopt;
  return range;
}

RangeReplyJudgement judge_range_reply(std::int32_t status, std::string_view content_range,
                                      std::size_t body_length, const TransferCounters& before) {
  RangeReplyJudgement j;
  j.after = before;
  // With no Content-Range the counters stay as before and the transfer ends with an unknown
  // length.
  if (content_range.empty()) {
    j.report = true;
    j.outcome = Outcome::kUnknownLength;
    return j;
  }
  const std::optional<ContentRange> range = parse_content_range(content_range);
  // A length other than the one already known means the remote file changed.
  if (!range || (range->has_length && before.total != 0 && range->length != before.total)) {
    j.outcome = Outcome::kWrongRange;
    return j;
  }

  if (status == 416) {
    // The body is the server's error page, never part of the file.
    j.report = true;
    if (!range->has_length) {
      j.outcome = Outcome::kUnknownLength;
      return j;
    }
    j.after.total = range->length;
    take_in(j.after, range->has_range ? range->last : 0);
    // next_start is the local file's length, which is compared with the remote length the 416
    // reports.
    const std::int64_t local_length = before.next_start;
    j.outcome = local_length == range->length  ? Outcome::kComplete
                : local_length > range->length ? Outcome::kLocalFileLarger
                                               : Outcome::kWrongRange;
    return j;
  }

  // A 206 reply must continue the local file exactly, or it is not appended.
  if (!range->has_range || range->first != before.next_start) {
    j.outcome = Outcome::kWrongRange;
    return j;
  }
  // For "bytes 1000-1499/…" this is 500, and the body must be exactly that long.
  const std::size_t range_bytes = static_cast<std::size_t>(range->last) - range->first + 1;
  if (body_length != range_bytes) {
    j.outcome = Outcome::kWrongRange;
    return j;
  }
  if (!range->has_length) {
    j.report = true;
    j.outcome = Outcome::kUnknownLength;
    return j;
  }
  j.append = true;
  j.report = true;
  j.after.total = range->length;
  take_in(j.after, range->last);
  // The transfer is complete only when the local file's end reaches the remote length.
  if (j.after.next_start == j.after.total) j.outcome = Outcome::kComplete;
  return j;
}

RangeReplyJudgement judge_arriving_part(std::string_view content_range, std::int64_t taken,
                                        std::int64_t arrived, std::int64_t chunk_bytes,
                                        const TransferCounters& before) {
  RangeReplyJudgement j;
  j.after = before;
  const std::optional<ContentRange> range = parse_content_range(content_range);
  if (!range || !range->has_range || !range->has_length || before.total == 0 ||
      range->length != before.total || range->first + taken != before.next_start ||
      chunk_bytes <= 0) {
    return j;
  }
  // Subtracting from last, without adding 1, keeps back at least the range's last byte. For
  // example, with next_start 1000, last 1999, arrived 700 and chunk 256, n is 700, rounded down to
  // 512. next_start then becomes 1512.
  std::int64_t n = std::min(arrived, range->last - before.next_start);
  n -= n % chunk_bytes;
  if (n <= 0) return j;
  j.append = true;
  j.report = true;
  take_in(j.after, before.next_start + n - 1);
  return j;
}

Text rest_of_content_range(std::string_view content_range, std::int64_t taken) {
  const std::optional<ContentRange> range = parse_content_range(content_range);
  // With "bytes 0-999/5000" and taken 512, the result is "bytes 512-999/5000".
  if (taken <= 0 || !range || !range->has_range || range->first + taken > range->last) {
    return Text(content_range);
  }
  return "bytes " + std::to_string(range->first + taken) + "-" + std::to_string(range->last) + "/" +
         (range->has_length ? std::to_string(range->length) : std::string("*"));
}

std::int32_t percent_done(std::int64_t position, std::int64_t total) {
  // For 250 of 1000 bytes this gives 25.
  return truncate_to_int(static_cast<double>(position) * 100.0 / static_cast<double>(total));
}

std::int32_t speed_kb_per_s(std::int64_t bytes, std::int32_t elapsed_ms) {
  // Bytes per ms divided by 1.024 gives KB/s: 10240 bytes in 1000 ms gives 10.
  return truncate_to_int(static_cast<double>(bytes) / 1.024 / elapsed_ms);
}

std::int32_t elapsed_ms(std::int32_t earlier, std::int32_t later) {
  // Unsigned subtraction wraps modulo 2^32, so a counter that passed its maximum between the two
  // readings still yields the short forward span.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) -
                                   static_cast<std::uint32_t>(earlier));
}

}  // namespace dorvane
