#pragma once

#include <chrono>

#include "flows/outcome.h"
#include "spi/flash_link.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace flows {

// What every flow talks to: the link to the siren on the chosen cable, and the front end's boxes
// and dialogs, its status view and its progress windows.
struct Context {
  spi::FlashLink& link;
  ui::Prompter& prompter;
  ui::StatusView& view;
  ui::ProgressWindowFactory& progress;
};

// The progress window's title in every flash flow.
inline constexpr const char* kProgressTitle = "Complete...";

// Passes every box and dialog on, keeping the first error or warning shown: the problem of a
// step whose boxes come from a lower layer (the preparation of the recordings, the HEX loader).
class ProblemWatch final : public ui::Prompter {
 public:
  explicit ProblemWatch(ui::Prompter& inner) : m_inner(inner) {}
  ui::Answer ShowMessage(const ui::MessageBox& box) override {
    if (m_first.empty() && box.buttons == ui::Buttons::Ok && !box.informational) {
      m_first = box.text;
    }
    return m_inner.ShowMessage(box);
  }
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override {
    return m_inner.ChooseFile(dialog);
  }
  const std::string& first() const { return m_first; }

 private:
  ui::Prompter& m_inner;
  std::string m_first;
};

// Runs a flow and notes how long it took as a whole.
template <typename Body>
Outcome Timed(Body&& body) {
  const auto started = std::chrono::steady_clock::now();
  Outcome outcome = body();
  outcome.timings.total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

// Runs a flow that holds the link from its start to its end, timed: refused at once while
// another flow holds it (the window stays usable during a firmware update).
template <typename Body>
Outcome HoldingLink(const Context& context, Body&& body) {
  return Timed([&] {
    if (context.link.InUse()) return Ended(Ending::Refused);
    const spi::FlashLink::Use use(context.link);
    return body();
  });
}

// A flow whose link could not be opened, or whose chip was not identified: the link has said
// why. A flow that writes refuses a write-protected chip the same way, before anything changed.
Outcome Unreachable(const Context& context, const spi::FlashLink::Session& session);

// Ends a flow on its open session: the chip that answered noted, the link closed, and a close
// that failed (a simulated siren not saved) makes a finished flow a failed one.
Outcome CloseSession(const Context& context, spi::FlashLink::Session& session, Outcome outcome);

}  // namespace flows
