#include "cli/command_line.h"

namespace cli {

int Main(int, char**) { return 2; }

}  // namespace cli
