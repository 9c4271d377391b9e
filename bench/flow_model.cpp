// Whole flash flows on the modelled FT2232C cable: Program of a full 2 MiB siren image with
// Verify, Siren Reader of a 2 MiB chip and Siren Writer of a 2 MiB file with Verify, each run
// exactly as the window runs it (the flows Program, Siren Reader, Siren Writer) over the real
// FtdiCable backend, on the emulated FT2232C and M25P16 of the tests, on a virtual clock: 1 ms
// per USB round trip, SPI bytes at the cable's clock, the chip's typical program and erase times.
//
// Each flow is split into phases where its progress window changes its status text. A phase
// reports its modelled seconds and round trips beside its physical floor, and the CPU time the
// process really spent in it, as a share of the modelled time: the PC should never be what the
// engineer waits for. Program's audio preparation (resampling, temporary files) comes before any
// flash work and has no modelled time; its real time is reported on its own.
//
// Usage: bench-flow-model [RUNS]   (each flow RUNS times, default 5)
// Exit status 0 when every flow completed and left the expected bytes (missed goals are
// reported, not failures), 1 otherwise.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/wave_file.h"
#include "audio/wave_format.h"
#include "flash_floor.h"
#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "image/siren_image_layout.h"
#include "image/siren_image_preparation.h"
#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/m25p_flash.h"
#include "support/mpsse_emulator.h"
#include "synthetic_speech.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"
#include "usb_report.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using spi::M25pFlash;

constexpr uint32_t kChipBytes = 2 * 1024 * 1024;  // M25P16, highest address 0x1FFFFF
constexpr uint32_t kPageBytes = M25pFlash::kPageSize;
// Each flow runs this often by default; the CPU figures are medians (the modelled ones never
// vary).
constexpr int kDefaultRuns = 5;
constexpr int kMaxRuns = 1000;
// Goal: the program's CPU time below this share of the modelled time of the flash phases.
constexpr double kMaxCpuShare = 0.02;

// --- Inputs: seven speech-like messages, 9 s each, mono 16-bit at 22050 samples/s -----------
// 63 s resampled to 22010 samples/s and packed to 1.5 bytes a sample fill 2 079 945 bytes, with
// the 8448-byte header just under the M25P16's 2 097 151-byte limit.
constexpr uint32_t kInputRate = 22050;
constexpr double kInputSeconds = 9.0;
constexpr int kMessages = image::kSlotCount;

// One message as one microphone records it: the benchmarks' voice at 70 % of full scale over
// the noise floor, as 16-bit little-endian samples.
std::vector<uint8_t> MessageSamples(uint64_t seed, size_t count) {
  NoiseFloor floor(seed);
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * count);
  for (const double v : SpeechLike(seed, count, kInputRate)) {
    const uint16_t sample = uint16_t(ToSample(floor.Over(0.7 * v)));
    bytes.push_back(uint8_t(sample));
    bytes.push_back(uint8_t(sample >> 8));
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  if (error || !in) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return std::nullopt;
  return bytes;
}

// The set-up of a Program press: seven different messages, no tone, beacon or firmware, the
// first volume, Verify on.
std::optional<image::SirenSetup> WriteInputs(const fs::path& folder) {
  image::SirenSetup setup;
  const size_t count = size_t(kInputSeconds * kInputRate);
  const auto format = audio::WaveFormat::Pcm16(1, kInputRate).ToBytes();
  for (int s = 0; s < kMessages; ++s) {
    const fs::path path = folder / ("message" + std::to_string(s + 1) + ".wav");
    const std::vector<uint8_t> samples = MessageSamples(2000 + s, count);
    if (!audio::CWaveFile::WriteWaveFile(path.string(), samples.data(), uint32_t(samples.size()),
                                         format.data(), uint32_t(format.size()))) {
      return std::nullopt;
    }
    setup.m_strWavPath[s] = path.string();
  }
  setup.m_bVerify = 1;
  return setup;
}

// --- Clocks ---------------------------------------------------------------------------------
double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The emulated cable, optionally timed: the real time spent inside it is the emulator's (and
// the emulated chip's) own work, which a real cable does in its hardware. A steady clock around
// each call costs far less than a CPU-time system call (the process has one thread); what the
// clock itself adds to each measured call is taken off again. Timed runs are kept apart from
// the runs that measure the CPU time, which the clock reads would inflate.
class TimedTransport final : public spi::FtdiTransport {
 public:
  TimedTransport(spi::MpsseEmulator& usb, bool timed, double clockOverhead)
      : m_usb(usb), m_timed(timed), m_clockOverhead(clockOverhead) {}

