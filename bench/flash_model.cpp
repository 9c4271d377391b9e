// A model of the longest flash job the program does: Program writing a full 2 MiB image to an
// M25P16 through the FT2232C cable. The real FtdiCable backend and FlashLink run unchanged on an
// emulated FT2232C with an M25P16 on its pins; time is virtual (one USB round trip costs 1 ms,
// every SPI byte its wire time at the cable's clock, every program and erase cycle the chip's
// typical time), so the model needs no hardware and finishes in seconds.
//
// It reports, per phase, the modelled time and the USB round trips beside the physical floor:
// the chip's busy time plus the SPI wire time of every byte the phase must clock, with no USB
// latency at all. The same run through a backend that waits for the device on every cable call
// shows what queueing the writes saves.
//
// Usage: bench-flash-model
// Exit status 0 when the model programmed and verified the image (missed goals are reported,
// not failures), 1 when the image did not arrive intact.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "flash_floor.h"
#include "usb_report.h"
#include "spi/cable_library.h"
#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/m25p_flash.h"
#include "support/mpsse_emulator.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace bench {
namespace {

using spi::CableStatus;
using spi::M25pFlash;

constexpr uint32_t kChipBytes = 2 * 1024 * 1024;  // M25P16
constexpr uint32_t kPageBytes = M25pFlash::kPageSize;
// Program erases the whole 64 KiB sectors of the image plus one; for an image as large as the
// chip the last address wraps to sector 0, which is erased twice.
constexpr uint32_t kSectors = (kChipBytes >> 16) + 1;
constexpr uint32_t kPages = kChipBytes / kPageBytes;
constexpr uint32_t kVerifyReads = kChipBytes / kPageBytes;

// Goals.
constexpr double kMaxRoundTripsPerPage = 2.0;
constexpr uint64_t kRoundTripsPerRead = 1;
constexpr double kMaxFloorRatio = 1.7;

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
  uint64_t roundTrips = 0;
  uint32_t operations = 0;  // sector erases, page programs or page reads
  double floorSeconds = 0.0;
};

struct ModelRun {
  const char* backend = "";
  Phase link;  // set-up, identification and close
  Phase erase;
  Phase program;
  Phase verify;
  double seconds = 0.0;
  uint64_t roundTrips = 0;
  spi::MpsseEmulator::Counters counters;
  uint32_t spiHertz = 0;
  bool intact = false;
  std::vector<std::string> problems;
};

// The floor of each phase: the chip's typical busy time plus the wire time of the bytes the
// phase must clock at the cable's SPI clock, as if a USB round trip cost nothing.
void SetFloors(ModelRun& run) {
  const FlashFloor floor(run.spiHertz);
  run.erase.floorSeconds = floor.Erase(kSectors);
  run.program.floorSeconds = floor.Program(kPages, kChipBytes);
  run.verify.floorSeconds = floor.Read(kVerifyReads, kPageBytes);
}

double FloorSeconds(const ModelRun& run) {
  return run.erase.floorSeconds + run.program.floorSeconds + run.verify.floorSeconds;
}

// A pseudo-random image (xorshift64*, the same on every run); no page is all 0xFF, so every page
// program really programs.
std::vector<uint8_t> MakeImage() {
  std::vector<uint8_t> image(kChipBytes);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < image.size(); i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t word = state * 0x2545F4914F6CDD1Dull;
    for (size_t b = 0; b < 8; ++b) image[i + b] = uint8_t(word >> (8 * b));
  }
  for (size_t page = 0; page < image.size(); page += kPageBytes) {
    bool erased = true;
    for (size_t i = 0; i < kPageBytes && erased; ++i) erased = image[page + i] == 0xFF;
    if (erased) image[page] = 0x00;
  }
  return image;
}

// Programs the image the way Program does, with no progress window attached.
ModelRun Model(const char* backend, bool roundTripPerCall, const std::vector<uint8_t>& image) {
  ModelRun run;
  run.backend = backend;

  M25pFlash chip(kChipBytes);
  spi::MpsseEmulator usb(&chip, spi::mpsse::ChipType::Ft2232C);
  usb.KeepWriteLog(false);
  usb.DriveChipTiming();
  spi::FtdiCable ftdi(usb, [&usb] { return usb.Now(); });
  RoundTripPerCall naive(ftdi);
  spi::CableLibrary& cable = roundTripPerCall ? static_cast<spi::CableLibrary&>(naive) : ftdi;

  SilentPrompter prompter;
  ui::NullStatusView view;
  spi::FlashLink link(cable, prompter, view);
  link.SetClock([&usb] { return usb.seconds(); });

  const auto measure = [&usb](Phase& phase, auto&& step) {
    const double start = usb.seconds();
    const uint64_t trips = usb.counters().roundTrips;
    step();
    phase.seconds += usb.seconds() - start;
    phase.roundTrips += usb.counters().roundTrips - trips;
  };

  measure(run.link, [&] {
    link.SetupUsb();
    if (!link.m_bAbort) link.IdentifyFlash();
  });
  run.spiHertz = usb.clockHertz();
  uint32_t verified = 0;
  if (!link.m_bAbort) {
    measure(run.erase, [&] { link.EraseSectors(0, kSectors); });
    run.erase.operations = kSectors;
    link.m_strFlashStatus = "Programming";
    measure(run.program, [&] {
      for (uint32_t offset = 0; offset < kChipBytes && !link.m_bAbort; offset += kPageBytes) {
        link.ProgramPage(offset, image.data() + offset, kPageBytes);
        ++run.program.operations;
      }
    });
    if (!link.m_bAbort) {
      measure(run.verify, [&] { verified = link.VerifyFlash(kChipBytes, image.data()); });
      run.verify.operations = kVerifyReads;
    }
  }
  measure(run.link, [&] { link.CloseUsb(); });

  run.seconds = usb.seconds();
  run.roundTrips = usb.counters().roundTrips;
  run.counters = usb.counters();
  SetFloors(run);

  if (link.m_bAbort) run.problems.push_back("the link abandoned the run");
  if (verified != 1) run.problems.push_back("VerifyFlash did not confirm the image");
  if (chip.memory() != image) run.problems.push_back("the chip does not hold the image");
  for (const std::string& text : prompter.texts()) run.problems.push_back("message: " + text);
  for (const std::string& what : usb.violations()) run.problems.push_back("SPI: " + what);
  run.intact = run.problems.empty();
  return run;
}

