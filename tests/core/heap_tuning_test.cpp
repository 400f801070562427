// The heap keeps the room of large blocks freed and taken again, as the bodies
// of a download are: only their first use faults pages in. Its own program, as
// the setting holds for the whole process.
#include "core/heap_tuning.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace dorvane {
namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Three bodies of `bytes` alive at once, filled, then let go; the page faults
// that took.
long faults_of_a_turn(std::size_t bytes) {
  const long before = minor_faults();
  std::vector<std::unique_ptr<std::vector<unsigned char>>> bodies;
  for (int i = 0; i < 3; ++i) {
    bodies.push_back(std::make_unique<std::vector<unsigned char>>());
    bodies.back()->reserve(bytes);
    bodies.back()->resize(bytes, static_cast<unsigned char>(i));
  }
  return minor_faults() - before;
}

TEST(HeapTuning, BodiesTakenInTurnFaultTheirPagesInOnce) {
  tune_heap();
  for (const std::size_t bytes :
       {std::size_t{1} << 20, std::size_t{8} << 20, std::size_t{16} << 20}) {
    SCOPED_TRACE(bytes);
    const long pages = static_cast<long>(3 * bytes / 4096);
    EXPECT_GT(faults_of_a_turn(bytes), 0);  // the first turn maps the room
    long later = 0;
    for (int turn = 0; turn < 10; ++turn) later += faults_of_a_turn(bytes);
    // Left to itself glibc maps such blocks anew each turn: most pages fault.
    EXPECT_LT(later, pages / 20) << "of " << pages << " pages";
  }
}

}  // namespace
}  // namespace dorvane
