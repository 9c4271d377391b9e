#pragma once

#include "flows/context.h"

namespace flows {

// Opens the link, identifies the chip on it (the outcome's signature) and closes it again;
// nothing on the siren changes.
Outcome Identify(const Context& context);

}  // namespace flows
