#include "spi/page_batch.h"

#include <algorithm>

#include "spi/m25p_protocol.h"

namespace spi {
namespace {

using m25p::kPageSize;
using m25p::kStatusBusy;
using m25p::kStatusWriteEnabled;

constexpr uint32_t kHeaderBytes = 4;
constexpr uint8_t kWriteEnable = m25p::kWriteEnable;
constexpr uint8_t kReadStatus = m25p::kReadStatus;
// Status reads per page: its proof, the looks during its idle.
constexpr size_t kReadsPerPage = 1 + ProgramIdle::kLooks.size();
// The SPI clock when the cable does not say: divisor 0 of the FT2232C.
constexpr double kDefaultHertz = 6'000'000;

}  // namespace

PageBatch::PageBatch(uint32_t address, const uint8_t* data, uint32_t spiHertz, uint32_t maxPages)
    : m_address(address),
      m_data(data),
      m_byteSeconds(8.0 / (spiHertz == 0 ? kDefaultHertz : double(spiHertz))),
      m_commands(size_t(maxPages) * (kHeaderBytes + kPageSize)),
      m_statuses(size_t(maxPages) * kReadsPerPage + 1) {}

double PageBatch::SlotSeconds() const {
  // Write enable, the proof, the page program's header and data, the looks (two bytes each).
  const double bytes = 1 + 2 + kHeaderBytes + kPageSize + 2 * ProgramIdle::kLooks.size();
  return bytes * m_byteSeconds;
}

void PageBatch::Clear(double idleSeconds) {
  m_idle = idleSeconds;
  m_frames.clear();
  m_pages.clear();
  m_programEnds.clear();
  m_reads.clear();
  m_clock = 0;
}

void PageBatch::Push(const SpiFrame& frame, std::optional<StatusRead> read) {
  m_clock += frame.idleSeconds + (frame.outBytes + frame.inBytes) * m_byteSeconds;
  m_frames.push_back(frame);
  if (read) {
    read->second = m_clock;
    m_reads.push_back(*read);
  }
}

void PageBatch::Add(uint32_t offset, uint32_t bytes) {
  const size_t page = m_pages.size();
  uint8_t* command = m_commands.data() + page * (kHeaderBytes + kPageSize);
  const uint32_t address = m_address + offset;
  command[0] = m25p::kPageProgram;
  command[1] = uint8_t(address >> 16);
  command[2] = uint8_t(address >> 8);
  command[3] = uint8_t(address);
  std::copy_n(m_data + offset, bytes, command + kHeaderBytes);

  // The idle's last stretch, after the previous page's looks, comes before this write enable.
  const double lastStretch = page == 0 ? 0 : m_idle * (1 - ProgramIdle::kLooks.back());
  Push({&kWriteEnable, 1, nullptr, 0, lastStretch}, std::nullopt);
  Push({&kReadStatus, 1, &m_statuses[m_reads.size()], 1}, StatusRead{Look::Proof, page, 0});
  Push({command, kHeaderBytes + bytes}, std::nullopt);
  m_programEnds.push_back(m_clock);
  double share = 0;
  for (const double look : ProgramIdle::kLooks) {
    Push({&kReadStatus, 1, &m_statuses[m_reads.size()], 1, m_idle * (look - share)},
         StatusRead{Look::During, page, 0});
    share = look;
  }
  m_pages.push_back(offset);
}

void PageBatch::Finish() {
  if (m_pages.empty()) return;
  Push({&kReadStatus, 1, &m_statuses[m_reads.size()], 1, m_idle * (1 - ProgramIdle::kLooks.back())},
       StatusRead{Look::During, m_pages.size() - 1, 0});
}

PageBatch::Verdict PageBatch::Read(bool idleBefore, uint8_t steadyBits, ProgramIdle& idle) const {
  Verdict verdict;
  constexpr uint8_t kCycleBits = kStatusBusy | kStatusWriteEnabled;
  // When the running cycle (of the last page taken) began, while it has not been seen to end.
  bool cycleRunning = false;
  double cycleStart = 0;
  bool idleNow = idleBefore;
  for (size_t i = 0; i < m_reads.size(); ++i) {
    const StatusRead& read = m_reads[i];
    const uint8_t status = m_statuses[i];
    if ((status & ~kCycleBits) != (steadyBits & ~kCycleBits)) {
      verdict.badStatus = status;
      verdict.badOffset = m_pages[read.page];
      return verdict;
    }
    if (read.look == Look::Proof) verdict.proofs.push_back(status);
    const bool busy = (status & kStatusBusy) != 0;
    if (cycleRunning && !busy) {
      idle.Observe(read.second - cycleStart);
      cycleRunning = false;
    }
    if (read.look == Look::During) {
      idleNow = !busy;
      continue;
    }
    if ((status & kCycleBits) == kStatusWriteEnabled) {
      verdict.taken.push_back(m_pages[read.page]);
      cycleRunning = true;
      cycleStart = m_programEnds[read.page];
      idleNow = false;
    } else if (!busy && idleNow) {
      // The chip was idle before the write enable and still shows no latch: the write enable
      // never arrived, or the status never came back.
      verdict.badStatus = status;
      verdict.badOffset = m_pages[read.page];
      return verdict;
    } else {
      // Busy at the write enable: the latch was not set, so the page program was ignored too
      // (also when the cycle ended in between, which clears the latch).
      verdict.ignored.push_back(m_pages[read.page]);
      idleNow = !busy;
    }
  }
  verdict.idleAtEnd = idleNow;
  return verdict;
}

}  // namespace spi
