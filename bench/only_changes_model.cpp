// Writing only what must change of a siren image, on the emulated FT2232C and M25P16 of the
// flash model. The chip starts as the scenario says, and the new image is written twice, each
// time on a fresh cable and chip holding that: once whole (the full sequence, FlashJob with
// onlyChanges off), whose floor from the chip's own log is the full-write floor, and once with
// onlyChanges on, timed against that floor. Both are the real flows::WriteFlash with the job
// Program makes of an image; both must leave the chip holding the new image, byte for byte the
// same, with no box shown.

#include "only_changes_model.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "flash_floor.h"
#include "flows/flash_job.h"
#include "model_goals.h"
#include "seven_message_image.h"
#include "ui/progress_window.h"
#include "usb_report.h"

namespace bench {

// The messages of the chip's image before the write and of the image written, made from the
// seven equal messages of the scenario's image.
struct ChangeMessages {
  std::optional<SevenMessages> before;  // none: the chip is erased
  SevenMessages after;
};

struct ChangeScenario {
  const char* name;
  const char* chipHolds;  // before the write
  ChangeMessages (*make)(const SevenMessages& base);
  RatioGoal goal;
  // Run a second time on an image whose range ends below the chip's last sector, where the
  // range is not the whole chip and so no bulk erase can stand in for the sector erases.
  bool belowChipToo;
};

namespace {

constexpr int kFirstSlot = 0;
constexpr int kChangedSlot = 3;  // the fourth message
constexpr int kLastSlot = image::kSlotCount - 1;
// Seeds of the made-up samples beside the image's own (slot + 1): another take of the changed
// message, and the lead-in that makes the first message longer.
constexpr uint64_t kOtherTakeSeed = 101;
constexpr uint64_t kLeadInSeed = 201;

// An image as long as the builder lets one be on the M25P16 (up to its highest address): its
// range, Program's sectors plus one, is the whole chip.
constexpr uint32_t kFullImageBytes = kChipBytes - 1;
// Seven equal messages in about 1.9 MiB: the range is 31 sectors, the chip's last one outside.
constexpr uint32_t kBelowChipImageBytes = kChipBytes / 20 * 19;

ChangeMessages Blank(const SevenMessages& base) { return {std::nullopt, base}; }

ChangeMessages Same(const SevenMessages& base) { return {base, base}; }

ChangeMessages OneMessage(const SevenMessages& base) {
  SevenMessages before = base;
  before[kChangedSlot] = RandomSamples(kOtherTakeSeed, uint32_t(base[kChangedSlot].size()));
  return {before, base};
}

// The first message gets a second of lead-in before its samples, so it, the message table and
// every message after it move; the last loses its final second, so the image keeps its length.
ChangeMessages NewLength(const SevenMessages& base) {
  SevenMessages after = base;
  PackedSamples first = RandomSamples(kLeadInSeed, kPackedBytesPerSecond);
  first.insert(first.end(), base[kFirstSlot].begin(), base[kFirstSlot].end());
  after[kFirstSlot] = std::move(first);
  after[kLastSlot].resize(after[kLastSlot].size() - kPackedBytesPerSecond);
  return {base, after};
}

// The sectors Program erases for an image: those it touches, plus one.
uint32_t ProgramSectors(uint32_t length) { return (length >> 16) + 1; }

// The goals hold at 1 ms per round trip (and below); at a dearer one the ratio has no verdict.
constexpr double kGoalRoundTripMs = 1.0;

const ChangeScenario kScenarios[] = {
    {"blank", "nothing: every byte is erased (0xFF)", Blank, {kGoalRoundTripMs, 0.50}, false},
    {"same", "exactly the image", Same, {kGoalRoundTripMs, 0.12}, false},
    {"one-message",
     "the image with its fourth message (slot 3) of other samples of the same length",
     OneMessage,
     {kGoalRoundTripMs, 0.35},
     false},
    {"new-length",
     "the image; the new one's first message (slot 0) has a second of lead-in more, its last "
     "(slot 6) a second less, so the message table and every message move",
     NewLength,
     {kGoalRoundTripMs, 1.03},
     true},
};

// A progress window that shows nothing and never cancels; it notes the virtual clock at each
// status text, so that a job splits into the stages it showed.
class StageMarks final : public ui::ProgressWindow {
 public:
  struct Mark {
    std::string text;
    double seconds;
    uint64_t roundTrips;
  };

