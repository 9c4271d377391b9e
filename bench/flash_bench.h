#pragma once

// What the flash models run on: an emulated FT2232C with an M25P16 on its pins, the real
// FtdiCable backend and FlashLink on top, on the emulator's virtual clock; and the pieces every
// model of it shares (the settings, a prompter that keeps what it was shown, the phase record).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/m25p_flash.h"
#include "spi/simulated_chip.h"
#include "support/mpsse_emulator.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace bench {

using spi::CableStatus;
using spi::M25pFlash;

constexpr uint32_t kChipBytes = 2 * 1024 * 1024;  // M25P16
constexpr uint32_t kPageBytes = M25pFlash::kPageSize;

// The round trip a real full-speed cable costs lies between 1 and 3 ms; more than a second is
// no cable at all.
constexpr double kDefaultRoundTripMs = 1.0;
constexpr double kMaxRoundTripMs = 1000.0;

// What the model runs on: the USB round trip and the chip's cycle times.
struct Settings {
  double roundTripMs = kDefaultRoundTripMs;
  spi::SimulatedChip chip;
};

// "0.64" or "0.64-0.8" (the chip's cycle times) as "LO to HI ms".
inline std::string RangeText(const M25pFlash::CycleRange& range, double scale, const char* unit) {
  char text[64];
  if (range.low == range.high) {
    std::snprintf(text, sizeof text, "%g %s", range.low * scale, unit);
  } else {
    std::snprintf(text, sizeof text, "%g-%g %s", range.low * scale, range.high * scale, unit);
  }
  return text;
}

inline std::chrono::nanoseconds ToNanoseconds(double ms) {
  return std::chrono::nanoseconds(std::llround(ms * 1e6));
}

inline double Milliseconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

// The process's CPU time, user and system, as the bench models all measure it.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Answers every box with OK and keeps its text: a box during the run means something failed.
class SilentPrompter final : public ui::Prompter {
 public:
  ui::Answer ShowMessage(const ui::MessageBox& box) override {
    m_texts.push_back(box.text);
    return ui::Answer::Ok;
  }
  std::optional<std::string> ChooseFile(const ui::FileDialog&) override { return std::nullopt; }
  const std::vector<std::string>& texts() const { return m_texts; }

 private:
  std::vector<std::string> m_texts;
};

// A cable library the way a driver without a command queue behaves: every call that sends
// something waits for the device before it returns. Reading the upper pins after the call
// writes what the call queued and waits for the answer, so each call costs one round trip.
class RoundTripPerCall final : public spi::CableLibrary {
 public:
  explicit RoundTripPerCall(spi::CableLibrary& cable) : m_cable(cable) {}

  CableStatus CountDevices(uint32_t& count) override { return m_cable.CountDevices(count); }
  CableStatus DescribeDevice(uint32_t index, char* name, uint32_t bufferSize,
                             uint32_t& locationId) override {
    return m_cable.DescribeDevice(index, name, bufferSize, locationId);
  }
  CableStatus OpenDevice(const char* name, uint32_t locationId, uint32_t& handle) override {
    return m_cable.OpenDevice(name, locationId, handle);
  }
  CableStatus CloseDevice(uint32_t handle) override { return m_cable.CloseDevice(handle); }
  CableStatus StartSpi(uint32_t handle, uint32_t clockDivisor) override {
    return Settle(handle, m_cable.StartSpi(handle, clockDivisor));
  }
  CableStatus QueryClockFrequency(uint32_t clockDivisor, uint32_t& hertz) override {
    return m_cable.QueryClockFrequency(clockDivisor, hertz);
  }
  CableStatus SetPinLevels(uint32_t handle, const spi::ChipSelectIdle& idle,
                           const spi::UpperPinSetup& upper) override {
    return Settle(handle, m_cable.SetPinLevels(handle, idle, upper));
  }
  CableStatus ReadUpperPins(uint32_t handle, spi::UpperPinLevels& levels) override {
    return m_cable.ReadUpperPins(handle, levels);
  }
  CableStatus TransferOut(uint32_t handle, const spi::StartCondition& start, bool msbFirst,
                          bool clockOutOnRisingEdge, uint32_t controlBits, const uint8_t* control,
                          uint32_t controlBytes, bool sendData, uint32_t dataBits,
                          const uint8_t* data, uint32_t dataBytes, const spi::WriteWait& wait,
                          const spi::TransferPins& pins) override {
    return Settle(handle, m_cable.TransferOut(handle, start, msbFirst, clockOutOnRisingEdge,
                                              controlBits, control, controlBytes, sendData,
                                              dataBits, data, dataBytes, wait, pins));
  }
  // Waiting is the host's: the cable below lets the time pass on its clock.
  CableStatus Wait(uint32_t handle, double seconds) override {
    return m_cable.Wait(handle, seconds);
  }
  // A read already waits for its reply: one round trip.
  CableStatus TransferIn(uint32_t handle, const spi::StartCondition& start, bool controlMsbFirst,
                         bool controlOutOnRisingEdge, uint32_t controlBits, const uint8_t* control,
                         uint32_t controlBytes, bool dataMsbFirst, bool dataInOnRisingEdge,
                         uint32_t dataBits, uint8_t* buffer, uint32_t& bytesReturned,
                         const spi::TransferPins& pins) override {
    return m_cable.TransferIn(handle, start, controlMsbFirst, controlOutOnRisingEdge, controlBits,
                              control, controlBytes, dataMsbFirst, dataInOnRisingEdge, dataBits,
                              buffer, bytesReturned, pins);
  }

