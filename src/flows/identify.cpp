/*
 * Opening the session is the whole test: success closes it as Completed, failure ends through
 * Unreachable.
 */
#include "flows/identify.h"

namespace flows {

Outcome Identify(const Context& context) {
  return HoldingLink(context, [&] {
    spi::FlashLink::Session session(context.link);
    if (!session.open()) return Unreachable(context, session);
    return CloseSession(context, session, Ended(Ending::Completed));
  });
}

}  // namespace flows
