// Joins two TUN devices, each in its own network namespace, through an emulated
// link: each direction gets a rate limit, a tail-drop queue (one bandwidth-delay
// product unless told) and half the round trip of delay.
//
//   link_relay --a NETNS:DEV --b NETNS:DEV --rate-mbit 100 --rtt-ms 20
//              [--queue-bytes N] [--tick-us 50] [--stats FILE]
//
// One thread, no kernel queueing discipline. Under load the relay wakes at most
// once a tick (a wake-up costs more than a packet), so a packet may arrive and
// leave up to a tick late; an idle relay wakes for each packet. SIGUSR1 writes
// the counters so far to FILE (one line per direction); SIGINT or SIGTERM ends it.
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/link/link_model.h"
#include "bench/link/packet_ring.h"
#include "bench/link/tun_device.h"

namespace dorvane::bench {
namespace {

// Packets read from one device before the relay looks at what is due to leave.
constexpr int kReadBurst = 1024;
// The smallest packet a TCP transfer sends (an IPv4 header and a bare TCP header):
// enough slots for a queue and a delay line full of them.
constexpr int kSmallestPacket = 40;

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_report = 0;

void on_stop(int) {
  g_stop = 1;
}
void on_report(int) {
  g_report = 1;
}

std::int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Installs the handlers and blocks their signals; they arrive only inside ppoll
// with the mask returned, so none is missed between a look at the flags and the wait.
sigset_t handle_signals() {
  struct sigaction stop = {}, report = {};
  stop.sa_handler = on_stop;
  report.sa_handler = on_report;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGUSR1, &report, nullptr);
  sigset_t handled, waiting;
  sigemptyset(&handled);
  for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&handled, s);
  sigprocmask(SIG_BLOCK, &handled, &waiting);
  return waiting;
}

void sleep_until(std::int64_t ns) {
  const timespec t{ns / 1'000'000'000, ns % 1'000'000'000};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

struct Options {
  std::string a, b;  // NETNS:DEV
  double rate_mbit = 0;
  double rtt_ms = -1;
  std::int64_t queue_bytes = 0;  // 0: one bandwidth-delay product
  double tick_us = 50;
  std::string stats_path;
};

struct Counters {
  long long packets = 0, bytes = 0, queue_drops = 0, ring_drops = 0, write_errors = 0;
  double max_backlog = 0;
};

// One direction: packets read from `in` leave through `out` as the link allows.
class Direction {
 public:
  Direction(const char* name, int in, int out, const LinkShape& shape)
      : name_(name), in_(in), out_(out), link_(shape), ring_(slots_for(shape)) {}

  void read_some() {
    static unsigned char scratch[kPacketSlotBytes];
    for (int i = 0; i < kReadBurst; ++i) {
      Packet* slot = ring_.back_slot();
      const ssize_t n = read(in_, slot != nullptr ? slot->data : scratch, kPacketSlotBytes);
      if (n <= 0) return;
      const std::int64_t now = now_ns();
      const auto leave = link_.admit(now, static_cast<int>(n));
      counters_.max_backlog = std::max(counters_.max_backlog, link_.backlog_bytes(now));
      if (!leave) {
        ++counters_.queue_drops;
      } else if (slot == nullptr) {
        ++counters_.ring_drops;
      } else {
        ring_.push(*leave, static_cast<int>(n));
      }
    }
  }

  // Sends what is due; returns the time the next packet is due, or -1.
  std::int64_t deliver(std::int64_t now) {
    for (const Packet* p = ring_.front(); p != nullptr; p = ring_.front()) {
      if (p->leave_ns > now) return p->leave_ns;
      if (write(out_, p->data, p->bytes) == p->bytes) {
        ++counters_.packets;
        counters_.bytes += p->bytes;
      } else {
        ++counters_.write_errors;
      }
      ring_.pop();
    }
    return -1;
  }

  void report(std::FILE* to) const {
    std::fprintf(to,
                 "%s packets=%lld bytes=%lld queue_drops=%lld ring_drops=%lld write_errors=%lld "
                 "max_backlog=%.0f\n",
                 name_, counters_.packets, counters_.bytes, counters_.queue_drops,
                 counters_.ring_drops, counters_.write_errors, counters_.max_backlog);
  }

 private:
  static std::size_t slots_for(const LinkShape& shape) {
    const double in_flight = shape.queue_bytes + shape.bits_per_second / 8 * shape.delay_ns / 1e9;
    return static_cast<std::size_t>(in_flight / kSmallestPacket) + 256;
  }

  const char* name_;
  int in_, out_;
  LinkDirection link_;
  PacketRing ring_;
  Counters counters_;
};

void write_stats(const std::string& path, const Direction& ab, const Direction& ba) {
  const std::string temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) return;
  ab.report(f);
  ba.report(f);
  std::fclose(f);
  std::rename(temporary.c_str(), path.c_str());
}

