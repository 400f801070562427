// The same download from a local nginx, through the real window (offscreen, 下载
// clicked, the outcome box closed) and through ChunkDownloader alone, alternating
// over rounds. Each run is a child process of its own and times only the transfer.
// The window must keep at least 0.95 of the bare downloader's speed.
//
//   window_bench [size_mib=256] [rounds=3]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/install_skin.h"
#include "app/main_window.h"
#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "download/chunk_downloader.h"
#include "http/blocking_fetch.h"
#include "http/server_xml_http.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

// Both ways write this one name into the shared output folder; the driver removes it before each
// run and checks its MD5 after.
const char kFileName[] = "download.bin";

// Processor time of this process so far, user and system.
double cpu_seconds() {
  // Counts this process only: run inside the forked child, it measures the child's own work and
  // nothing of the parent's.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

struct Timing {
  double seconds = -1;  // wall time of the transfer
  double cpu = 0;       // processor time of the transfer
};

// A transfer's wall time, with the processor time spent meanwhile.
struct TransferClock {
  TransferClock() : cpu_at_start(cpu_seconds()) { wall.start(); }
  // Both differences are taken here, so a clock made just before the transfer covers the transfer
  // alone.
  Timing stop() const { return {wall.nsecsElapsed() / 1e9, cpu_seconds() - cpu_at_start}; }
  QElapsedTimer wall;
  double cpu_at_start;
};

// Runs `job` in a child; the child writes its transfer's timing to `report`.
Timing run_in_child(const std::function<Timing()>& job, const std::string& report) {
  // Without the flush, output still buffered at the fork would be printed twice, once by each
  // process.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const Timing timing = job();
    FILE* out = std::fopen(report.c_str(), "w");
    std::fprintf(out, "%.6f %.6f\n", timing.seconds, timing.cpu);
    std::fclose(out);
    // The child never returns into bench_main, so the temporary folders it shares with the parent
    // are not removed by it; status 0 only for a positive time.
    _exit(timing.seconds > 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Timing timing;
  // A missing report, or one that does not hold two numbers, leaves seconds at -1, which the
  // driver counts as a failed download.
  if (FILE* in = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(in, "%lf %lf", &timing.seconds, &timing.cpu) != 2) timing.seconds = -1;
    std::fclose(in);
  }
  // A child that crashed or exited non-zero fails even when its report looks good.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) timing.seconds = -1;
  return timing;
}

Word no_progress(Word, Word, Word, Word) {
  return 0;
}

Timing bare_job(const std::string& url, const std::string& folder) {
  register_server_xml_http();
  ChunkDownloader downloader;
  downloader.init(&no_progress, nullptr);
  downloader.set_target(folder + kFileName);
  downloader.set_source(url, "");
  downloader.set_chunk_size(20);
  const TransferClock clock;
  // Only 1 from start() counts; any other value gives a default Timing whose seconds of -1 mark
  // failure.
  const bool done = downloader.start() == 1;
  return done ? clock.stop() : Timing{};
}

// Calls `shown` for every message box as it shows.
class BoxWatcher : public QObject {
 public:
  explicit BoxWatcher(std::function<void(QMessageBox*)> shown) : shown_(std::move(shown)) {}

 protected:
  // Always returns false, so every event still reaches its object; the filter only watches for
  // boxes being shown.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(object)) shown_(box);
    }
    return false;
  }

 private:
  std::function<void(QMessageBox*)> shown_;
};

