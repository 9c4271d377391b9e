/*
 * Wires the simulated cable, link, boxes, view and progress windows into one bench, and answers
 * questions about a run from the chip's command log. A test usually fills the chip, opens the
 * link, arranges an action for the next progress window and then runs a flow. The log is the
 * shared state: OpenLink clears it, the queries read it, and OnceAfter follows it from pump to
 * pump.
 */
#include "support/flow_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace testing_support {

FlowBench::FlowBench(uint32_t chipSize) : cable(chipSize) {
  view.SetSnapshot([this] { return view.texts.m_strFlashStatus; });
}

Bytes FlowBench::FillChip(uint32_t seed) {
  // The standard fixes the mt19937 sequence, so a seed gives the same content everywhere. The
  // bytes run from 0x10 to 0x10 + 0xCF = 0xDF.
  std::mt19937 random(seed);
  // Neither 0xFF (erased) nor 0x00: a page programmed over it would show as a mix.
  for (uint8_t& byte : memory()) byte = uint8_t(0x10 + random() % 0xD0);
  return memory();
}

size_t FlowBench::Executed(uint8_t opcode) const {
  const auto& log = cable.chip().log();
  return size_t(std::count_if(log.begin(), log.end(), [opcode](const auto& command) {
    return command.executed && command.opcode == opcode;
  }));
}

std::vector<uint32_t> FlowBench::AddressesOf(uint8_t opcode) const {
  std::vector<uint32_t> addresses;
  for (const auto& command : cable.chip().log()) {
    if (command.executed && command.opcode == opcode) addresses.push_back(command.address);
  }
  return addresses;
}

size_t FlowBench::WriteFrames() const {
  const auto& log = cable.chip().log();
  return size_t(std::count_if(log.begin(), log.end(), [](const auto& command) {
    return command.opcode == spi::M25pFlash::kPageProgram ||
           command.opcode == spi::M25pFlash::kSectorErase ||
           command.opcode == spi::M25pFlash::kBulkErase;
  }));
}

bool FlowBench::Follows(uint8_t later, uint8_t first) const {
  const auto& log = cable.chip().log();
  // The search for `later` starts at the found command itself, so asking for the same opcode twice
  // is true after a single one. Commands the chip ignored count as well.
  const auto start = std::find_if(log.begin(), log.end(),
                                  [first](const auto& command) { return command.opcode == first; });
  return start != log.end() && std::any_of(start, log.end(), [later](const auto& command) {
           return command.opcode == later;
         });
}

size_t FlowBench::ReadsAfterLastProgram() const {
  const auto& log = cable.chip().log();
  const auto last = std::find_if(log.rbegin(), log.rend(), [](const auto& command) {
    return command.opcode == spi::M25pFlash::kPageProgram;
  });
  // Walks back from the end of the log to the last page program. If there was none, last is rend
  // and every executed read counts.
  return size_t(std::count_if(log.rbegin(), last, [](const auto& command) {
    return command.executed && command.opcode == spi::M25pFlash::kRead;
  }));
}

void FlowBench::OpenLink() {
  // A failed ASSERT only leaves this function; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(link.SetupUsb());
  ASSERT_TRUE(link.IdentifyFlash());
  // Drops the commands of the identification, so that the queries see only what the flow sends.
  cable.chip().ClearLog();
}

void FlowBench::UseStepClock() {
  link.SetClock([this] { return m_clock += 0.1; });
}

void FlowBench::OnceAfter(std::vector<uint8_t> opcodes, size_t count,
                          std::function<void(int pump)> action) {
  // The log is scanned on from where the last pump left it.
  struct Scan {
    size_t seen = 0;
    size_t matches = 0;
    bool done = false;
  };
  // Must be set before the flow creates its window, since next() means the window not yet handed
  // out. It replaces an onPump set earlier, so OnceAfter and CancelAfter cannot be combined on one
  // window. The lambda is mutable because scan lives in it between pumps.
  progress.next().onPump = [this, opcodes = std::move(opcodes), count, action = std::move(action),
                            scan = Scan{}](int pump) mutable {
    const auto& log = cable.chip().log();
    // Commands logged before the first pump count too. The log must not be cleared while the
    // window is in use, or seen would point past the new entries.
    for (; scan.seen < log.size(); ++scan.seen) {
      const auto& command = log[scan.seen];
      if (command.executed &&
          std::find(opcodes.begin(), opcodes.end(), command.opcode) != opcodes.end()) {
        ++scan.matches;
      }
    }
    // Several matches can arrive between two pumps, hence >= and not ==.
    if (!scan.done && scan.matches >= count) {
      // Set before the action, so that an action that pumps again does not start itself a second
      // time.
      scan.done = true;
      action(pump);
    }
  };
}

void FlowBench::CancelAfter(uint8_t opcode, size_t count) {
  FakeProgressWindow& window = progress.next();
  OnceAfter({opcode}, count, [&window](int) { window.Cancel(); });
}

bool FlowBench::Showed(const std::string& text) const {
  const auto& boxes = prompter.boxes();
  return std::any_of(boxes.begin(), boxes.end(), [&text](const ui::MessageBox& box) {
    return box.text.find(text) != std::string::npos;
  });
}

}  // namespace testing_support
