#pragma once

#include <string>

#include "base/file_output.h"
#include "flows/context.h"

namespace flows {

// The Siren Reader: a siren's whole flash into a file, whole or not at all.
struct ReaderRequest {
  // The folder the save dialog opens in; the choice updates it.
  std::string& hmgFolder;
  // Instead of a file the user chooses: a copy that goes on elsewhere once whole (standard
  // output), opened already (see FileOutput::OpenAnonymous) and committed when every page is in.
  base::FileOutput* copy = nullptr;
};
Outcome SirenReader(const Context& context, const ReaderRequest& request);

}  // namespace flows
