#pragma once

#include "flows/context.h"
#include "flows/siren_writer.h"

namespace flows {

// Compares the siren's flash with an image file, page by page, and writes nothing: Different at
// the first byte that differs, naming its address.
struct VerifyRequest {
  const ImageFile& file;
};
Outcome Verify(const Context& context, const VerifyRequest& request);

}  // namespace flows