  // Real seconds spent inside the emulator so far (0 when not timed).
  double seconds() const { return std::max(0.0, m_seconds - double(m_calls) * m_clockOverhead); }

  int ListDevices(std::vector<spi::UsbPlace>& devices) override {
    return Timed([&] { return m_usb.ListDevices(devices); });
  }
  int ProductString(size_t index, std::string& product) override {
    return Timed([&] { return m_usb.ProductString(index, product); });
  }
  int Facts(size_t index, spi::CableFacts& facts) override {
    return Timed([&] { return m_usb.Facts(index, facts); });
  }
  int Open(size_t index) override {
    return Timed([&] { return m_usb.Open(index); });
  }
  void Close() override {
    Timed([&] {
      m_usb.Close();
      return 0;
    });
  }
  spi::mpsse::ChipType Chip() const override { return m_usb.Chip(); }
  int Reset() override {
    return Timed([&] { return m_usb.Reset(); });
  }
  int Purge() override {
    return Timed([&] { return m_usb.Purge(); });
  }
  int ResetBitMode() override {
    return Timed([&] { return m_usb.ResetBitMode(); });
  }
  int SetMpsseMode() override {
    return Timed([&] { return m_usb.SetMpsseMode(); });
  }
  int SetLatencyTimer(uint8_t milliseconds) override {
    return Timed([&] { return m_usb.SetLatencyTimer(milliseconds); });
  }
  int Write(std::span<const uint8_t> bytes) override {
    return Timed([&] { return m_usb.Write(bytes); });
  }
  int Read(std::span<uint8_t> bytes) override {
    return Timed([&] { return m_usb.Read(bytes); });
  }
  int WriteWhileReading(std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                        const std::function<bool()>& late) override {
    return Timed([&] { return m_usb.WriteWhileReading(bytes, reply, late); });
  }

 private:
  template <typename Call>
  int Timed(Call&& call) {
    if (!m_timed) return call();
    const auto start = std::chrono::steady_clock::now();
    const int result = call();
    m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++m_calls;
    return result;
  }

  spi::MpsseEmulator& m_usb;
  bool m_timed;
  double m_clockOverhead;
  double m_seconds = 0.0;
  uint64_t m_calls = 0;
};

