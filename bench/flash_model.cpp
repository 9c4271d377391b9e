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
// The last line gives the Program run against its floor, for scripts to compare. With
// --only-changes it models instead the write of only what must change (only_changes_model.h).
//
// Usage: bench-flash-model [--round-trip-ms MS] [--page-ms MS|LO-HI] [--sector-s S|LO-HI]
//        bench-flash-model --only-changes --scenario blank|same|one-message|new-length [...]
// Exit status 0 when the model programmed and verified the image and read it back intact
// (missed goals are reported, not failures), 1 when it did not, 2 for bad arguments.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flash_bench.h"
#include "flash_floor.h"
#include "model_goals.h"
#include "only_changes_model.h"
#include "spi/simulated_chip.h"
#include "usb_report.h"

namespace bench {
namespace {

// Program erases the whole 64 KiB sectors of the image plus one; for an image as large as the
// chip the last address wraps to sector 0, which is erased twice.
constexpr uint32_t kSectors = (kChipBytes >> 16) + 1;
constexpr uint32_t kPages = kChipBytes / kPageBytes;  // programmed, verified and read back

// Goals. Program with Verify, against its floor, by the round-trip cost.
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
               "       %s --only-changes --scenario %s [--round-trip-ms MS] [--page-ms "
               "MS|LO-HI] [--sector-s S|LO-HI]\n"
               "  --round-trip-ms: what one USB round trip costs, in milliseconds (a positive "
               "decimal number up to %g, default %g)\n"
               "  --page-ms: each page program's time in milliseconds, or drawn evenly from "
               "LO-HI (default %g)\n"
               "  --sector-s: each sector erase's time in seconds, or drawn evenly from LO-HI "
               "(default %g)\n"
               "  --only-changes: instead, Program writing only what must change of a siren "
               "image of seven messages that fills the chip, against the floor of writing it "
               "whole; needs --scenario\n"
               "  --scenario: what the chip holds before the write: blank (every byte erased), "
               "same (the image), one-message (the image with its fourth message of other "
               "samples), new-length (the image; the new one's first message is a second longer "
               "and its last a second shorter; run on a 1.9 MiB image too); only with "
               "--only-changes\n",
               program, program, kChangeScenarioNames, kMaxRoundTripMs, kDefaultRoundTripMs,
               M25pFlash::kTypicalTimes.pageProgram * 1e3, M25pFlash::kTypicalTimes.sectorErase);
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

void PrintModelGoals(const ModelRun& queued, const ReaderRun& reader, double roundTripMs) {
  std::vector<Goal> goals;
  goals.push_back(
      RatioGoalLine("program+verify", "floor", kProgramGoals, FloorRatio(queued), roundTripMs));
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

  PrintGoals(goals, roundTripMs);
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
  PrintModelGoals(queued, reader, roundTripMs);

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
  bool onlyChanges = false;
  std::optional<std::string> scenarioName;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      bench::PrintUsage(stdout, argv[0]);
      return 0;
    }
    if (argument == "--only-changes") {
      onlyChanges = true;
      continue;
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
    } else if (understood && argument == "--scenario") {
      scenarioName = argv[++i];
    } else {
      understood = false;
    }
    if (!understood) {
      bench::PrintUsage(stderr, argv[0]);
      return 2;
    }
  }
  // A scenario belongs to the only-changes model, and that model needs one it knows.
  const bench::ChangeScenario* scenario =
      scenarioName ? bench::FindChangeScenario(*scenarioName) : nullptr;
  if (onlyChanges != scenarioName.has_value() || (onlyChanges && scenario == nullptr)) {
    bench::PrintUsage(stderr, argv[0]);
    return 2;
  }
  return onlyChanges ? bench::RunOnlyChanges(settings, *scenario) : bench::Main(settings);
}