  explicit StageMarks(const spi::MpsseEmulator& usb) : m_usb(usb) {}
  void MakeModal(const std::string&, bool) override {}
  void SetRange(int, int, int) override {}
  int SetPos(int) override { return 0; }
  int StepIt() override { return 0; }
  void SetStatusText(const std::string& text) override {
    m_marks.push_back({text, m_usb.seconds(), m_usb.counters().roundTrips});
  }
  void PumpMessages(bool) override {}
  bool IsCancelled() const override { return false; }
  void Hide() override {}
  const std::vector<Mark>& marks() const { return m_marks; }

 private:
  const spi::MpsseEmulator& m_usb;
  std::vector<Mark> m_marks;
};

// One stage of a job, from its status text to the next one (the last to the job's end), and
// the floor of what the chip did in it.
struct Stage {
  std::string text;
  double seconds = 0;
  uint64_t roundTrips = 0;
  uint32_t operations = 0;  // erases, page programs or page reads the chip executed
  bool bulkErase = false;
  double floorSeconds = 0;
};

// The stages a job may show, in their order, with what each one's operations are.
struct StageKind {
  const char* text;
  const char* name;
  const char* operations;
};
constexpr StageKind kStageKinds[] = {
    {"Reading...", "read", "page reads"},
    {"Erasing...", "erase", "sector erases"},
    {"Programming...", "program", "page programs"},
    {"Verifying...", "verify", "page reads"},
};

// One write of the image on a fresh cable and chip.
struct JobRun {
  Phase link;  // opening the link for writing (set-up, identify) and closing it
  std::vector<Stage> stages;
  double seconds = 0;  // the whole run, the link's time included
  uint64_t roundTrips = 0;
  flows::FlashJobResult result;
  std::vector<uint8_t> chip;  // what the chip held at the end
  uint32_t pagesProgrammedTwice = 0;
  spi::MpsseEmulator::Counters counters;
  uint32_t spiHertz = 0;
  std::vector<std::string> problems;