 private:
  CableStatus Settle(uint32_t handle, CableStatus status) {
    if (status != spi::kCableOk) return status;
    spi::UpperPinLevels levels;
    return m_cable.ReadUpperPins(handle, levels);
  }

  spi::CableLibrary& m_cable;
};

// What one phase cost on the virtual clock.
struct Phase {
  double seconds = 0.0;
  double busySeconds = 0.0;  // the chip's own cycles
  uint64_t roundTrips = 0;
  uint32_t operations = 0;  // sector erases, page programs or page reads
  double floorSeconds = 0.0;
};

// One emulated cable with an M25P16 on its pins and a FlashLink on top, on the virtual clock.
struct Bench {
  Bench(std::chrono::nanoseconds roundTrip, bool roundTripPerCall, const spi::SimulatedChip& times)
      : usb(&chip, spi::mpsse::ChipType::Ft2232C),
        ftdi(
            usb, [this] { return usb.Now(); },
            [this](std::chrono::nanoseconds time) { usb.Sleep(time); }),
        naive(ftdi),
        link(roundTripPerCall ? static_cast<spi::CableLibrary&>(naive) : ftdi, prompter, view) {
    usb.KeepWriteLog(false);
    usb.DriveChipTiming();
    times.ApplyTo(chip);
    usb.SetRoundTripCost(roundTrip);
    link.SetClock([this] { return usb.seconds(); });
  }

  // Times one step of a phase on the virtual clock and counts its round trips.
  template <typename Step>
  void Measure(Phase& phase, Step&& step) {
    const double start = usb.seconds();
    const uint64_t trips = usb.counters().roundTrips;
    step();
    phase.seconds += usb.seconds() - start;
    phase.roundTrips += usb.counters().roundTrips - trips;
  }

  // Opens the link and identifies the chip, as every flash flow starts; false if it failed.
  bool Open(Phase& phase) {
    Measure(phase, [&] {
      link.SetupUsb();
      if (!link.aborted()) link.IdentifyFlash();
    });
    return !link.aborted();
  }

  // What went wrong on the way: an abandoned link, boxes shown, SPI rules broken.
  void CollectProblems(std::vector<std::string>& problems) const {
    if (link.aborted()) problems.push_back("the link abandoned the run");
    for (const std::string& text : prompter.texts()) problems.push_back("message: " + text);
    for (const std::string& what : usb.violations()) problems.push_back("SPI: " + what);
  }

  M25pFlash chip{kChipBytes};
  spi::MpsseEmulator usb;
  spi::FtdiCable ftdi;
  RoundTripPerCall naive;
  SilentPrompter prompter;
  ui::NullStatusView view;
  spi::FlashLink link;
};

// The busy time the chip took for the executed commands of one opcode in its log.
inline double BusySeconds(const std::vector<M25pFlash::Command>& log, uint8_t opcode) {
  double seconds = 0;
  for (const M25pFlash::Command& command : log) {
    if (command.opcode == opcode && command.executed) seconds += command.cycleSeconds;
  }
  return seconds;
}

}  // namespace bench
