// How many 20 KB chunks a transfer keeps in flight, and how it reads its speed.
// Pure arithmetic over byte counts and milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

namespace dorvane {

// The window W grows while throughput grows, as a congestion window does: it
// doubles after a measuring round that was clearly faster than the one before,
// and settles after three rounds without gain. Up to `max_chunks`.
class RangeWindow {
 public:
  static constexpr int kMaxChunks = 64;
  // Over HTTP/1.1 each request needs a connection of its own; libcurl has no
  // pipelining, so a wider window asks for runs of consecutive chunks instead.
  static constexpr int kMaxConnections = 8;
  // Over HTTP/2 the window is asked for in runs of up to kStreamRun chunks, one
  // stream each: servers close a connection after so many requests (nginx:
  // 1000), and every new connection starts slow.
  static constexpr int kStreamRun = 4;
  // The window the first reply opens: four streams, about the bandwidth-delay
  // product of 1 Gbit/s at a 2.5 ms round trip, so that a fast link is not held
  // to a fraction of itself for the rounds the window takes to grow.
  static constexpr int kOpeningChunks = 16;

  struct Shape {
    int requests;            // requests in flight at most
    int chunks_per_request;  // consecutive chunks one request asks for
  };

  explicit RangeWindow(int max_chunks);

  int chunks() const { return chunks_; }
  // Once the first reply has shown that the server serves ranges of a known file.
  void open_up(std::int64_t now_ms);
  // For a connection of this HTTP version (20 and above: multiplexed).
  Shape shape(int http_version) const;
  // The server refused streams beyond `requests` at once: the window stays at
  // that many requests from now on (at least one).
  void limit_requests(int requests);
  // `bytes` more were appended at `now_ms`.
  void appended(std::int64_t bytes, std::int64_t now_ms, std::int64_t chunk_bytes);

 private:
  int max_;
  int chunks_ = 1;
  bool settled_ = false;
  int rounds_without_gain_ = 0;
  double best_rate_ = 0;  // bytes per ms of the best round so far
  std::int64_t round_start_ms_ = 0;
  std::int64_t round_bytes_ = 0;
};

// Speed in KB/s over the last second of appends.
class SpeedMeter {
 public:
  void appended(std::int64_t position, std::int64_t now_ms);
  std::int32_t kb_per_s() const;

 private:
  std::deque<std::pair<std::int64_t, std::int64_t>> samples_;  // (ms, position)
};

}  // namespace dorvane
