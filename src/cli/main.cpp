/*
 * Sets up memory reuse, then lets cli::Main decide the exit status.
 */
#include "audio/huge_pages.h"
#include "cli/command_line.h"

int main(int argc, char** argv) {
  audio::ReuseFreedMemory();
  return cli::Main(argc, argv);
}
