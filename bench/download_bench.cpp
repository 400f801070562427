// Download throughput from a local nginx, alternating over rounds:
//   (a) Dorvane (build/bench/dorvane_fetch) at its default window of 20 KB chunks;
//   (w) Dorvane with one chunk in flight at a time (--window 1);
//   (v) Dorvane at its default window, checking the MD5 as it goes (--md5);
//   (b) a bare libcurl multi loop asking for the same 20 KB ranges one at a
//       time on one reused handle, each body appended with one write;
//   (c) the curl command, one plain GET;
//   (m) once, after the rounds: Dorvane's peak memory for a 256 MiB, a 1 GiB and a 4 GiB file.
// Each run happens in a child process, so its CPU time and peak memory are its
// own. Every downloaded file is checked against the source's MD5.
//
//   download_bench [size_mib=256] [rounds=5] [methods=awbcmv]
// (a single method, e.g. "a", is handy under perf).
#include <curl/curl.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

constexpr long kChunk = 20480;
constexpr long long kMiB = 1024 * 1024;

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_rss_mib = 0;
  bool ok = false;
};

// Runs `job` in a child process, its standard output going to `log`, and returns
// its wall time and resource use.
Run run_in_child(const std::function<int()>& job, const std::string& log) {
  std::fflush(stdout);
  const double begin = seconds_now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
    _exit(job());
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = seconds_now() - begin;
  run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
  run.peak_rss_mib = usage.ru_maxrss / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// ---- (a), (w) and (m) ----

// dorvane_fetch is built beside this program.
std::string fetch_program() {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "dorvane_fetch";
  std::string path = self;
  return path.substr(0, path.rfind('/') + 1) + "dorvane_fetch";
}

// The source's MD5, for the run that checks it.
std::string g_source_md5;

int dorvane_job(const std::string& url, const std::string& target, const char* window) {
  static const std::string program = fetch_program();
  if (window != nullptr && std::string(window) == "md5") {
    execl(program.c_str(), "dorvane_fetch", "--md5", g_source_md5.c_str(), url.c_str(),
          target.c_str(), nullptr);
  } else if (window == nullptr) {
    execl(program.c_str(), "dorvane_fetch", url.c_str(), target.c_str(), nullptr);
  } else {
    execl(program.c_str(), "dorvane_fetch", "--window", window, url.c_str(), target.c_str(),
          nullptr);
  }
  std::perror(program.c_str());
  return 127;
}

int default_window_job(const std::string& url, const std::string& target) {
  return dorvane_job(url, target, nullptr);
}

int single_chunk_job(const std::string& url, const std::string& target) {
  return dorvane_job(url, target, "1");
}

int verified_job(const std::string& url, const std::string& target) {
  return dorvane_job(url, target, "md5");
}

// ---- (b) ----

size_t append_body(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

size_t read_total(char* data, size_t size, size_t count, void* total) {
  const std::string line(data, size * count);
  long long first = 0, last = 0, length = 0;
  if (std::sscanf(line.c_str(), "Content-Range: bytes %lld-%lld/%lld", &first, &last, &length) ==
      3) {
    *static_cast<long long*>(total) = length;
  }
  return size * count;
}

int bare_loop_job(const std::string& url, const std::string& target) {
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  std::string body;
  body.reserve(kChunk);
  long long total = -1;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kChunk);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, read_total);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &total);
  for (long long start = 0; total < 0 || start < total; start += kChunk) {
    body.clear();
    const std::string range = std::to_string(start) + "-" + std::to_string(start + kChunk - 1);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running != 0) {
      curl_multi_perform(multi, &running);
      if (running != 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    CURLMsg* message = curl_multi_info_read(multi, &left);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy);
    if (message == nullptr || message->data.result != CURLE_OK || status != 206) return 1;
    if (write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return 1;
  }
  curl_multi_cleanup(multi);
  curl_easy_cleanup(easy);
  close(fd);
  return 0;
}

// ---- (c) ----

int curl_command_job(const std::string& url, const std::string& target) {
  execlp("curl", "curl", "-s", "-o", target.c_str(), url.c_str(), static_cast<char*>(nullptr));
  return 127;
}

// ---- the benchmark ----