  double floorSeconds() const {
    double sum = 0;
    for (const Stage& stage : stages) sum += stage.floorSeconds;
    return sum;
  }
  const Stage* StageOf(const char* text) const {
    const auto found = std::find_if(stages.begin(), stages.end(),
                                    [&](const Stage& stage) { return stage.text == text; });
    return found == stages.end() ? nullptr : &*found;
  }
};

// What no cable could beat for a command the chip executed: its cycle, and its bytes on the
// wire (an erase or a program with its write enable and the status read that finds it done).
void Account(const FlashFloor& floor, const M25pFlash::Command& command, Stage& stage) {
  if (!command.executed) return;
  switch (command.opcode) {
    case M25pFlash::kSectorErase:
      stage.floorSeconds += floor.Erase(1, command.cycleSeconds);
      break;
    case M25pFlash::kBulkErase:
      stage.floorSeconds += floor.BulkErase(command.cycleSeconds);
      stage.bulkErase = true;
      break;
    case M25pFlash::kPageProgram:
      stage.floorSeconds += floor.Program(1, command.dataBytes, command.cycleSeconds);
      break;
    case M25pFlash::kRead:
      stage.floorSeconds += floor.Read(1, command.dataBytes);
      break;
    default:
      return;
  }
  ++stage.operations;
}

// The job's stages from the window's marks; the chip's commands fall into the stage during
// which chip select rose on them.
std::vector<Stage> SplitStages(const std::vector<StageMarks::Mark>& marks, double start,
                               uint64_t startTrips, const spi::MpsseEmulator& usb,
                               const std::vector<M25pFlash::Command>& log) {
  const FlashFloor floor(usb.clockHertz());
  std::vector<Stage> stages;
  for (size_t i = 0; i < marks.size(); ++i) {
    const double from = i == 0 ? start : marks[i].seconds;
    const bool last = i + 1 == marks.size();
    const double to = last ? usb.seconds() : marks[i + 1].seconds;
    Stage stage;
    stage.text = marks[i].text;
    stage.seconds = to - from;
    stage.roundTrips = (last ? usb.counters().roundTrips : marks[i + 1].roundTrips) -
                       (i == 0 ? startTrips : marks[i].roundTrips);
    for (const M25pFlash::Command& command : log) {
      if (command.seconds > from && command.seconds <= to) Account(floor, command, stage);
    }
    stages.push_back(stage);
  }
  return stages;
}

// Writes the image the way Program does onto a chip holding chipBefore: the link opened for
// writing, then WriteFlash with the job Program makes of an image, then the link closed.
JobRun RunJob(const Settings& settings, const std::vector<uint8_t>& chipBefore,
              const std::vector<uint8_t>& image, bool onlyChanges) {
  JobRun run;
  Bench bench(ToNanoseconds(settings.roundTripMs), false, settings.chip);
  bench.chip.memory() = chipBefore;
  StageMarks progress(bench.usb);
  std::optional<spi::FlashLink::Session> session;
  bench.Measure(run.link, [&] { session.emplace(bench.link, spi::FlashLink::Purpose::Write); });
  if (session->open()) {
    // Program's sectors, every byte of the image, read back.
    const uint32_t length = uint32_t(image.size());
    flows::FlashJob job{image.data(), length, ProgramSectors(length), true};
    job.onlyChanges = onlyChanges;
    bench.link.ClearAbort();
    bench.chip.ClearLog();
    bench.chip.ClearUnerasedPrograms();
    const double start = bench.usb.seconds();
    const uint64_t trips = bench.usb.counters().roundTrips;
    run.result = flows::WriteFlash(bench.link, progress, job);
    run.stages = SplitStages(progress.marks(), start, trips, bench.usb, bench.chip.log());
    run.pagesProgrammedTwice = bench.chip.unerasedPrograms();
    if (bench.chip.log().size() >= M25pFlash::kLogLimit) {
      run.problems.push_back("the chip's command log overflowed: the floor is not all counted");
    }
    if (run.result.failure.error != spi::LinkError::None) {
      run.problems.push_back("a step failed: " + run.result.failure.message);
    }
    if (!run.result.readBack) run.problems.push_back("nothing was read back");
    if (!run.result.verified) run.problems.push_back("the read-back found the chip different");
    if (onlyChanges && !run.result.changes) run.problems.push_back("no change summary");
  } else {
    run.problems.push_back("the link could not be opened for writing");
  }
  spi::LinkResult closed;
  bench.Measure(run.link, [&] { closed = session->Close(); });
  if (!closed) run.problems.push_back("the link did not close: " + closed.message);

  run.seconds = bench.usb.seconds();
  run.counters = bench.usb.counters();
  run.spiHertz = bench.usb.clockHertz();
  run.roundTrips = run.counters.roundTrips;
  run.chip = bench.chip.memory();
  bench.CollectProblems(run.problems);
  return run;
}

// Where two byte ranges of the same length differ: how many bytes, and the first.
std::optional<std::string> Difference(const uint8_t* a, const uint8_t* b, size_t bytes) {
  size_t count = 0;
  size_t first = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (a[i] != b[i] && count++ == 0) first = i;
  }
  if (count == 0) return std::nullopt;
  char text[96];
  std::snprintf(text, sizeof text, "bytes differing: %zu, the first at 0x%06zx", count, first);
  return text;
}

// The scenario on one size of image: both writes and the checks of what they left.
struct Case {
  std::string label;  // as the report's lines name it
  std::vector<uint32_t> messageBytes;
  uint32_t imageBytes = 0;
  uint32_t sectors = 0;
  JobRun whole;
  JobRun changes;
  std::vector<std::string> problems;  // of the data check