// Each call builds a whole application: it runs in a forked child, so every round starts with a
// fresh QApplication and fresh state.
Timing window_job(const std::string& url, const std::string& folder) {
  int argc = 1;
  char name[] = "window_bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  register_wininet_transport();
  register_server_xml_http();
  construct_state();
  install_skin();
  MainWindow window;
  QtWindowOps ops(window);
  connect_handlers(window, ops, "http://127.0.0.1:9/baidu/?url=");
  main_window_created(ops);
  window.show();
  window.tab_control()->setCurrentIndex(1);
  QApplication::processEvents();
  app_state().download_url = url;
  ops.set_control_text(Control::编辑框_路径, folder);
  ops.set_control_text(Control::编辑框_名称, kFileName);

  // The outcome box ends the transfer's time: caught as it shows, answered at once.
  std::optional<TransferClock> clock;
  Timing timing;
  QString outcome;
  // The clock stops at the box's Show event, before it is answered, so the time the box stays up
  // is not counted.
  BoxWatcher watcher([&](QMessageBox* box) {
    timing = clock->stop();
    outcome = box->text();
    // The click is deferred by a zero timer, so it runs after the Show event has been handled
    // rather than from inside the filter.
    QTimer::singleShot(0, box, [box] { box->buttons().first()->click(); });
  });
  application.installEventFilter(&watcher);
  // The clock starts only once the filter is installed, right before the click that begins the
  // transfer.
  clock.emplace();
  static_cast<QPushButton*>(window.control(Control::下载))->click();
  // The transfer runs from the event loop; the window stays live meanwhile.
  while (outcome.isEmpty()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // One more pass lets the deferred click close the box before the state is released.
  QApplication::processEvents();
  release_state();
  // Only the box text 下载完毕 counts as success; any other text yields seconds of -1.
  return outcome == to_qstring("下载完毕") ? timing : Timing{};
}

// For an even count, takes the mean of the two middle values: {1, 2, 3, 4} gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int bench_main(int argc, char** argv) {
  const long long size_mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // Whole MiB in bytes: 256 gives 268435456.
  const long long bytes = size_mib * 1024 * 1024;
  // With SIGPIPE ignored, a write to a closed connection returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::TempDir data_home;
  // Anything the children keep under the XDG data home lands in a throwaway folder.
  setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);

  testing::TempDir root;
  {
    std::string block(1 << 20, '\0');
    // A fixed seed gives the same file content on every run, so results stay comparable.
    unsigned state = 12345;
    FILE* out = std::fopen(root.file("file.bin").c_str(), "wb");
    for (long long written = 0; written < bytes; written += static_cast<long long>(block.size())) {
      for (char& byte : block)
        byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
      // min keeps the file exactly bytes long even if the last block would overrun.
      std::fwrite(block.data(), 1, std::min<long long>(block.size(), bytes - written), out);
    }
    std::fclose(out);
  }
  const std::string source_md5 = testing::md5_file(root.file("file.bin"));
  testing::NginxServer nginx(testing::NginxOptions(root.path()));
  if (!nginx.ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.error().c_str());
    return 1;
  }
  const std::string url = nginx.url("/file.bin");
  testing::TempDir out;
  const std::string folder = out.path() + "/";
  const std::string target = folder + kFileName;

  struct Way {
    const char* name;
    Timing (*job)(const std::string&, const std::string&);
    std::vector<double> mb_per_s;
    std::vector<double> cpu;
  };
  // The two ways alternate within each round, so slow drift in the machine touches both about
  // equally.
  Way ways[] = {{"ChunkDownloader alone", bare_job, {}, {}},
                {"through the window", window_job, {}, {}}};
  std::printf("%lld MiB from nginx on 127.0.0.1, 20 KB chunks, %d rounds\n", size_mib, rounds);
  for (int round = 0; round < rounds; ++round) {
    for (Way& way : ways) {
      // Removing the file first stops a leftover from the other way from passing the MD5 check.
      std::remove(target.c_str());
      const Timing timing = run_in_child([&] { return way.job(url, folder); }, out.file("timing"));
      if (timing.seconds <= 0 || testing::md5_file(target) != source_md5) {
        std::fprintf(stderr, "%s: the download failed\n", way.name);
        return 1;
      }
      // Decimal megabytes: 268435456 bytes in 2 s gives about 134.2 MB/s.
      way.mb_per_s.push_back(bytes / 1e6 / timing.seconds);
      way.cpu.push_back(timing.cpu);
      std::printf("  round %d  %-22s %8.1f MB/s  %6.2f s of processor time\n", round + 1, way.name,
                  way.mb_per_s.back(), timing.cpu);
    }
  }
  // Index 0 is the bare downloader and index 1 the window, in the order ways lists them.
  const double bare = median(ways[0].mb_per_s);
  const double window = median(ways[1].mb_per_s);
  std::printf(
      "median: ChunkDownloader alone %.1f MB/s (%.2f s cpu), through the window %.1f MB/s "
      "(%.2f s cpu)\n",
      bare, median(ways[0].cpu), window, median(ways[1].cpu));
  std::printf("ratio window/bare: %.3f (bar: >= 0.95) %s\n", window / bare,
              window / bare >= 0.95 ? "PASS" : "FAIL");
  // Falling below the bar exits with 2, apart from 1 for a failed download.
  return window / bare >= 0.95 ? 0 : 2;
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  return dorvane::bench_main(argc, argv);
}
