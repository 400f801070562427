// MD5 speed, for the checks a download makes, against md5sum in the same run:
//   (a) hash_file_prefix over a file (what a resume does before its first request);
//   (b) md5sum of the same file, the peer;
//   (c) Md5Digest fed 20 KB pieces from memory (what each appended chunk costs).
// The file is read once beforehand, so every round hashes from the page cache.
//
//   md5_bench [size_mib=1024] [rounds=5]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/target_file.h"
#include "download/md5_digest.h"
#include "tests/support/md5.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run(int size_mib, int rounds) {
  testing::TempDir dir;
  const std::string path = dir.file("big.bin");
  const std::int64_t size = std::int64_t{size_mib} << 20;
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::vector<char> block(1 << 20);
    for (int i = 0; i < size_mib; ++i) {
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>(i * 131 + j * 7);
      std::fwrite(block.data(), 1, block.size(), out);
    }
    std::fclose(out);
  }
  const std::string expected = testing::md5_file(path);  // also warms the page cache

  std::vector<double> ours, peer, chunks;
  std::vector<std::uint8_t> piece(20480, 0x5a);
  for (int round = 0; round < rounds; ++round) {
    const OpenedTarget opened = open_target(path, TargetAccess::kRead);
    double begin = seconds_now();
    const FileHash hash =
        hash_file_prefix(opened.file, size, [](std::int64_t, std::int64_t) { return true; });
    ours.push_back(seconds_now() - begin);
    close_file(opened.file);
    if (hash.digest != expected) {
      std::fprintf(stderr, "hash_file_prefix gave %s, expected %s\n", hash.digest.c_str(),
                   expected.c_str());
      return 1;
    }

    begin = seconds_now();
    const auto sum = testing::run_command({"md5sum", path}, std::chrono::minutes(10));
    peer.push_back(seconds_now() - begin);
    if (sum.output.substr(0, 32) != expected) {
      std::fprintf(stderr, "md5sum: %s\n", sum.output.c_str());
      return 1;
    }

    Md5Digest digest;
    begin = seconds_now();
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(piece.size())) {
      digest.update(piece);
    }
    const std::string sink = digest.hex();
    chunks.push_back(seconds_now() - begin);
    if (sink.size() != 32) return 1;
  }

  const double mib = size_mib;
  std::printf("MD5 of %d MiB, median of %d rounds\n", size_mib, rounds);
  std::printf("  (a) hash_file_prefix   %7.3f s  %7.1f MiB/s\n", median(ours), mib / median(ours));
  std::printf("  (b) md5sum             %7.3f s  %7.1f MiB/s\n", median(peer), mib / median(peer));
  std::printf("  (c) 20 KB updates      %7.3f s  %7.1f MiB/s\n", median(chunks),
              mib / median(chunks));
  std::printf("  ratio a/b (speed) %.2f\n", median(peer) / median(ours));
  return 0;
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  const int size_mib = argc > 1 ? std::atoi(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (size_mib <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: md5_bench [size_mib=1024] [rounds=5]\n");
    return 2;
  }
  return dorvane::run(size_mib, rounds);
}