// The real time one timed call adds to an empty call: the clock's own cost between its reads.
double ClockOverhead() {
  constexpr int kSamples = 200000;
  double total = 0.0;
  for (int i = 0; i < kSamples; ++i) {
    const auto start = std::chrono::steady_clock::now();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return total / kSamples;
}

// Everything measured at one moment of a flow.
struct Sample {
  double cpu = 0.0;  // process CPU time, user + system
  double user = 0.0;
  double system = 0.0;
  double wall = 0.0;
  double modelled = 0.0;  // the virtual clock
  uint64_t roundTrips = 0;
  double emulator = 0.0;  // real time spent inside the emulated cable so far
};

// Takes samples at the moments the flow's progress window marks.
class Recorder {
 public:
  Recorder(const spi::MpsseEmulator& usb, const TimedTransport& transport)
      : m_usb(usb), m_transport(transport) {}

  struct Moment {
    std::string label;
    Sample at;
  };

  void Mark(std::string label) { m_moments.push_back({std::move(label), Now()}); }
  const std::vector<Moment>& moments() const { return m_moments; }

 private:
  Sample Now() const {
    Sample s;
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    s.cpu = double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    s.user = Seconds(usage.ru_utime);
    s.system = Seconds(usage.ru_stime);
    s.wall = WallSeconds();
    s.modelled = m_usb.seconds();
    s.roundTrips = m_usb.counters().roundTrips;
    s.emulator = m_transport.seconds();
    return s;
  }

  const spi::MpsseEmulator& m_usb;
  const TimedTransport& m_transport;
  std::vector<Moment> m_moments;
};

// A progress window that shows nothing and never cancels; each status text is a phase mark.
class QuietProgressWindow final : public ui::ProgressWindow {
 public:
  explicit QuietProgressWindow(Recorder& recorder) : m_recorder(recorder) {}
  void MakeModal(const std::string&, bool) override {}
  void SetRange(int lower, int, int) override { m_position = lower; }
  int SetPos(int position) override { return std::exchange(m_position, position); }
  int StepIt() override { return m_position++; }
  void SetStatusText(const std::string& text) override { m_recorder.Mark(text); }
  void PumpMessages(bool) override {}
  bool IsCancelled() const override { return false; }
  void Hide() override {}

 private:
  Recorder& m_recorder;
  int m_position = 0;
};

class QuietProgressFactory final : public ui::ProgressWindowFactory {
 public:
  explicit QuietProgressFactory(Recorder& recorder) : m_recorder(recorder) {}
  std::unique_ptr<ui::ProgressWindow> Create(const std::string&, bool) override {
    m_recorder.Mark("window");
    return std::make_unique<QuietProgressWindow>(m_recorder);
  }

 private:
  Recorder& m_recorder;
};

// Hands out the queued file choices and answers every box with OK, keeping its text: a box in
// these runs means something went wrong.
class BenchPrompter final : public ui::Prompter {
 public:
  void QueueFile(std::string path) { m_files.push_back(std::move(path)); }
  ui::Answer ShowMessage(const ui::MessageBox& box) override {
    m_texts.push_back(box.text);
    return ui::Answer::Ok;
  }
  std::optional<std::string> ChooseFile(const ui::FileDialog&) override {
    if (m_files.empty()) return std::nullopt;
    std::string path = m_files.front();
    m_files.erase(m_files.begin());
    return path;
  }
  const std::vector<std::string>& texts() const { return m_texts; }

 private:
  std::vector<std::string> m_files;
  std::vector<std::string> m_texts;
};

// --- One flow run ---------------------------------------------------------------------------
struct PhaseRun {
  std::string name;
  double modelled = 0.0;
  uint64_t roundTrips = 0;
  double cpu = 0.0;
  double user = 0.0;
  double system = 0.0;
  double emulator = 0.0;
};

struct FlowRun {
  PhaseRun setUp;  // link set-up (and, in Program, the audio preparation)
  std::vector<PhaseRun> phases;
  double preparationWall = 0.0;
  double preparationCpu = 0.0;
  double preparationUser = 0.0;
  double preparationSystem = 0.0;
  double wall = 0.0;  // the whole flow, real time
  double cpu = 0.0;   // the whole flow, CPU time
  spi::MpsseEmulator::Counters counters;
  uint32_t spiHertz = 0;
  std::vector<std::string> problems;
};

PhaseRun Between(std::string name, const Sample& from, const Sample& to) {
  return {std::move(name),
          to.modelled - from.modelled,
          to.roundTrips - from.roundTrips,
          to.cpu - from.cpu,
          to.user - from.user,
          to.system - from.system,
          to.emulator - from.emulator};
}

// The emulated M25P16 on the emulated cable, with the real backend and link on top.
struct Bench {
  Bench(const std::vector<uint8_t>* content, bool timed, double clockOverhead)
      : chip(kChipBytes), usb(&chip), transport(usb, timed, clockOverhead) {
    if (content != nullptr) chip.memory() = *content;
    usb.KeepWriteLog(false);
    usb.DriveChipTiming();
    link.SetClock([this] { return usb.seconds(); });
  }

  M25pFlash chip;
  spi::MpsseEmulator usb;
  TimedTransport transport;
  // Waits pass on the emulator's clock: the host sleeps while the chip works.
  spi::FtdiCable cable{transport, [this] { return usb.Now(); },
                       [this](std::chrono::nanoseconds time) { usb.Sleep(time); }};
  BenchPrompter prompter;
  ui::NullStatusView view;
  spi::FlashLink link{cable, prompter, view};
  Recorder recorder{usb, transport};
  QuietProgressFactory progress{recorder};
  flows::Context context{link, prompter, view, progress};
};

const char* OutcomeName(flows::Ending outcome) {
  switch (outcome) {
    case flows::Ending::Completed:
      return "Completed";
    case flows::Ending::Refused:
      return "Refused";
    case flows::Ending::Cancelled:
      return "Cancelled";
    case flows::Ending::Failed:
      return "Failed";
  }
  return "?";
}

// Runs one flow on the bench and splits its marks into phases; check compares the chip (and
// any file) with what the flow should have left.
FlowRun RunFlow(Bench& bench, const std::function<flows::Ending()>& flow,
                const std::function<void(FlowRun&)>& check) {
  FlowRun run;
  bench.recorder.Mark("start");
  const flows::Ending outcome = flow();
  bench.recorder.Mark("end");
  run.counters = bench.usb.counters();
  run.spiHertz = bench.usb.clockHertz();

  const auto& marks = bench.recorder.moments();
  const Sample& start = marks.front().at;
  const Sample& end = marks.back().at;
  run.wall = end.wall - start.wall;
  run.cpu = end.cpu - start.cpu;
  size_t first = marks.size() - 1;  // the first status text
  for (size_t i = 1; i + 1 < marks.size(); ++i) {
    if (marks[i].label == "window") {
      const Sample& window = marks[i].at;
      run.preparationWall = window.wall - start.wall;
      run.preparationCpu = window.cpu - start.cpu;
      run.preparationUser = window.user - start.user;
      run.preparationSystem = window.system - start.system;
    } else if (first == marks.size() - 1) {
      first = i;
    }
  }
  run.setUp = Between("set-up", start, marks[first].at);
  // A phase runs from its status text to the next one; the last one to the end of the flow.
  for (size_t i = first; i + 1 < marks.size(); ++i) {
    if (marks[i].label == "window") continue;
    run.phases.push_back(Between(marks[i].label, marks[i].at, marks[i + 1].at));
  }

  if (outcome != flows::Ending::Completed) {
    run.problems.push_back(std::string("outcome ") + OutcomeName(outcome));
  }
  check(run);
  for (const std::string& text : bench.prompter.texts()) run.problems.push_back("box: " + text);
  for (const std::string& what : bench.usb.violations()) run.problems.push_back("SPI: " + what);
  return run;
}

// --- Report ---------------------------------------------------------------------------------
// What one phase does, for its floor and its round trips per operation.
struct PhaseWork {
  const char* unit = "";
  uint32_t operations = 0;
  double floor = 0.0;
};

struct FlowSpec {
  std::string name;
  std::string description;
  // What the flow does between its start and the progress window, in real time only.
  std::string beforeWindow;
  // The work of each status text of the flow.
  std::function<PhaseWork(const std::string& status, const FlashFloor& floor)> work;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// For real time measured inside the emulator: being descheduled only ever adds to it.
double Least(std::vector<double> values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

using Statistic = double (*)(std::vector<double>);

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

struct FlowResult {
  std::string name;
  double modelled = 0.0;  // of the flash phases
  double cpu = 0.0;       // median CPU seconds of the flash phases
  double emulator = 0.0;  // least real seconds inside the emulated cable
  bool intact = true;
};

double Share(double cpu, double modelled) { return modelled <= 0.0 ? 0.0 : cpu / modelled; }

// A statistic over runs of one figure of a run.
template <typename Figure>
double Over(const std::vector<FlowRun>& runs, Figure figure, Statistic statistic = Median) {
  std::vector<double> values;
  for (const FlowRun& run : runs) values.push_back(figure(run));
  return statistic(values);
}

// A statistic of one figure of phase i over the runs that reached it.
double OverPhase(const std::vector<FlowRun>& runs, size_t i, double PhaseRun::*field,
                 Statistic statistic) {
  std::vector<double> values;
  for (const FlowRun& run : runs) {
    if (i < run.phases.size()) values.push_back(run.phases[i].*field);
  }
  return statistic(values);
}

double FlashPhasesSum(const FlowRun& run, double PhaseRun::*field) {
  double sum = 0.0;
  for (const PhaseRun& phase : run.phases) sum += phase.*field;
  return sum;
}

// Prints one flow: the modelled figures of its first run, the CPU time of the untimed runs and
// the emulator's share from the timed runs.
FlowResult Report(const FlowSpec& spec, const std::vector<FlowRun>& runs,
                  const std::vector<FlowRun>& timedRuns) {
  const FlowRun& run = runs.front();
  const FlashFloor floor(run.spiHertz);
  FlowResult result{spec.name};
  std::printf("\n%s: %s\n", spec.name.c_str(), spec.description.c_str());
  std::printf("  %-15s %9s %8s %11s %-14s %8s %7s %8s %7s %9s %8s\n", "phase", "modelled s",
              "round", "trips per", "", "floor s", "x floor", "CPU ms", "CPU %", "emulator",
              "program");
  std::printf("  %-15s %9s %8s %11s %-14s %8s %7s %8s %7s %9s %8s\n", "", "", "trips", "", "", "",
              "", "", "", "ms", "only %");
  std::printf("  %-15s %9.3f %8llu   (link set-up and identify; no floor)\n", "set-up",
              run.setUp.modelled, (unsigned long long)run.setUp.roundTrips);

  double floorTotal = 0.0;
  uint64_t tripsTotal = 0;
  for (size_t i = 0; i < run.phases.size(); ++i) {
    const PhaseRun& phase = run.phases[i];
    const PhaseWork work = spec.work(phase.name, floor);
    const double cpu = OverPhase(runs, i, &PhaseRun::cpu, Median);
    const double emulator = OverPhase(timedRuns, i, &PhaseRun::emulator, Least);
    const double perOperation =
        work.operations == 0 ? 0.0 : double(phase.roundTrips) / work.operations;
    std::printf("  %-15s %9.3f %8llu %6.2f per %-14s %8.3f %7.2f %8.1f %6.3f%% %9.1f %7.3f%%\n",
                phase.name.c_str(), phase.modelled, (unsigned long long)phase.roundTrips,
                perOperation, work.unit, work.floor, phase.modelled / work.floor, cpu * 1e3,
                100.0 * Share(cpu, phase.modelled), emulator * 1e3,
                100.0 * Share(cpu - emulator, phase.modelled));
    result.modelled += phase.modelled;
    floorTotal += work.floor;
    tripsTotal += phase.roundTrips;
  }
  result.cpu = Over(runs, [](const FlowRun& r) { return FlashPhasesSum(r, &PhaseRun::cpu); });
  result.emulator = Over(
      timedRuns, [](const FlowRun& r) { return FlashPhasesSum(r, &PhaseRun::emulator); }, Least);
  std::printf("  %-15s %9.3f %8llu %25s %8.3f %7.2f %8.1f %6.3f%% %9.1f %7.3f%%\n", "flash phases",
              result.modelled, (unsigned long long)tripsTotal, "", floorTotal,
              result.modelled / floorTotal, result.cpu * 1e3,
              100.0 * Share(result.cpu, result.modelled), result.emulator * 1e3,
              100.0 * Share(result.cpu - result.emulator, result.modelled));
  std::printf(
      "  flash phases' CPU: %.1f ms user + %.1f ms system; whole flow: %.3f s modelled, %.1f ms "
      "CPU, %.1f ms real\n",
      Over(runs, [](const FlowRun& r) { return FlashPhasesSum(r, &PhaseRun::user); }) * 1e3,
      Over(runs, [](const FlowRun& r) { return FlashPhasesSum(r, &PhaseRun::system); }) * 1e3,
      run.setUp.modelled + result.modelled,
      Over(runs, [](const FlowRun& r) { return r.cpu; }) * 1e3,
      Over(runs, [](const FlowRun& r) { return r.wall; }) * 1e3);
  std::printf("  %s (no modelled time): %.1f ms real, %.1f ms CPU (%.1f user + %.1f system)\n",
              spec.beforeWindow.c_str(),
              Over(runs, [](const FlowRun& r) { return r.preparationWall; }) * 1e3,
              Over(runs, [](const FlowRun& r) { return r.preparationCpu; }) * 1e3,
              Over(runs, [](const FlowRun& r) { return r.preparationUser; }) * 1e3,
              Over(runs, [](const FlowRun& r) { return r.preparationSystem; }) * 1e3);
  PrintUsbCounters(run.counters);

  // Every run must have completed with the same phases and the same modelled time: the virtual
  // clock does not depend on the real one.
  for (const auto* set : {&runs, &timedRuns}) {
    for (size_t r = 0; r < set->size(); ++r) {
      const FlowRun& other = (*set)[r];
      bool same = other.phases.size() == run.phases.size();
      for (size_t i = 0; same && i < run.phases.size(); ++i) {
        same = other.phases[i].name == run.phases[i].name &&
               other.phases[i].modelled == run.phases[i].modelled &&
               other.phases[i].roundTrips == run.phases[i].roundTrips;
      }
      if (!same) std::printf("    problem in run %zu: other phases or times\n", r + 1);
      for (const std::string& problem : other.problems) {
        std::printf("    problem in run %zu%s: %s\n", r + 1, set == &runs ? "" : " (timed)",
                    problem.c_str());
      }
      result.intact = result.intact && same && other.problems.empty();
    }
  }
  return result;
}

uint32_t Pages(uint64_t bytes) { return uint32_t((bytes + kPageBytes - 1) / kPageBytes); }

// The first difference between what a flow left and what it should have left, if any.
void Compare(FlowRun& run, const char* what, const std::vector<uint8_t>& actual,
             const std::vector<uint8_t>& expected) {
  if (actual.size() != expected.size()) {
    run.problems.push_back(std::string(what) + ": " + std::to_string(actual.size()) +
                           " bytes, expected " + std::to_string(expected.size()));
    return;
  }
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (a != actual.end()) {
    run.problems.push_back(std::string(what) + " differs at byte " +
                           std::to_string(a - actual.begin()));
  }
}

int Main(int runs) {
  const auto started = std::chrono::steady_clock::now();
  std::error_code error;
  const fs::path work =
      fs::temp_directory_path() / ("halvon-flow-model-" + std::to_string(::getpid()));
  fs::remove_all(work, error);
  if (!fs::create_directories(work / "inputs", error)) {
    std::fprintf(stderr, "bench-flow-model: cannot create %s\n", work.string().c_str());
    return 1;
  }
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{work};

  const auto setup = WriteInputs(work / "inputs");
  if (!setup) {
    std::fprintf(stderr, "bench-flow-model: cannot write the input files\n");
    return 1;
  }
  image::PreparationInputs inputs;
  inputs.setup = *setup;
  inputs.m_strAppDir = (work / "").string();
  inputs.workFolder = (work / "temporary").string();

  // The image Program must leave on the chip, prepared once beforehand with the same steps.
  BenchPrompter reference;
  ui::NullStatusView quiet;
  image::SlotLabels referenceLabels;
  std::string flashId;
  image::PreparationInputs referenceInputs = inputs;
  referenceInputs.workFolder = (work / "reference").string();
  referenceInputs.m_nFlashLastAddress = kChipBytes - 1;
  const auto expectedImage =
      image::PrepareSirenImage(referenceInputs, reference, quiet, referenceLabels, flashId);
  if (!expectedImage) {
    std::fprintf(stderr, "bench-flow-model: the image could not be prepared\n");
    for (const std::string& text : reference.texts()) std::fprintf(stderr, "  %s\n", text.c_str());
    return 1;
  }
  const uint32_t imageBytes = uint32_t(expectedImage->size());
  std::vector<uint8_t> expectedChip(kChipBytes, image::kErasedByte);
  std::copy(expectedImage->begin(), expectedImage->end(), expectedChip.begin());
  // The Writer's chip starts fully programmed, so a page it failed to erase would show.
  const std::vector<uint8_t> programmedChip(kChipBytes, 0x00);
  const fs::path readFile = work / "siren.hmg";

  // [0]: untimed runs, for the CPU time; [1]: runs with the emulator timed.
  std::array<std::vector<FlowRun>, 2> program, reader, writer;
  const double clockOverhead = ClockOverhead();
  for (int r = 0; r < runs; ++r) {
    for (const bool timed : {false, true}) {
      {
        Bench bench(nullptr, timed, clockOverhead);
        image::SlotLabels labels;
        program[timed].push_back(RunFlow(
            bench,
            [&] {
              flows::ProgramRequest request;
              request.inputs = inputs;
              request.labels = &labels;
              return flows::Program(bench.context, request).ending;
            },
            [&](FlowRun& run) { Compare(run, "the chip", bench.chip.memory(), expectedChip); }));
      }
      {
        Bench bench(&expectedChip, timed, clockOverhead);
        bench.prompter.QueueFile(readFile.string());
        std::string folder;
        reader[timed].push_back(RunFlow(
            bench, [&] { return flows::SirenReader(bench.context, {folder}).ending; },
            [&](FlowRun& run) {
              const auto file = ReadFile(readFile);
              Compare(run, "the file read", file.value_or(std::vector<uint8_t>{}),
                      bench.chip.memory());
            }));
      }
      {
        Bench bench(&programmedChip, timed, clockOverhead);
        bench.prompter.QueueFile(readFile.string());
        std::string folder;
        writer[timed].push_back(RunFlow(
            bench,
            [&] {
              return flows::SirenWriter(bench.context, {folder, true}).ending;
            },
            [&](FlowRun& run) {
              const auto file = ReadFile(readFile);
              Compare(run, "the chip", bench.chip.memory(), file.value_or(std::vector<uint8_t>{}));
            }));
      }
    }
  }

  const uint32_t programSectors = (imageBytes >> 16) + 1;
  const uint32_t chipPages = Pages(kChipBytes);
  const uint32_t writerSectors = kChipBytes / M25pFlash::kSectorSize + 1;
  const auto flashWork = [](uint32_t sectors, uint32_t pages, uint64_t bytes) {
    return [=](const std::string& status, const FlashFloor& floor) -> PhaseWork {
      if (status == "Erasing...") return {"sector erase", sectors, floor.Erase(sectors)};
      if (status == "Programming...") {
        return {"page program", pages, floor.Program(pages, bytes)};
      }
      if (status == "Verifying...") return {"256-byte read", pages, floor.Read(pages, kPageBytes)};
      if (status == "Reading...") return {"256-byte read", pages, floor.Read(pages, kPageBytes)};
      return {};
    };
  };
  char description[200];
  std::snprintf(description, sizeof description,
                "%d messages, %.0f s of %u Hz mono 16-bit speech-like WAV; image %u bytes "
                "(highest address 0x%X), Verify on",
                kMessages, kMessages * kInputSeconds, kInputRate, imageBytes, kChipBytes - 1);
  const FlowSpec specs[] = {
      {"Program", description,
       "audio preparation: copies, resampling, 12-bit previews, image; link set-up",
       flashWork(programSectors, Pages(imageBytes), imageBytes)},
      {"Siren Reader", "the whole 2 MiB chip into a file",
       "link set-up, file dialog, creating the file", flashWork(0, chipPages, 0)},
      {"Siren Writer", "the 2 MiB file just read, Verify on (33 sectors: the last wraps to 0)",
       "file dialog, loading the file, link set-up",
       flashWork(writerSectors, chipPages, kChipBytes)},
  };

  std::printf("Halvon siren flash flows on the modelled FT2232C cable (M25P16, 2 MiB)\n");
  std::printf(
      "  virtual clock: %.1f ms per USB round trip, SPI at %.1f MHz, typical chip times (page "
      "program %.2f ms, sector erase %.1f s)\n",
      std::chrono::duration<double, std::milli>(spi::MpsseEmulator::kRoundTripCost).count(),
      program[0].front().spiHertz / 1e6, M25pFlash::kPageProgramSeconds * 1e3,
      M25pFlash::kSectorEraseSeconds);
  std::printf(
      "  phases split at the progress window's status texts; floor: chip busy time + SPI wire "
      "time, no USB latency\n");
  std::printf(
      "  CPU: process user + system time, median of %d run(s); it includes the work of the "
      "emulated cable and chip,\n  which \"emulator ms\" gives (the least real time inside "
      "them over as many runs timed apart); \"program only\" leaves it out\n",
      runs);
  const FlowResult results[] = {Report(specs[0], program[0], program[1]),
                                Report(specs[1], reader[0], reader[1]),
                                Report(specs[2], writer[0], writer[1])};

  std::printf("\nGoal: CPU time of the flash phases under %.0f %% of their modelled time\n",
              100.0 * kMaxCpuShare);
  std::printf("  %-14s %10s %20s %22s\n", "flow", "modelled s", "CPU with emulator",
              "CPU program only");
  bool intact = true;
  for (const FlowResult& result : results) {
    const double total = Share(result.cpu, result.modelled);
    const double own = Share(result.cpu - result.emulator, result.modelled);
    std::printf("  %-14s %10.3f %11.3f%% %-7s %13.3f%% %s\n", result.name.c_str(), result.modelled,
                100.0 * total, Verdict(total < kMaxCpuShare), 100.0 * own,
                Verdict(own < kMaxCpuShare));
    intact = intact && result.intact;
  }
  for (size_t i = 0; i < std::size(results); ++i) {
    std::printf("  data check (%s): %s\n", results[i].name.c_str(),
                results[i].intact ? "Completed, flash as expected" : "FAILED");
  }
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("  model ran in %.2f s of real time (%d runs of each flow, inputs included)\n", real,
              runs);
  return intact ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  // An optional count of runs, e.g. more for a profile.
  int runs = bench::kDefaultRuns;
  if (argc > 2 || (argc == 2 && (std::sscanf(argv[1], "%d", &runs) != 1 || runs < 1 ||
                                 runs > bench::kMaxRuns))) {
    std::fprintf(stderr, "usage: %s [RUNS]   (1 to %d, default %d)\n", argv[0], bench::kMaxRuns,
                 bench::kDefaultRuns);
    return 2;
  }
  return bench::Main(runs);
}
