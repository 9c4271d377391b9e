#pragma once

#include <cstddef>

namespace audio {

// Asks the kernel to back a large buffer with 2 MiB pages where it can. Message-sized buffers
// are touched once each; faulting them in 4 KiB at a time costs more than using them.
// Harmless where the kernel has no transparent huge pages.
void AdviseHugePages(void* buffer, size_t size);

// A Program run allocates and frees message-sized buffers one after the other. Called once at
// the start of a program, this keeps freed memory in the heap for the next buffer instead of
// returning it to the system and faulting fresh pages in again.
void ReuseFreedMemory();

}  // namespace audio