  double ratio() const { return changes.seconds / whole.floorSeconds(); }
};

Case RunCase(const Settings& settings, const ChangeScenario& scenario, std::string label,
             uint32_t imageBytes) {
  Case run;
  run.label = std::move(label);
  SevenMessages base;
  const uint32_t each = EqualMessageBytes(imageBytes);
  for (int slot = 0; slot < image::kSlotCount; ++slot) {
    base[size_t(slot)] = RandomSamples(uint64_t(slot) + 1, each);
  }
  const ChangeMessages messages = scenario.make(base);
  for (const PackedSamples& samples : messages.after) {
    run.messageBytes.push_back(uint32_t(samples.size()));
  }

  SilentPrompter builder;
  const auto after = BuildSevenMessageImage(messages.after, kChipBytes - 1, builder);
  std::vector<uint8_t> chip(kChipBytes, image::kErasedByte);
  if (messages.before) {
    const auto before = BuildSevenMessageImage(*messages.before, kChipBytes - 1, builder);
    if (before) std::copy(before->begin(), before->end(), chip.begin());
  }
  for (const std::string& text : builder.texts()) {
    run.problems.push_back("the image builder said: " + text);
  }
  if (!after || !run.problems.empty()) return run;
  run.imageBytes = uint32_t(after->size());
  run.sectors = ProgramSectors(run.imageBytes);

  run.whole = RunJob(settings, chip, *after, false);
  run.changes = RunJob(settings, chip, *after, true);
  for (const auto& [name, job] :
       {std::pair{"full sequence", &run.whole}, std::pair{"only the changes", &run.changes}}) {
    for (const std::string& problem : job->problems) {
      run.problems.push_back(std::string(name) + ": " + problem);
    }
  }
  if (const auto differs = Difference(run.changes.chip.data(), after->data(), after->size())) {
    run.problems.push_back("the chip does not hold the new image: " + *differs);
  }
  if (const auto differs =
          Difference(run.changes.chip.data(), run.whole.chip.data(), run.whole.chip.size())) {
    run.problems.push_back("the chip is not as the full sequence leaves it: " + *differs);
  }
  return run;
}

std::string Join(const std::vector<uint32_t>& numbers) {
  std::string text;
  for (const uint32_t number : numbers) {
    text += (text.empty() ? "" : ", ") + std::to_string(number);
  }
  return text;
}

double PerOperation(const Stage& stage) {
  return stage.operations == 0 ? 0.0 : double(stage.roundTrips) / stage.operations;
}

// The stages of a run, every kind that job may show, and the run's total against a floor.
void PrintStages(const JobRun& run, bool onlyChanges, double fullFloor) {
  std::printf("  %-8s %10s %12s   %-24s %9s %8s\n", "stage", "modelled s", "round trips",
              "chip work", "floor s", "x floor");
  for (const StageKind& kind : kStageKinds) {
    const Stage* stage = run.StageOf(kind.text);
    // The full sequence shows every stage but the read; only the changes, those with work.
    if (stage == nullptr) {
      if (onlyChanges)
        std::printf("  %-8s %10s %12s   (no work: not shown)\n", kind.name, "-", "-");
      continue;
    }
    const std::string work =
        std::to_string(stage->operations) + " " +
        (stage->bulkErase ? std::string("bulk erase") : std::string(kind.operations));
    std::printf("  %-8s %10.3f %12llu   %-24s %9.3f %8.2f   (%.2f round trips each)\n", kind.name,
                stage->seconds, (unsigned long long)stage->roundTrips, work.c_str(),
                stage->floorSeconds, stage->seconds / stage->floorSeconds, PerOperation(*stage));
  }
  std::printf("  %-8s %10.3f %12llu   %s\n", "link", run.link.seconds,
              (unsigned long long)run.link.roundTrips, "(set-up, identify, close; no floor)");
  std::printf("  %-8s %10.3f %12llu   %-24s %9.3f %8.2f\n", "total", run.seconds,
              (unsigned long long)run.roundTrips, "", run.floorSeconds(),
              run.seconds / run.floorSeconds());
  std::printf("  against the full-write floor (%.3f s): %.2f\n", fullFloor,
              run.seconds / fullFloor);
}

void PrintSummary(const flows::ChangeSummary& found) {
  std::printf(
      "  found: %u of %u sectors rewritten (%u erased first, %u programmed without an erase), "
      "%u already held the image; %u pages programmed; %s\n",
      found.rewritten, found.sectors, found.erased, found.withoutErase(), found.unchanged(),
      found.pages, found.bulkErase ? "one bulk erase of the chip" : "no bulk erase");
}

void PrintCase(const Case& run) {
  std::printf("\n%s\n", run.label.c_str());
  std::printf("  image: messages of %s bytes (slots 0 to 6), %u bytes in all\n",
              Join(run.messageBytes).c_str(), run.imageBytes);
  std::printf("  job as Program makes it: %u sectors from address 0, %u bytes, verify on\n",
              run.sectors, run.imageBytes);
  if (run.imageBytes == 0) return;
  const double fullFloor = run.whole.floorSeconds();
  std::printf("Full sequence (onlyChanges off): its floor is the full-write floor\n");
  PrintStages(run.whole, false, fullFloor);
  PrintUsbCounters(run.whole.counters);
  std::printf("Only the changes (onlyChanges on)\n");
  PrintStages(run.changes, true, fullFloor);
  if (run.changes.result.changes) PrintSummary(*run.changes.result.changes);
  std::printf("  pages programmed more than once: %u\n", run.changes.pagesProgrammedTwice);
  PrintUsbCounters(run.changes.counters);
}

}  // namespace

