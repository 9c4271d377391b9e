#pragma once

#include <cstddef>

namespace audio {

// Asks the kernel to back a large buffer with 2 MiB pages where it can. Message-sized buffers
// are touched once each; faulting them in 4 KiB at a time costs more than using them.
// Harmless where the kernel has no transparent huge pages.
void AdviseHugePages(void* buffer, size_t size);

}  // namespace audio
