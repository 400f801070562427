#include "core/heap_tuning.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace dorvane {

void tune_heap() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // 32 MiB is the most glibc accepts for the threshold on a 64-bit system, and
  // the longest run a transfer asks for. Failing, the defaults stay: slower only.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace dorvane