const ChangeScenario* FindChangeScenario(std::string_view name) {
  for (const ChangeScenario& scenario : kScenarios) {
    if (name == scenario.name) return &scenario;
  }
  return nullptr;
}

int RunOnlyChanges(const Settings& settings, const ChangeScenario& scenario) {
  std::vector<Case> cases;
  cases.push_back(RunCase(settings, scenario, scenario.name, kFullImageBytes));
  if (scenario.belowChipToo) {
    cases.push_back(RunCase(settings, scenario,
                            std::string(scenario.name) + " (range below the chip, no bulk erase)",
                            kBelowChipImageBytes));
  }
  const std::string times = "page program " + RangeText(settings.chip.page, 1e3, "ms") +
                            ", sector erase " + RangeText(settings.chip.sector, 1, "s");
  std::printf(
      "Halvon siren flash programming model: only what must change of a siren image, written "
      "to an M25P16 (FT2232C)\n");
  std::printf("  virtual clock: %g ms per USB round trip, SPI at %.1f MHz, chip times: %s\n",
              settings.roundTripMs, cases.front().whole.spiHertz / 1e6, times.c_str());
  std::printf("  scenario %s: before the write the chip holds %s\n", scenario.name,
              scenario.chipHolds);
  std::printf(
      "  each write: flows::WriteFlash on a fresh cable and chip, the link opened for writing "
      "and closed as Program does, a progress window that shows nothing; its stages split at "
      "the window's status texts\n");
  std::printf(
      "  floor: the chip's busy time + SPI wire time of the bytes each stage clocked (from the "
      "chip's log), no USB latency; the full-write floor is the full sequence's, and the ratio "
      "is the whole only-changes run (link included) over it\n");
  for (const Case& run : cases) PrintCase(run);

  std::vector<Goal> goals;
  for (const Case& run : cases) {
    if (run.imageBytes == 0) continue;
    goals.push_back(RatioGoalLine("only-changes " + run.label, "the full-write floor",
                                  {&scenario.goal, 1}, run.ratio(), settings.roundTripMs));
  }
  PrintGoals(goals, settings.roundTripMs);
  bool intact = true;
  for (const Case& run : cases) {
    std::printf("  data check (%s): %s\n", run.label.c_str(),
                run.problems.empty()
                    ? "the chip holds the new image, as the full sequence leaves it; no box"
                    : "FAILED");
    for (const std::string& problem : run.problems) std::printf("    %s\n", problem.c_str());
    intact = intact && run.problems.empty();
  }
  for (const Case& run : cases) {
    if (run.imageBytes == 0) continue;
    std::printf("only-changes %s: %.2f\u00d7 the full-write floor\n", run.label.c_str(),
                run.ratio());
  }
  return intact ? 0 : 1;
}

}  // namespace bench
