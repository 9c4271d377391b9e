#include "flows/identify.h"

namespace flows {

Outcome Identify(const Context& context) {
  return Timed([&] {
    if (context.link.InUse()) return Ended(Ending::Refused);
    spi::FlashLink::Use use(context.link);
    spi::FlashLink::Session session(context.link);
    if (!session.open()) return Ended(Ending::Unreachable, {session.opened().message});
    Outcome outcome = Ended(Ending::Completed);
    outcome.signature = context.link.signature();
    const spi::LinkResult closed = session.Close();
    return AfterClose(outcome, bool(closed), closed.message);
  });
}

}  // namespace flows