int open_end(const std::string& spec) {
  const auto colon = spec.find(':');
  std::string error = "expected NETNS:DEV";
  const int fd = colon == std::string::npos
                     ? -1
                     : open_tun_in_namespace(spec.substr(0, colon), spec.substr(colon + 1), error);
  if (fd < 0) std::fprintf(stderr, "link_relay: %s: %s\n", spec.c_str(), error.c_str());
  return fd;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--a")
      o.a = value;
    else if (name == "--b")
      o.b = value;
    else if (name == "--rate-mbit")
      o.rate_mbit = std::atof(value.c_str());
    else if (name == "--rtt-ms")
      o.rtt_ms = std::atof(value.c_str());
    else if (name == "--queue-bytes")
      o.queue_bytes = std::atoll(value.c_str());
    else if (name == "--tick-us")
      o.tick_us = std::atof(value.c_str());
    else if (name == "--stats")
      o.stats_path = value;
    else
      return false;
  }
  return argc % 2 == 1 && !o.a.empty() && !o.b.empty() && o.rate_mbit > 0 && o.rtt_ms >= 0;
}

int relay(const Options& o) {
  const int a = open_end(o.a), b = open_end(o.b);
  if (a < 0 || b < 0) return 1;
  const auto round_trip_ns = static_cast<std::int64_t>(o.rtt_ms * 1e6);
  LinkShape shape;
  shape.bits_per_second = o.rate_mbit * 1e6;
  shape.delay_ns = round_trip_ns / 2;
  // Never below two full packets, or a tiny product would drop everything.
  shape.queue_bytes = std::max<std::int64_t>(
      o.queue_bytes > 0 ? o.queue_bytes
                        : bandwidth_delay_bytes(shape.bits_per_second, round_trip_ns),
      2 * kPacketSlotBytes);
  Direction ab("a>b", a, b, shape), ba("b>a", b, a, shape);
  std::fprintf(stderr, "link_relay: %.0f Mbit/s, %.1f ms round trip, queue %lld bytes\n",
               o.rate_mbit, o.rtt_ms, static_cast<long long>(shape.queue_bytes));

  prctl(PR_SET_TIMERSLACK, 1UL);  // wake on time: the delays are a millisecond or so
  const auto tick_ns = static_cast<std::int64_t>(o.tick_us * 1000);
  const sigset_t waiting = handle_signals();

  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  std::int64_t last_wake = 0;
  while (g_stop == 0) {
    if (now_ns() < last_wake + tick_ns) sleep_until(last_wake + tick_ns);
    last_wake = now_ns();
    ab.read_some();
    ba.read_some();
    const std::int64_t now = now_ns();
    std::int64_t next = -1;
    for (Direction* d : {&ab, &ba}) {
      const std::int64_t due = d->deliver(now);
      if (due >= 0 && (next < 0 || due < next)) next = due;
    }
    if (g_report != 0) {
      g_report = 0;
      if (!o.stats_path.empty()) write_stats(o.stats_path, ab, ba);
    }
    timespec wait{};
    const std::int64_t left = next < 0 ? 0 : std::max<std::int64_t>(next - now, 0);
    wait.tv_sec = left / 1'000'000'000;
    wait.tv_nsec = left % 1'000'000'000;
    ppoll(fds, 2, next < 0 ? nullptr : &wait, &waiting);
  }
  ab.report(stderr);
  ba.report(stderr);
  return 0;
}

}  // namespace
}  // namespace dorvane::bench

int main(int argc, char** argv) {
  dorvane::bench::Options options;
  if (!dorvane::bench::parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: link_relay --a NETNS:DEV --b NETNS:DEV --rate-mbit R --rtt-ms T "
                 "[--queue-bytes N] [--tick-us N] [--stats FILE]\n");
    return 2;
  }
  return dorvane::bench::relay(options);
}
