// A model of the longest flash jobs the program does on an M25P16 through the FT2232C cable:
// Program writing a full 2 MiB image, and the Siren Reader reading the whole chip back. The real
// FtdiCable backend and FlashLink run unchanged on an emulated FT2232C with an M25P16 on its
// pins; time is virtual (one USB round trip costs --round-trip-ms, 1 ms unless given, every SPI
// byte its wire time at the cable's clock, every program and erase cycle the time the chip draws
// for it: the typical time unless --page-ms or --sector-s say otherwise), so the model needs no
// hardware and finishes in about a second.
//
// It reports, per phase, the modelled time and the USB round trips beside the physical floor:
// the busy time the chip really took plus the SPI wire time of every byte the phase must clock,
// with no USB latency at all. Beside them: how soon each sector erase's end was seen, the pages
// programmed more than once (onto bytes that were not erased), and the CPU time the process
// spends on the Program run as a share of its modelled time. The same Program run through a
// backend that waits for the device on every cable call shows what queueing the writes saves.
// The last line gives the Program run against its floor, for scripts to compare.
//
// Usage: bench-flash-model [--round-trip-ms MS] [--page-ms MS|LO-HI] [--sector-s S|LO-HI]
// Exit status 0 when the model programmed and verified the image and read it back intact
// (missed goals are reported, not failures), 1 when it did not, 2 for bad arguments.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "flash_floor.h"
#include "spi/cable_library.h"
#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/m25p_flash.h"
#include "spi/simulated_chip.h"
#include "support/mpsse_emulator.h"
#include "ui/prompter.h"
#include "ui/status_view.h"
#include "usb_report.h"

namespace bench {
namespace {

using spi::CableStatus;
using spi::M25pFlash;

constexpr uint32_t kChipBytes = 2 * 1024 * 1024;  // M25P16
constexpr uint32_t kPageBytes = M25pFlash::kPageSize;
// Program erases the whole 64 KiB sectors of the image plus one; for an image as large as the
// chip the last address wraps to sector 0, which is erased twice.
constexpr uint32_t kSectors = (kChipBytes >> 16) + 1;
constexpr uint32_t kPages = kChipBytes / kPageBytes;  // programmed, verified and read back

// The round trip a real full-speed cable costs lies between 1 and 3 ms; more than a second is
// no cable at all.
constexpr double kDefaultRoundTripMs = 1.0;
constexpr double kMaxRoundTripMs = 1000.0;

// Goals. Program with Verify, against its floor: the ratio allowed up to a round-trip cost (the
// first row that applies); above the last one the ratio is shown without a verdict.
struct RatioGoal {
  double upToRoundTripMs;
  double maxRatio;
};
constexpr RatioGoal kProgramGoals[] = {{1.0, 1.10}, {3.0, 1.15}};
// The Siren Reader against its wire floor, set for 3 ms per round trip.
constexpr double kReaderMaxRatio = 1.10;
constexpr double kReaderGoalRoundTripMs = 3.0;
// An erase's end seen within the link's notice limits (20 ms, or 5 % of the erase).
constexpr double kNoticeSeconds = spi::FlashLink::kNoticeSeconds;
constexpr double kNoticeShare = spi::FlashLink::kNoticeShare;
// The Program run's CPU time below this share of its modelled time.
constexpr double kMaxCpuShare = 0.02;

void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "usage: %s [--round-trip-ms MS] [--page-ms MS|LO-HI] [--sector-s S|LO-HI]\n"
               "  --round-trip-ms: what one USB round trip costs, in milliseconds (a positive "
               "decimal number up to %g, default %g)\n"
               "  --page-ms: each page program's time in milliseconds, or drawn evenly from "
               "LO-HI (default %g)\n"
               "  --sector-s: each sector erase's time in seconds, or drawn evenly from LO-HI "
               "(default %g)\n",
               program, kMaxRoundTripMs, kDefaultRoundTripMs,
               M25pFlash::kTypicalTimes.pageProgram * 1e3, M25pFlash::kTypicalTimes.sectorErase);
}

