/*
 * Builds the outcome of a flow whose session did not open and of one that ends on an open session;
 * both carry the link's signature.
 */
#include "flows/context.h"

namespace flows {

Outcome Unreachable(const Context& context, const spi::FlashLink::Session& session) {
  // A write-protected chip answered, and was refused before anything was erased.
  const bool refused = session.opened().error == spi::LinkError::WriteProtected;
  Outcome outcome =
      Ended(refused ? Ending::Refused : Ending::Unreachable, {session.opened().message});
  outcome.signature = context.link.signature();
  return outcome;
}

Outcome CloseSession(const Context& context, spi::FlashLink::Session& session, Outcome outcome) {
  // The signature is noted while the session has yet to be closed.
  outcome.signature = context.link.signature();
  const spi::LinkResult closed = session.Close();
  return AfterClose(std::move(outcome), bool(closed), closed.message);
}

}  // namespace flows
