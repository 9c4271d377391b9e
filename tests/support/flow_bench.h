#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flows/context.h"
#include "spi/flash_link.h"
#include "spi/simulated_cable.h"
#include "support/fake_progress_factory.h"
#include "support/recording_view.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A siren on the simulated cable and everything a flash flow talks to: scripted boxes and
// dialogs, a view that records the Flash Status text at every refresh, recorded progress
// windows, and a folder for the flow's files.
class FlowBench {
 public:
  explicit FlowBench(uint32_t chipSize);
  FlowBench(const FlowBench&) = delete;
  FlowBench& operator=(const FlowBench&) = delete;

  // Fills the chip with bytes that are neither erased nor image-like, so that every erased
  // sector and every programmed page shows; returns the content.
  Bytes FillChip(uint32_t seed = 1);
  Bytes& memory() { return cable.chip().memory(); }

  // The chip's command log.
  size_t Executed(uint8_t opcode) const;
  std::vector<uint32_t> AddressesOf(uint8_t opcode) const;  // executed commands only
  // Program and erase frames the chip saw, executed or not.
  size_t WriteFrames() const;
  // Whether a command of opcode `later` came after the first one of opcode `first`.
  bool Follows(uint8_t later, uint8_t first) const;
  // Pages read after the last page program: the read-back of what was written.
  size_t ReadsAfterLastProgram() const;

  // The link open with the chip identified, as OnProgram leaves it for ProgramSiren.
  void OpenLink();
  // The busy wait's time limit runs on a clock that moves a tenth of a second per reading: a
  // chip stuck busy ends a wait after some ten polls (a page) to 150 (a sector) instead of
  // hanging the test.
  void UseStepClock();

  // Runs action once, at the first pump of the next progress window after the chip has
  // executed `count` commands with one of the opcodes (the busy waits pump while they wait, the
  // page programs and reads once per batch).
  void OnceAfter(std::vector<uint8_t> opcodes, size_t count, std::function<void(int pump)> action);
  // Presses Cancel in the next progress window at that pump.
  void CancelAfter(uint8_t opcode, size_t count);

  // Whether some box's text contains text.
  bool Showed(const std::string& text) const;

  TempDir dir;
  spi::SimulatedCable cable;
  ScriptedPrompter prompter;
  RecordingView view;
  spi::FlashLink link{cable, prompter, view};
  FakeProgressFactory progress;
  flows::Context context{link, prompter, view, progress};

 private:
  double m_clock = 0;
};

}  // namespace testing_support