// What the model runs on: the USB round trip and the chip's cycle times.
struct Settings {
  double roundTripMs = kDefaultRoundTripMs;
  spi::SimulatedChip chip;
};

// "0.64" or "0.64-0.8" (the chip's cycle times) as "LO to HI ms".
std::string RangeText(const M25pFlash::CycleRange& range, double scale, const char* unit) {
  char text[64];
  if (range.low == range.high) {
    std::snprintf(text, sizeof text, "%g %s", range.low * scale, unit);
  } else {
    std::snprintf(text, sizeof text, "%g-%g %s", range.low * scale, range.high * scale, unit);
  }
  return text;
}

// A positive decimal number of milliseconds ("1", "2.5", ".5"), nothing else.
std::optional<double> ParseMilliseconds(const char* text) {
  constexpr const char* kDigits = "0123456789";
  const size_t whole = std::strspn(text, kDigits);
  const char* rest = text + whole;
  size_t fraction = 0;
  if (*rest == '.') {
    fraction = std::strspn(rest + 1, kDigits);
    rest += 1 + fraction;
  }
  if (*rest != '\0' || whole + fraction == 0) return std::nullopt;
  const double ms = std::strtod(text, nullptr);
  // Below a nanosecond the emulator's clock would round the cost to nothing.
  if (!(ms >= 1e-6 && ms <= kMaxRoundTripMs)) return std::nullopt;
  return ms;
}

std::chrono::nanoseconds ToNanoseconds(double ms) {
  return std::chrono::nanoseconds(std::llround(ms * 1e6));
}

double Milliseconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

