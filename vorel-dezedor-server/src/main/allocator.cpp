#include "main/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace vorel::server {

void tune_allocator() {
  // One arena per hardware thread keeps allocation uncontended for as many threads as can run
  // at once; request threads beyond that share them.
  const int arenas = int(std::max(2u, std::thread::hardware_concurrency()));
  mallopt(M_ARENA_MAX, arenas);
  // Fixed thresholds turn off their growth after large frees: blocks of 256 KiB and more are
  // mapped and unmapped on their own, and an arena gives back a free top above 1 MiB.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace vorel::server
