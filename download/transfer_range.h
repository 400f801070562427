// The chunk arithmetic of the transfer loop, apart from any request object or
// file: what to ask for, how to read the server's Content-Range, and whether a
// reply may be appended to the local file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "download/transfer_outcome.h"

namespace dorvane {

// The Range request value of `bytes` bytes from `next_start`:
// "bytes=" + start + "-" + (start + bytes - 1). Positions count in 64 bits.
Text range_request_value(std::int64_t next_start, std::int64_t bytes);

// A Content-Range value: "bytes F-L/N", "bytes F-L/*" or "bytes */N".
struct ContentRange {
  bool has_range = false;  // "F-L" was given
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool has_length = false;  // "N" was given, not "*"
  std::int64_t length = 0;
};
// nullopt for anything else: other units, L < F, L >= N, numbers beyond 63 bits.
std::optional<ContentRange> parse_content_range(std::string_view value);

// The counters of a running transfer.
struct TransferCounters {
  std::int64_t next_start = 0;  // first byte of the next request; the local file's length
  std::int64_t position = 0;    // bytes counted as present
  std::int64_t total = 0;       // remote length; 0 until a reply has given it
  std::int32_t percent = 0;
};

// What to do with a 206 or 416 reply.
struct RangeReplyJudgement {
  bool append = false;  // append the body to the local file (206 only)
  bool report = false;  // the reply is taken in: counters become `after`, progress is reported
  // Ends the transfer with this outcome (after the append and the report, when
  // those apply); nullopt goes on with the next chunk.
  std::optional<Outcome> outcome;
  TransferCounters after;
};

// Judges a reply of status 206 or 416 with its Content-Range value (empty when
// absent) and body length. Nothing is appended unless the range starts exactly
// at next_start, the body fills it, and the remote length is known; the transfer
// is complete only when the local file then holds exactly the remote length.
RangeReplyJudgement judge_range_reply(std::int32_t status, std::string_view content_range,
                                      std::size_t body_length, const TransferCounters& before);

// Of a 206 reply still arriving with this Content-Range value, of which `taken`
// bytes are taken in already and `arrived` more have come since: what may be
// appended now. That is whole chunks of `chunk_bytes` that continue the local
// file, of a remote length already known, never the range's last byte (the end
// of a reply is judged with the reply). Nothing (report false) otherwise.
RangeReplyJudgement judge_arriving_part(std::string_view content_range, std::int64_t taken,
                                        std::int64_t arrived, std::int64_t chunk_bytes,
                                        const TransferCounters& before);
// The Content-Range of what is left of a reply once its first `taken` bytes were
// taken in as they arrived; the value as it is when it names no such range.
Text rest_of_content_range(std::string_view content_range, std::int64_t taken);

// Share done, 0 while the total is unknown.
std::int32_t percent_done(std::int64_t position, std::int64_t total);
// KB/s for `bytes` in `elapsed_ms`; 0 for 0 ms.
std::int32_t speed_kb_per_s(std::int64_t bytes, std::int32_t elapsed_ms);
// Milliseconds from `earlier` to `later` on the wrapping 32-bit uptime counter.
std::int32_t elapsed_ms(std::int32_t earlier, std::int32_t later);

}  // namespace dorvane