void write_source(const std::string& path, long long bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 88172645463325252ull;
  for (long long written = 0; written < bytes;) {
    for (std::uint64_t& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const long long n = std::min<long long>(bytes - written, block.size() * 8);
    if (write(fd, block.data(), n) != n) std::abort();
    written += n;
  }
  close(fd);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Job = int (*)(const std::string&, const std::string&);

struct Method {
  char letter;
  const char* name;
  Job job;
  std::vector<double> mb_per_s, cpu_ms_per_mib;
  double peak_rss_mib = 0;
};

// Downloads `url` (a copy of `source`) with `job` into `target` and checks it.
struct Download {
  std::string target;
  std::string log;
  bool all_ok = true;

  Run run(Job job, const std::string& url, const std::string& source_md5) {
    unlink(target.c_str());
    Run run = run_in_child([&] { return job(url, target); }, log);
    run.ok = run.ok && testing::md5_file(target) == source_md5;
    if (!run.ok) std::printf("  failed: %s", testing::read_file(log).c_str());
    all_ok = all_ok && run.ok;
    unlink(target.c_str());
    return run;
  }
};

const char* verdict(bool met) {
  return met ? "met" : "NOT met";
}

// Peak memory of Dorvane for files of 256 MiB, 1 GiB and 4 GiB: it should not
// grow with the file. (A smaller file ends before its runs reach their length,
// and peaks lower for it.)
void memory_check(const testing::TempDir& root, const testing::NginxServer& nginx, Download& d) {
  const long long sizes[] = {256 * kMiB, 1024 * kMiB, 4096 * kMiB};
  double least = 0;
  double most = 0;
  std::printf("peak RSS of (a):");
  for (const long long size : sizes) {
    const std::string name = "memory-" + std::to_string(size / kMiB) + ".bin";
    write_source(root.file(name), size);
    const Run run =
        d.run(default_window_job, nginx.url("/" + name), testing::md5_file(root.file(name)));
    unlink(root.file(name).c_str());
    std::printf("  %lld MiB file %.1f MiB", size / kMiB, run.peak_rss_mib);
    least = least == 0 ? run.peak_rss_mib : std::min(least, run.peak_rss_mib);
    most = std::max(most, run.peak_rss_mib);
  }
  std::printf(": most / least %.2f  (goal flat, <= 1.10: %s)\n", most / least,
              verdict(most <= least * 1.10));
}

int bench_main(int argc, char** argv) {
  const long long size_mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string chosen = argc > 3 ? argv[3] : "awbcm";
  const long long bytes = size_mib * kMiB;
  std::signal(SIGPIPE, SIG_IGN);

  testing::TempDir root;
  const std::string source = root.file("file.bin");
  write_source(source, bytes);
  const std::string source_md5 = testing::md5_file(source);
  // The client is measured, not nginx: no access log, open files cached, reply
  // head and body in one segment.
  testing::NginxServer nginx(testing::NginxOptions(root.path())
                                 .with_keepalive_requests(1000000)
                                 .with_extra_config("access_log off; open_file_cache max=16; "
                                                    "tcp_nopush on;"));
  if (!nginx.ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.error().c_str());
    return 1;
  }
  const std::string url = nginx.url("/file.bin");
  testing::TempDir out;
  Download download{out.file("download.bin"), out.file("client.log")};

  Method methods[] = {{'a', "Dorvane, default window", default_window_job, {}, {}},
                      {'w', "Dorvane, window 1", single_chunk_job, {}, {}},
                      {'b', "bare libcurl loop", bare_loop_job, {}, {}},
                      {'c', "curl single GET", curl_command_job, {}, {}},
                      {'v', "Dorvane, MD5 checked", verified_job, {}, {}}};
  g_source_md5 = source_md5;
  const auto used = [&](const Method& m) { return chosen.find(m.letter) != std::string::npos; };

  std::printf("%lld MiB from nginx on 127.0.0.1, %d rounds, 20 KB chunks for (a), (w) and (b)\n",
              size_mib, rounds);
  for (int round = 1; round <= rounds; ++round) {
    for (Method& m : methods) {
      if (!used(m)) continue;
      const Run run = download.run(m.job, url, source_md5);
      const double mb_per_s = bytes / 1e6 / run.seconds;
      const double cpu = run.cpu_seconds * 1000 / size_mib;
      m.mb_per_s.push_back(mb_per_s);
      m.cpu_ms_per_mib.push_back(cpu);
      m.peak_rss_mib = std::max(m.peak_rss_mib, run.peak_rss_mib);
      std::printf("round %d (%c) %-24s %8.1f MB/s  cpu %6.2f ms/MiB  rss %6.1f MiB  md5 %s\n",
                  round, m.letter, m.name, mb_per_s, cpu, run.peak_rss_mib,
                  run.ok ? "ok" : "WRONG");
    }
  }

  std::printf("\nmedians:\n");
  for (const Method& m : methods) {
    if (!used(m)) continue;
    std::printf("  (%c) %-24s %8.1f MB/s  cpu %6.2f ms/MiB  peak rss %6.1f MiB\n", m.letter, m.name,
                median(m.mb_per_s), median(m.cpu_ms_per_mib), m.peak_rss_mib);
  }
  const Method &a = methods[0], &w = methods[1], &b = methods[2], &c = methods[3], &v = methods[4];
  const auto ratio = [&](const char* what, const Method& x, const Method& y, bool cpu,
                         const char* goal, double bar) {
    if (!used(x) || !used(y)) return;
    const double r = cpu ? median(x.cpu_ms_per_mib) / median(y.cpu_ms_per_mib)
                         : median(x.mb_per_s) / median(y.mb_per_s);
    std::printf("  %-44s %6.2f  (goal %s %.2f: %s)\n", what, r, goal, bar,
                verdict(cpu ? r <= bar : r >= bar));
  };
  std::printf("\nratios:\n");
  ratio("a/c  Dorvane default window / curl", a, c, false, ">=", 0.5);
  ratio("w/b  Dorvane window 1 / bare libcurl loop", w, b, false, ">=", 0.9);
  ratio("cpu per MiB a/c  Dorvane / curl", a, c, true, "<=", 2.0);
  ratio("v/a  MD5 checked / not checked", v, a, false, ">=", 0.95);
  if (chosen.find('m') != std::string::npos) memory_check(root, nginx, download);
  std::printf("md5 of every download: %s\n", download.all_ok ? "ok" : "WRONG");
  return download.all_ok ? 0 : 1;
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  return dorvane::bench_main(argc, argv);
}
