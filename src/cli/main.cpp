#include <malloc.h>

#include "cli/command_line.h"

int main(int argc, char** argv) {
  // A run allocates and frees message-sized buffers one after the other. Keeping freed memory
  // in the heap, instead of returning each buffer to the system and faulting fresh pages in
  // for the next, saves most of the page faults of a build.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return cli::Main(argc, argv);
}
