// Downloads one address into one file with the program's transfer engine, as the
// benchmarks' Dorvane client:
//
//   dorvane_fetch [--window N] [--ca PEM] URL OUTPUT_PATH
//
// 20 KB chunks, at most N of them in flight (1 to 64; the engine's default when
// omitted); --ca trusts that PEM file's authorities for https instead of the
// system's. An existing OUTPUT_PATH is resumed, as the program does. Prints the
// outcome text, the bytes this run added, the seconds it took and when the first
// progress report came (the first chunk written); exits 0 only when the outcome
// is "下载完毕".
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/codepage.h"
#include "core/heap_tuning.h"
#include "core/native_text.h"
#include "download/chunk_downloader.h"
#include "http/pooled_request.h"
#include "http/server_xml_http.h"

namespace dorvane {
namespace {

struct Arguments {
  int window = 0;  // 0: the engine's default
  std::string ca_file, md5, url, output;
};

bool parse(int argc, char** argv, Arguments& a) {
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string name = argv[i];
    if (name == "--window") {
      a.window = std::atoi(argv[i + 1]);
      if (a.window < 1 || a.window > 64) return false;
    } else if (name == "--ca") {
      a.ca_file = argv[i + 1];
    } else if (name == "--md5") {
      a.md5 = argv[i + 1];
    } else {
      return false;
    }
  }
  if (argc - i != 2) return false;
  a.url = argv[i];
  a.output = argv[i + 1];
  return true;
}

long long file_bytes(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : 0;
}

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double g_first_progress = 0;

Word note_progress(Word, Word, Word, Word) {
  if (g_first_progress == 0) g_first_progress = seconds_now();
  return 0;
}

int fetch(const Arguments& a) {
  register_server_xml_http();
  if (!a.ca_file.empty()) set_request_ca_file(a.ca_file);
  ChunkDownloader d;
  if (d.init(note_progress, nullptr) != 1) {
    std::fprintf(stderr, "dorvane_fetch: the request object could not be created\n");
    return 1;
  }
  // The program's paths and addresses are code page 936 texts; the output path is
  // the user's, kept whole (core/native_text.h).
  d.set_target(native_to_text(a.output).value_or(utf8_to_cp936(a.output)));
  d.set_source(utf8_to_cp936(a.url), "");
  d.set_chunk_size(20);
  if (a.window > 0) d.set_max_window(a.window);
  d.set_expected("", a.md5);

  const long long before = file_bytes(a.output);
  const double begin = seconds_now();
  const int ok = d.start();
  const double seconds = seconds_now() - begin;
  const long long bytes = file_bytes(a.output) - before;
  std::printf("%s  %lld bytes in %.3f s  (%.2f MB/s)", cp936_to_utf8(d.status_text()).c_str(),
              bytes, seconds, seconds > 0 ? bytes / 1e6 / seconds : 0.0);
  if (g_first_progress > 0) std::printf(", first progress after %.3f s", g_first_progress - begin);
  std::printf("\n");
  return ok == 1 ? 0 : 1;
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  dorvane::Arguments arguments;
  if (!dorvane::parse(argc, argv, arguments)) {
    std::fprintf(stderr,
                 "usage: dorvane_fetch [--window N] [--ca PEM] [--md5 HEX] URL OUTPUT_PATH\n");
    return 2;
  }
  dorvane::tune_heap();  // as dorvane-get and the window do
  return dorvane::fetch(arguments);
}
