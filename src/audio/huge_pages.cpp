/*
 * Tunes memory for large buffers, through kernel advice per buffer and allocator thresholds for
 * the whole process.
 */
#include "audio/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace audio {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

}  // namespace

void AdviseHugePages(void* buffer, size_t size) {
  const auto begin = reinterpret_cast<uintptr_t>(buffer);
  // Rounds inwards: a buffer from 1 MiB to 6 MiB is advised from 2 to 6 only.
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;  // no whole huge page inside
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void ReuseFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace audio