// The process's CPU time, user and system, as the bench models all measure it.
double CpuSeconds() {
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

// Program of the image: link, erase, program and verify.
struct ModelRun {
  const char* backend = "";
  uint32_t pagesProgrammedTwice = 0;  // page programs onto bytes that were not erased
  double worstNoticeSeconds = 0;      // the latest an erase's end was seen
  double worstNoticeShare = 0;        // ... as a share of the time allowed for it
  Phase link;                         // set-up, identification and close
  Phase erase;
  Phase program;
  Phase verify;
  double seconds = 0.0;
  uint64_t roundTrips = 0;
  uint32_t maxStatusReads = 0;  // the most any sector erase sent
  uint32_t statusReads = 0;     // all of the erase phase's
  double cpuSeconds = 0.0;      // from set-up to close
  spi::MpsseEmulator::Counters counters;
  std::chrono::nanoseconds roundTripCost{0};
  uint32_t spiHertz = 0;
  bool intact = false;
  std::vector<std::string> problems;
};

// The Siren Reader's reading of the whole chip, after set-up and identification.
struct ReaderRun {
  Phase read;
  spi::MpsseEmulator::Counters counters;
  bool intact = false;
  std::vector<std::string> problems;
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

// The busy time the chip took for the executed commands of one opcode in its log.
double BusySeconds(const std::vector<M25pFlash::Command>& log, uint8_t opcode) {
  double seconds = 0;
  for (const M25pFlash::Command& command : log) {
    if (command.opcode == opcode && command.executed) seconds += command.cycleSeconds;
  }
  return seconds;
}

// From the erase phase's log: the status reads, and for each erase when its end was seen: the
// first status read after it, once its reply was back (a round trip later), against the time
// allowed, 20 ms or 5 % of the erase.
void CountStatusReads(const std::vector<M25pFlash::Command>& log, double roundTrip, ModelRun& run) {
  uint32_t current = 0;
  std::optional<double> endsAt;  // of the erase whose end is still to be seen
  double allowed = 0;
  for (const M25pFlash::Command& command : log) {
    if (command.opcode == M25pFlash::kSectorErase && command.executed) {
      run.maxStatusReads = std::max(run.maxStatusReads, current);
      current = 0;
      endsAt = command.seconds + command.cycleSeconds;
      allowed = std::max(kNoticeSeconds, kNoticeShare * command.cycleSeconds);
    } else if (command.opcode == M25pFlash::kReadStatus) {
      ++run.statusReads;
      ++current;
      if (endsAt && command.seconds >= *endsAt) {
        const double late = command.seconds + roundTrip - *endsAt;
        run.worstNoticeSeconds = std::max(run.worstNoticeSeconds, late);
        run.worstNoticeShare = std::max(run.worstNoticeShare, late / allowed);
        endsAt.reset();
      }
    }
  }
  run.maxStatusReads = std::max(run.maxStatusReads, current);
}

// EraseSectors(0, 33), as Program erases before a full image.
void Erase(Bench& bench, ModelRun& run) {
  bench.chip.ClearLog();
  bench.Measure(run.erase, [&] { bench.link.EraseSectors(0, kSectors); });
  run.erase.operations = kSectors;
  if (bench.chip.log().size() >= M25pFlash::kLogLimit) {
    run.problems.push_back("the chip's command log overflowed: status reads not all counted");
  }
  CountStatusReads(bench.chip.log(),
                   std::chrono::duration<double>(bench.usb.roundTripCost()).count(), run);
  run.erase.busySeconds = BusySeconds(bench.chip.log(), M25pFlash::kSectorErase);
}

// The pages of the image through ProgramPages, as every flow that writes the flash does.
void ProgramPages(Bench& bench, const std::vector<uint8_t>& image, ModelRun& run) {
  bench.link.SetFlashStatus("Programming");
  bench.chip.ClearLog();
  bench.chip.ClearUnerasedPrograms();
  bench.Measure(run.program, [&] {
    bench.link.ProgramPages(0, image.data(), kChipBytes, false);
    run.program.operations = kPages;
  });
  if (bench.chip.log().size() >= M25pFlash::kLogLimit) {
    run.problems.push_back("the chip's command log overflowed: busy time not all counted");
  }
  run.program.busySeconds = BusySeconds(bench.chip.log(), M25pFlash::kPageProgram);
  run.pagesProgrammedTwice = bench.chip.unerasedPrograms();
}

// VerifyFlash over the whole image, which must confirm it.
void Verify(Bench& bench, const std::vector<uint8_t>& image, ModelRun& run) {
  bool verified = false;
  bench.Measure(run.verify,
                [&] { verified = bool(bench.link.VerifyFlash(kChipBytes, image.data())); });
  run.verify.operations = kPages;
  if (!verified) run.problems.push_back("VerifyFlash did not confirm the image");
}

// Programs the image the way Program does, with no progress window attached.
ModelRun Model(const char* backend, bool roundTripPerCall, const Settings& settings,
               const std::vector<uint8_t>& image) {
  ModelRun run;
  run.backend = backend;
  Bench bench(ToNanoseconds(settings.roundTripMs), roundTripPerCall, settings.chip);

  const double cpuStart = CpuSeconds();
  if (bench.Open(run.link)) {
    Erase(bench, run);
    if (!bench.link.aborted()) ProgramPages(bench, image, run);
    if (!bench.link.aborted()) Verify(bench, image, run);
  }
  bench.Measure(run.link, [&] { bench.link.CloseUsb(); });
  run.cpuSeconds = CpuSeconds() - cpuStart;

  const spi::MpsseEmulator& usb = bench.usb;
  run.roundTripCost = usb.roundTripCost();
  run.seconds = usb.seconds();
  run.roundTrips = usb.counters().roundTrips;
  run.counters = usb.counters();
  run.spiHertz = usb.clockHertz();
  // The floor of each phase: the busy time the chip took plus the wire time of the bytes the
  // phase must clock at the cable's SPI clock, as if a USB round trip cost nothing.
  const FlashFloor floor(run.spiHertz);
  run.erase.floorSeconds = floor.Erase(kSectors, run.erase.busySeconds);
  run.program.floorSeconds = floor.Program(kPages, kChipBytes, run.program.busySeconds);
  run.verify.floorSeconds = floor.Read(kPages, kPageBytes);

  if (run.verify.operations == 0) run.problems.push_back("the image was never verified");
  if (bench.chip.memory() != image) run.problems.push_back("the chip does not hold the image");
  bench.CollectProblems(run.problems);
  run.intact = run.problems.empty();
  return run;
}

// Reads a chip holding the image the way the Siren Reader does: ReadPages over every page
// from address 0 up to the chip's last address.
ReaderRun ModelReader(const Settings& settings, const std::vector<uint8_t>& image) {
  ReaderRun run;
  Bench bench(ToNanoseconds(settings.roundTripMs), false, settings.chip);
  bench.chip.memory() = image;

  std::vector<uint8_t> read(kChipBytes, 0x00);
  Phase link;
  if (bench.Open(link)) {
    bench.Measure(run.read, [&] {
      const uint32_t pages = (bench.link.flashLastAddress() + kPageBytes - 1) / kPageBytes;
      const auto keep = [&](uint32_t address, const uint8_t* bytes, uint32_t count) {
        std::copy_n(bytes, count, read.data() + address);
        run.read.operations += count / kPageBytes;
        return true;
      };
      if (!bench.link.ReadPages(0, pages * kPageBytes, keep)) {
        run.problems.push_back("ReadPages failed");
      }
    });
  }
  bench.link.CloseUsb();
  run.counters = bench.usb.counters();
  run.read.floorSeconds = FlashFloor(bench.usb.clockHertz()).Read(kPages, kPageBytes);

  if (read != bench.chip.memory()) run.problems.push_back("the bytes read differ from the chip");
  bench.CollectProblems(run.problems);
  run.intact = run.problems.empty();
  return run;
}

double FloorSeconds(const ModelRun& run) {
  return run.erase.floorSeconds + run.program.floorSeconds + run.verify.floorSeconds;
}

double FloorRatio(const ModelRun& run) { return run.seconds / FloorSeconds(run); }

double PerOperation(const Phase& phase) {
  return phase.operations == 0 ? 0.0 : double(phase.roundTrips) / phase.operations;
}

void PrintHeader() {
  std::printf("  %-8s %10s %12s   %-25s %9s %8s\n", "phase", "modelled s", "round trips",
              "round trips per", "floor s", "x floor");
}

void PrintPhase(const char* name, const char* unit, const Phase& phase) {
  std::printf("  %-8s %10.3f %12llu %8.2f per %-14s %9.3f %8.2f\n", name, phase.seconds,
              (unsigned long long)phase.roundTrips, PerOperation(phase), unit, phase.floorSeconds,
              phase.seconds / phase.floorSeconds);
}

void PrintRun(const ModelRun& run) {
  std::printf("\n%s\n", run.backend);
  PrintHeader();
  PrintPhase("erase", "sector erase", run.erase);
  PrintPhase("program", "page program", run.program);
  PrintPhase("verify", "256-byte read", run.verify);
  std::printf("  %-8s %10.3f %12llu   %s\n", "link", run.link.seconds,
              (unsigned long long)run.link.roundTrips, "(set-up, identify, close; no floor)");
  std::printf("  %-8s %10.3f %12llu   %-25s %9.3f %8.2f\n", "total", run.seconds,
              (unsigned long long)run.roundTrips, "", FloorSeconds(run), FloorRatio(run));
  std::printf("  status reads per sector erase: max %u (%.1f on average)\n", run.maxStatusReads,
              run.erase.operations == 0 ? 0.0 : double(run.statusReads) / run.erase.operations);
  std::printf("  erase end seen at the latest %.1f ms after it (%.0f %% of the time allowed)\n",
              run.worstNoticeSeconds * 1e3, 100.0 * run.worstNoticeShare);
  std::printf("  pages programmed more than once: %u\n", run.pagesProgrammedTwice);
  std::printf("  CPU, set-up to close: %.1f ms user + system, %.3f %% of the modelled %.3f s\n",
              run.cpuSeconds * 1e3, 100.0 * run.cpuSeconds / run.seconds, run.seconds);
  PrintUsbCounters(run.counters);
}

void PrintReader(const ReaderRun& run) {
  std::printf(
      "\nSiren Reader, FtdiCable: the whole chip read back, one read command of %u bytes per "
      "page, %u pages to a round trip (after set-up and identify)\n",
      kPageBytes, spi::FlashLink::kPagesPerReadBatch);
  PrintHeader();
  PrintPhase("read", "256-byte read", run.read);
  PrintUsbCounters(run.counters);
}

// One line of the goals table; no verdict when the goal does not apply.
struct Goal {
  std::string text;
  std::string figure;
  std::optional<bool> met;
};

std::string Figure(const char* format, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void PrintGoals(const ModelRun& queued, const ReaderRun& reader, double roundTripMs) {
  std::vector<Goal> goals;
  const double ratio = FloorRatio(queued);
  // The first goal whose round-trip cost is not below the one in use.
  const RatioGoal* program =
      std::find_if(std::begin(kProgramGoals), std::end(kProgramGoals),
                   [&](const RatioGoal& goal) { return roundTripMs <= goal.upToRoundTripMs; });
  if (program != std::end(kProgramGoals)) {
    goals.push_back({Figure("program+verify <= %.2f x floor", program->maxRatio) +
                         Figure(" (goal for <= %g ms)", program->upToRoundTripMs),
                     Figure("%.2f", ratio), ratio <= program->maxRatio});
  } else {
    goals.push_back({Figure("program+verify x floor (goals for <= %g ms only)",
                            std::prev(std::end(kProgramGoals))->upToRoundTripMs),
                     Figure("%.2f", ratio), std::nullopt});
  }
  const double readerRatio = reader.read.seconds / reader.read.floorSeconds;
  goals.push_back({Figure("Siren Reader <= %.2f x its wire floor", kReaderMaxRatio) +
                       Figure(" (goal at %g ms)", kReaderGoalRoundTripMs),
                   Figure("%.2f", readerRatio), readerRatio <= kReaderMaxRatio});
  goals.push_back({Figure("erase end seen within max(%.0f ms, ", kNoticeSeconds * 1e3) +
                       Figure("%.0f %% of it)", kNoticeShare * 100),
                   Figure("%.0f %%", 100.0 * queued.worstNoticeShare),
                   queued.worstNoticeShare <= 1.0});
  goals.push_back({"pages programmed more than once = 0",
                   std::to_string(queued.pagesProgrammedTwice), queued.pagesProgrammedTwice == 0});
  const double cpuShare = queued.cpuSeconds / queued.seconds;
  goals.push_back({Figure("CPU time < %.0f %% of the modelled time", 100.0 * kMaxCpuShare),
                   Figure("%.3f %%", 100.0 * cpuShare), cpuShare < kMaxCpuShare});

  std::printf("\nGoals (FtdiCable, %g ms per USB round trip)\n", roundTripMs);
  for (const Goal& goal : goals) {
    const std::string verdict =
        !goal.met ? "(no goal at this round-trip cost)"
                  : Figure(*goal.met ? "met at %g ms" : "NOT met at %g ms", roundTripMs);
    std::printf("  %-52s %10s   %s\n", goal.text.c_str(), goal.figure.c_str(), verdict.c_str());
  }
}

int Main(const Settings& settings) {
  const auto started = std::chrono::steady_clock::now();
  const double roundTripMs = settings.roundTripMs;
  const std::vector<uint8_t> image = MakeImage();
  const ModelRun queued =
      Model("Backend: FtdiCable (writes queued, one round trip per read)", false, settings, image);
  const ModelRun naive =
      Model("Backend: one round trip per cable call (FtdiCable, each send waits for the device)",
            true, settings, image);
  const ReaderRun reader = ModelReader(settings, image);
  const std::string times = "page program " + RangeText(settings.chip.page, 1e3, "ms") +
                            ", sector erase " + RangeText(settings.chip.sector, 1, "s");

  std::printf(
      "Halvon siren flash programming model: full 2 MiB image to an M25P16 (FT2232C), and read "
      "back\n");
  std::printf("  virtual clock: %g ms per USB round trip, SPI at %.1f MHz, chip times: %s\n",
              Milliseconds(queued.roundTripCost), queued.spiHertz / 1e6, times.c_str());
  std::printf(
      "  run as Program does it: %u sector erases from address 0 (the last wraps to "
      "sector 0), %u page programs of %u bytes, verify in %u reads of %u bytes\n",
      kSectors, kPages, kPageBytes, kPages, kPageBytes);
  std::printf(
      "  floor: the busy time the chip took + SPI wire time of the bytes each phase must clock, "
      "no USB latency\n");
  std::printf(
      "  CPU: process user + system time (CLOCK_PROCESS_CPUTIME_ID); it includes the emulated "
      "cable and chip, so it is an upper bound\n");
  std::printf("  no progress window attached: its event pumping during waits is not modelled\n");
  PrintRun(queued);
  PrintRun(naive);
  PrintReader(reader);
  PrintGoals(queued, reader, roundTripMs);

  bool intact = reader.intact;
  for (const ModelRun* run : {&queued, &naive}) {
    std::printf("  data check (%s): %s\n", run == &queued ? "queued" : "one round trip per call",
                run->intact ? "image programmed and verified" : "FAILED");
    for (const std::string& problem : run->problems) std::printf("    %s\n", problem.c_str());
    intact = intact && run->intact;
  }
  std::printf("  data check (Siren Reader): %s\n",
              reader.intact ? "the whole chip read back" : "FAILED");
  for (const std::string& problem : reader.problems) std::printf("    %s\n", problem.c_str());
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("  model ran in %.2f s of real time (%.1f s modelled)\n", real,
              queued.seconds + naive.seconds + reader.read.seconds);
  std::printf("pages programmed more than once: %u\n", queued.pagesProgrammedTwice);
  std::printf("program+verify: %.2f\u00d7 the floor at %g ms per round trip (%s)\n",
              FloorRatio(queued), roundTripMs, times.c_str());
  return intact ? 0 : 1;
}

// The value of a chip-time option, as HALVON_SIM_CHIP would take it.
std::optional<M25pFlash::CycleRange> ParseRange(const char* word, const char* value) {
  std::string error;
  const auto chip = spi::ParseSimulatedChip(std::string(word) + "=" + value, error);
  if (!chip) return std::nullopt;
  return std::string(word) == "page" ? chip->page : chip->sector;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Settings settings;
  // Random times repeat from run to run.
  settings.chip.seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      bench::PrintUsage(stdout, argv[0]);
      return 0;
    }
    bool understood = i + 1 < argc;
    if (understood && argument == "--round-trip-ms") {
      const std::optional<double> ms = bench::ParseMilliseconds(argv[++i]);
      understood = ms.has_value();
      if (ms) settings.roundTripMs = *ms;
    } else if (understood && (argument == "--page-ms" || argument == "--sector-s")) {
      const bool page = argument == "--page-ms";
      const auto range = bench::ParseRange(page ? "page" : "sector", argv[++i]);
      understood = range.has_value();
      if (range) (page ? settings.chip.page : settings.chip.sector) = *range;
    } else {
      understood = false;
    }
    if (!understood) {
      bench::PrintUsage(stderr, argv[0]);
      return 2;
    }
  }
  return bench::Main(settings);
}