double PerOperation(const Phase& phase) {
  return phase.operations == 0 ? 0.0 : double(phase.roundTrips) / phase.operations;
}

void PrintPhase(const char* name, const char* unit, const Phase& phase) {
  std::printf("  %-8s %10.3f %12llu %8.2f per %-14s %9.3f %8.2f\n", name, phase.seconds,
              (unsigned long long)phase.roundTrips, PerOperation(phase), unit, phase.floorSeconds,
              phase.seconds / phase.floorSeconds);
}

void PrintRun(const ModelRun& run) {
  std::printf("\n%s\n", run.backend);
  std::printf("  %-8s %10s %12s   %-25s %9s %8s\n", "phase", "modelled s", "round trips",
              "round trips per", "floor s", "x floor");
  PrintPhase("erase", "sector erase", run.erase);
  PrintPhase("program", "page program", run.program);
  PrintPhase("verify", "256-byte read", run.verify);
  std::printf("  %-8s %10.3f %12llu   %s\n", "link", run.link.seconds,
              (unsigned long long)run.link.roundTrips, "(set-up, identify, close; no floor)");
  std::printf("  %-8s %10.3f %12llu   %-25s %9.3f %8.2f\n", "total", run.seconds,
              (unsigned long long)run.roundTrips, "", FloorSeconds(run),
              run.seconds / FloorSeconds(run));
  PrintUsbCounters(run.counters);
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintGoals(const ModelRun& queued, const ModelRun& naive) {
  std::printf("\nGoals%34s%-22s%s\n", "", "queued (FtdiCable)", "one round trip per call");
  const auto row = [](const char* goal, const char* format, double a, bool metA, double b,
                      bool metB) {
    char first[32];
    char second[32];
    std::snprintf(first, sizeof first, format, a);
    std::snprintf(second, sizeof second, format, b);
    std::printf("  %-37s%-8s %-13s%-8s %s\n", goal, first, Verdict(metA), second, Verdict(metB));
  };
  const double pageA = PerOperation(queued.program);
  const double pageB = PerOperation(naive.program);
  row("round trips per page program <= 2", "%.2f", pageA, pageA <= kMaxRoundTripsPerPage, pageB,
      pageB <= kMaxRoundTripsPerPage);
  // Exactly one on average: the count of round trips equals the count of reads.
  const auto oneEach = [](const Phase& p) {
    return p.operations > 0 && p.roundTrips == kRoundTripsPerRead * p.operations;
  };
  row("round trips per 256-byte read == 1", "%.2f", PerOperation(queued.verify),
      oneEach(queued.verify), PerOperation(naive.verify), oneEach(naive.verify));
  const double ratioA = queued.seconds / FloorSeconds(queued);
  const double ratioB = naive.seconds / FloorSeconds(naive);
  row("whole run <= 1.7 x floor", "%.3f", ratioA, ratioA <= kMaxFloorRatio, ratioB,
      ratioB <= kMaxFloorRatio);
}

int Main() {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<uint8_t> image = MakeImage();
  const ModelRun queued =
      Model("Backend: FtdiCable (writes queued, one round trip per read)", false, image);
  const ModelRun naive =
      Model("Backend: one round trip per cable call (FtdiCable, each send waits for the device)",
            true, image);

  std::printf("Halvon siren flash programming model: full 2 MiB image to an M25P16 (FT2232C)\n");
  std::printf(
      "  virtual clock: %.1f ms per USB round trip, SPI at %.1f MHz, typical chip times "
      "(page program %.2f ms, sector erase %.1f s)\n",
      std::chrono::duration<double, std::milli>(spi::MpsseEmulator::kRoundTripCost).count(),
      queued.spiHertz / 1e6, M25pFlash::kPageProgramSeconds * 1e3, M25pFlash::kSectorEraseSeconds);
  std::printf(
      "  run as Program does it: %u sector erases from address 0 (the last wraps to "
      "sector 0), %u page programs of %u bytes, verify in %u reads of %u bytes\n",
      kSectors, kPages, kPageBytes, kVerifyReads, kPageBytes);
  std::printf(
      "  floor: chip busy time + SPI wire time of the bytes each phase must clock, no "
      "USB latency\n");
  std::printf("  no progress window attached: its event pumping during waits is not modelled\n");
  PrintRun(queued);
  PrintRun(naive);
  PrintGoals(queued, naive);

  bool intact = true;
  for (const ModelRun* run : {&queued, &naive}) {
    std::printf("  data check (%s): %s\n", run == &queued ? "queued" : "one round trip per call",
                run->intact ? "image programmed and verified" : "FAILED");
    for (const std::string& problem : run->problems) std::printf("    %s\n", problem.c_str());
    intact = intact && run->intact;
  }
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("  model ran in %.2f s of real time (%.1f s modelled)\n", real,
              queued.seconds + naive.seconds);
  return intact ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main() { return bench::Main(); }
