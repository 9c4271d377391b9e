#include "spi/flash_link.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/text_format.h"
#include "spi/flash_chips.h"
#include "spi/page_batch.h"

namespace spi {
namespace {

constexpr ChipSelectIdle kIdle{1, 1, 0, 1, 0};
// Upper pin 1 high holds the siren's controller in reset so the PC owns the flash.
constexpr UpperPinSetup kOpenPins{{{1, 1}, {1, 1}, {1, 0}, {1, 1}}};
constexpr UpperPinSetup kClosePins{{{1, 0}, {1, 1}, {1, 0}, {1, 1}}};

constexpr uint32_t kDevicePolls = 10000;
constexpr double kDevicePollSeconds = 2.0;
constexpr uint32_t kDeviceNameSize = 50;
constexpr uint32_t kClockDivisor = 0;

using m25p::kBulkErase;
using m25p::kPageProgram;
using m25p::kPageSize;
using m25p::kRead;
using m25p::kReadSignature;
using m25p::kReadStatus;
using m25p::kSectorErase;
using m25p::kSectorSize;
using m25p::kStatusBlockProtect;
using m25p::kStatusBusy;
using m25p::kStatusUnused;
using m25p::kStatusWriteEnabled;
using m25p::kStatusWriteProtect;
using m25p::kWriteEnable;

constexpr uint8_t kTestString[] = {'9', '2', '3', '6', '5'};
constexpr uint32_t kTestAddress = 0x200;
constexpr uint32_t kTestReadBytes = 10;

std::vector<uint8_t> WithAddress(uint8_t opcode, uint32_t address) {
  return {opcode, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
}

bool StartsCycle(uint8_t opcode) {
  return opcode == kPageProgram || opcode == kSectorErase || opcode == kBulkErase;
}

const FlashLink::BusyCycle& CycleOf(uint8_t opcode) {
  return opcode == kBulkErase     ? FlashLink::kBulkEraseCycle
         : opcode == kSectorErase ? FlashLink::kSectorEraseCycle
                                  : FlashLink::kPageProgramCycle;
}

// The progress window is seen at least this often while time passes.
constexpr double kPumpSeconds = 0.05;
constexpr uint32_t kReadHeaderBytes = 4;

// A busy wait's next status read, elapsed seconds into the wait: often enough to see the end
// within FlashLink's notice limits with a 4 ms round trip to spare, at 0.1 ms at the most often
// (a status read's round trip paces short cycles anyway).
constexpr double kRoundTripAllowance = 0.004;
double NextLook(double elapsed) {
  const double within = FlashLink::kNoticeSeconds - kRoundTripAllowance;
  const double share = FlashLink::kNoticeShare * elapsed - kRoundTripAllowance;
  return std::max({0.0001, std::min(within, elapsed / 4), share});
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

FlashLink::FlashLink(CableLibrary& cable, ui::Prompter& prompter, ui::StatusView& view)
    : m_cable(cable), m_prompter(prompter), m_view(view), m_now(SteadySeconds) {}

void FlashLink::Show(const std::string& text) { m_prompter.ShowMessage({text}); }

void FlashLink::ShowInformation(const std::string& text) {
  m_prompter.ShowMessage(ui::InformationBox(text));
}

void FlashLink::SetFlashStatus(const std::string& text) {
  Texts().m_strFlashStatus = text;
  Refresh();
}

LinkResult FlashLink::Abandoned() const {
  return LinkResult::Failure(m_cancelled ? LinkError::Cancelled : LinkError::Aborted);
}

LinkResult FlashLink::CableFailed(std::optional<uint32_t> address) const {
  LinkResult failed = LinkResult::Failure(LinkError::CableFailed, {}, address);
  failed.cableStatus = m_ftStatus;
  return failed;
}

LinkResult FlashLink::Fail(LinkError error, std::string message, std::optional<uint32_t> address) {
  m_bAbort = true;
  if (error == LinkError::Cancelled) m_cancelled = true;
  LinkResult failed = LinkResult::Failure(error, std::move(message), address);
  if (error == LinkError::CableFailed) failed.cableStatus = m_ftStatus;
  return failed;
}

CableStatus FlashLink::SendCommand(std::vector<uint8_t> control, const uint8_t* data,
                                   uint32_t dataBytes) {
  // Without data the call still names one byte of scratch; it carries nothing.
  const uint8_t scratch = 0;
  const bool sendData = data != nullptr;
  const uint32_t bytes = sendData ? dataBytes : 1;
  const CableStatus status =
      m_cable.TransferOut(m_ftHandle, kSpiMode0, true, false, uint32_t(8 * control.size()),
                          control.data(), uint32_t(control.size()), sendData, 8 * bytes,
                          sendData ? data : &scratch, bytes, kNoWriteWait, kNoTransferPins);
  // Every command sent is a write enable, program or erase: if it did not reach the chip, the
  // flash does not hold what the flow believes, so the flow must stop as after a failed status
  // read, and say so, not finish as if it had done its job.
  if (status != kCableOk) m_bAbort = true;
  if (!control.empty() && StartsCycle(control[0])) {
    m_knownReady = false;
    ++m_writeCommands;
    m_cycleLongest = std::max(m_cycleLongest, CycleOf(control[0]).longestSeconds);
  }
  return status;
}

CableStatus FlashLink::ReadCommand(std::vector<uint8_t> control, uint8_t* buffer, uint32_t count) {
  uint32_t returned = 0;
  const CableStatus status = m_cable.TransferIn(
      m_ftHandle, kSpiMode0, true, false, uint32_t(8 * control.size()), control.data(),
      uint32_t(control.size()), true, true, 8 * count, buffer, returned, kNoTransferPins);
  // A reply shorter than asked for leaves bytes the chip never sent: that read failed.
  return status == kCableOk && returned != count ? kCableIoError : status;
}

CableStatus FlashLink::ReadStatus(uint8_t& status) {
  status = 0;
  const CableStatus result = ReadCommand({kReadStatus}, &status, 1);
  if (result == kCableOk) ShowStatusRegister(status);
  return result;
}

LinkResult FlashLink::BadStatus(uint8_t status, std::optional<uint32_t> address) {
  const std::string message = base::Format(
      "The flash chip's status register read 0x%02x, which it cannot show here.\nCheck the "
      "connection to the siren.",
      unsigned(status));
  Show(message);
  m_ftStatus = kCableIoError;
  return Fail(LinkError::CableFailed, message, address);
}

bool FlashLink::writeProtected() const {
  return (m_status & (kStatusBlockProtect | kStatusWriteProtect)) != 0;
}

LinkResult FlashLink::RequireWritable() {
  if (m_bAbort) return Abandoned();
  if ((m_status & kStatusUnused) != 0) return BadStatus(m_status);
  if (!writeProtected()) return {};
  const std::string message = base::Format(
      "The siren's flash is write-protected (status register 0x%02x).\nNothing has been erased "
      "or written.",
      unsigned(m_status));
  if (!m_protectionTold) {
    m_prompter.ShowMessage({message, ui::kWarningCaption, ui::Icon::Stop});
    m_protectionTold = true;
  }
  return Fail(LinkError::WriteProtected, message);
}

LinkResult FlashLink::SetupUsb() {
  // A cable plugged in a moment ago may take a few polls to appear; a missing one must not
  // freeze the window for long.
  uint32_t count = 0;
  const double giveUp = m_now() + kDevicePollSeconds;
  for (uint32_t poll = 0; poll < kDevicePolls && count == 0 && m_now() < giveUp; ++poll) {
    m_ftStatus = m_cable.CountDevices(count);
    if (m_ftStatus != kCableOk) count = 0;
  }
  if (count == 0) {
    // A flow must stop here rather than try to identify a chip through a closed link.
    const std::string message = "FT2232C device not found.";
    Show(message);
    // The cable may know more: the chosen one is not attached, or may not be opened.
    if (const std::string reason = m_cable.FailureText(); !reason.empty()) Show(reason);
    return Fail(LinkError::NoCable, message);
  }
  if (m_bVerbose) ShowInformation("FT2232C device found.");

  char name[kDeviceNameSize] = {};
  uint32_t locationId = 0;
  m_ftStatus = m_cable.DescribeDevice(count - 1, name, kDeviceNameSize, locationId);
  name[kDeviceNameSize - 1] = '\0';
  m_strMessage = base::Format("Device name = %s; Location ID = %d.", name, int(locationId));
  if (m_bVerbose) ShowInformation(m_strMessage);

  uint32_t handle = 0;
  m_ftStatus = m_cable.OpenDevice(name, locationId, handle);
  if (m_ftStatus != kCableOk) {
    m_ftHandle = 0;
    const std::string message = "Could not open device.";
    Show(message);
    // The cable may know why (another program holds it, no permission) and what to do.
    if (const std::string reason = m_cable.FailureText(); !reason.empty()) Show(reason);
    Texts().m_strUsbConnection = "Idle";
    Refresh();
    return Fail(LinkError::CableNotOpened, message);
  }
  m_ftHandle = handle;
  Texts().m_strUsbConnection = "Device Connected";
  Refresh();

  m_ftStatus = m_cable.StartSpi(m_ftHandle, kClockDivisor);
  if (m_ftStatus != kCableOk) Show("Error initialising SPI.");

  uint32_t hertz = 0;
  m_ftStatus = m_cable.QueryClockFrequency(kClockDivisor, hertz);
  m_spiHertz = m_ftStatus == kCableOk ? hertz : 0;
  if (m_bVerbose && m_ftStatus == kCableOk) {
    ShowInformation(base::Format("Clock frequency = %d Hz.", int(hertz)));
  }

  // A failed pin setting is not reported.
  m_cable.SetPinLevels(m_ftHandle, kIdle, kOpenPins);

  UpperPinLevels levels;
  m_ftStatus = m_cable.ReadUpperPins(m_ftHandle, levels);
  m_strMessage = base::Format("Upper GPIO = %d, %d, %d, %d.", int(levels.high[0]),
                              int(levels.high[1]), int(levels.high[2]), int(levels.high[3]));
  if (m_ftStatus == kCableOk && m_bVerbose) ShowInformation(m_strMessage);
  return {};
}

void FlashLink::SettleBeforeClose() {
  // The siren's controller starts from the flash as soon as it leaves reset: not while an erase
  // or a program a cancelled flow left behind is still running. Quietly: the flow has said how
  // it ended, and a chip still busy after the longest time its cycles may take, one already
  // given up as stuck, or a cable that failed, is not waited for.
  if (m_knownReady || m_chipStuck || m_cycleLongest == 0 || m_ftStatus != kCableOk) return;
  const CancelHold hold(*this);
  for (double waited = 0;; waited += NextLook(waited)) {
    uint8_t status = 0;
    if (ReadCommand({kReadStatus}, &status, 1) != kCableOk || (status & kStatusUnused) != 0) return;
    if ((status & kStatusBusy) == 0) {
      m_knownReady = true;
      return;
    }
    if (waited >= m_cycleLongest || m_cable.Wait(m_ftHandle, NextLook(waited)) != kCableOk) return;
    if (m_pProgress != nullptr) m_pProgress->PumpMessages(true);
  }
}

LinkResult FlashLink::CloseUsb() {
  if (m_ftHandle == 0) return {};
  SettleBeforeClose();
  m_cable.SetPinLevels(m_ftHandle, kIdle, kClosePins);
  m_ftStatus = m_cable.CloseDevice(m_ftHandle);
  Texts().m_strUsbConnection = "Idle";
  Texts().m_strFlashId.clear();
  Refresh();
  m_ftHandle = 0;
  if (m_ftStatus == kCableOk) return {};
  const std::string reason = m_cable.FailureText();
  const std::string message =
      reason.empty() ? "Error closing device." : "Error closing device.\n" + reason;
  Show(message);
  LinkResult failed = CableFailed();
  failed.message = message;
  return failed;
}

LinkResult FlashLink::OpenAndIdentify() {
  m_bAbort = false;
  m_cancelled = false;
  // The chip of this session, not of an earlier one.
  m_nSignature = 0;
  m_status = 0;
  m_protectionTold = false;
  m_chipStuck = false;
  m_cycleLongest = 0;
  m_programIdle.Reset();
  // A chip may still be busy with a cycle a cancelled run left behind.
  m_knownReady = false;
  if (LinkResult opened = SetupUsb(); !opened) return opened;
  LinkResult identified = IdentifyFlash();
  if (!identified) CloseUsb();
  return identified;
}

LinkResult FlashLink::ReadSignature() {
  uint8_t reply = 0;
  m_ftStatus = ReadCommand({kReadSignature, 0, 0, 0, 0}, &reply, 1);
  const int signature = m_ftStatus == kCableOk ? reply : 0;
  if (m_bVerbose && m_ftStatus == kCableOk) {
    ShowInformation(base::Format("Electronic Signature = 0x%x.", signature));
  }
  Texts().m_strFlashId = base::Format("0x%x", signature);
  Refresh();
  m_nSignature = signature;
  return m_ftStatus == kCableOk ? LinkResult{} : CableFailed();
}

LinkResult FlashLink::IdentifyFlash() {
  // A busy chip answers nothing but the status read: a cycle an earlier run left running (an
  // erase it cancelled) would hide the signature. A status that no chip shows (no chip, a
  // floating line) is no cycle to wait for; the signature then tells.
  uint8_t status = 0;
  const bool plausible = ReadStatus(status) == kCableOk && (status & kStatusUnused) == 0;
  if (plausible && (status & kStatusBusy) != 0) {
    if (LinkResult ready = WaitWhileBusy(kUnknownCycle); !ready) return ready;
    status = m_lastStatus;
  }
  m_status = status;
  // Reading the signature starts no cycle: an idle chip stays so.
  m_knownReady = plausible && (status & kStatusBusy) == 0;
  ReadSignature();
  if (const auto last = FlashLastAddressOfSignature(m_nSignature)) {
    m_nFlashLastAddress = *last;
    return {};
  }
  // Ending silently would look exactly like a successful run.
  const std::string message = base::Format(
      "Flash chip not recognised (signature 0x%x).\nCheck the connection to the siren.",
      m_nSignature);
  Show(message);
  return Fail(LinkError::ChipNotRecognised, message);
}

LinkResult FlashLink::WriteEnable() {
  m_ftStatus = SendCommand({kWriteEnable});
  return m_ftStatus == kCableOk ? LinkResult{} : CableFailed();
}

LinkResult FlashLink::ProgramPage(uint32_t address, const uint8_t* data, uint32_t count) {
  return ProgramPages(address, data, count, false);
}

LinkResult FlashLink::ProgramPages(uint32_t address, const uint8_t* data, uint32_t count,
                                   bool stepProgress) {
  std::vector<uint32_t> offsets;
  for (uint32_t offset = 0; offset < count; offset += kPageSize) offsets.push_back(offset);
  return ProgramPages(address, data, count, offsets, stepProgress);
}

LinkResult FlashLink::ProgramPages(uint32_t address, const uint8_t* data, uint32_t count,
                                   std::span<const uint32_t> offsets, bool stepProgress) {
  if (m_bAbort) return Abandoned();
  if (LinkResult writable = RequireWritable(); !writable) return writable;
  if (!m_knownReady) {
    if (LinkResult ready = WaitWhileBusy(kUnknownCycle); !ready) return ready;
  }
  // Page offsets still to be taken, next one last.
  std::vector<uint32_t> waiting(offsets.rbegin(), offsets.rend());
  PageBatch batch(address, data, m_spiHertz, kPagesPerProgramBatch);
  while (!waiting.empty()) {
    batch.Clear(m_programIdle.seconds());
    while (!waiting.empty() && batch.pages() < kPagesPerProgramBatch) {
      const uint32_t offset = waiting.back();
      waiting.pop_back();
      batch.Add(offset, std::min(kPageSize, count - offset));
    }
    batch.Finish();
    m_writeCommands += batch.pages();
    m_cycleLongest = std::max(m_cycleLongest, kPageProgramCycle.longestSeconds);
    const bool idleBefore = m_knownReady;
    m_knownReady = false;
    m_ftStatus = m_cable.Exchange(m_ftHandle, batch.frames());
    if (m_ftStatus != kCableOk) return Fail(LinkError::CableFailed, {}, address + batch.first());
    const PageBatch::Verdict verdict = batch.Read(idleBefore, m_status, m_programIdle);
    for (const uint8_t proof : verdict.proofs) ShowStatusRegister(proof);
    if (verdict.badStatus) return BadStatus(*verdict.badStatus, address + verdict.badOffset);
    for (size_t i = 0; i < verdict.taken.size(); ++i) {
      if (stepProgress && m_pProgress != nullptr) m_pProgress->StepIt();
    }
    m_knownReady = verdict.idleAtEnd;
    m_programIdle.Adapt(batch.SlotSeconds());
    // The pages the busy chip ignored go first in the next batch, in their order.
    waiting.insert(waiting.end(), verdict.ignored.rbegin(), verdict.ignored.rend());
    // Every batch starts on an idle chip, so that its first status proves its write enable
    // arrived; and the last page is programmed only once its cycle has ended.
    if (!m_knownReady) {
      if (LinkResult ready = WaitWhileBusy(kPageProgramCycle); !ready) return ready;
    }
    if (PumpAndCheckCancel()) return Fail(LinkError::Cancelled);
  }
  return {};
}

bool FlashLink::PumpAndCheckCancel() {
  if (m_pProgress == nullptr) return false;
  m_pProgress->PumpMessages(true);
  return m_pProgress->IsCancelled() && !m_cancelHeld;
}

LinkResult FlashLink::PumpProgress() {
  if (PumpAndCheckCancel()) return Fail(LinkError::Cancelled);
  return {};
}

bool FlashLink::Idle(double seconds) {
  do {
    const double slice = std::min(seconds, kPumpSeconds);
    if (slice > 0 && m_cable.Wait(m_ftHandle, slice) != kCableOk) {
      m_bAbort = true;
      return false;
    }
    seconds -= slice;
    if (PumpAndCheckCancel()) {
      m_bAbort = true;
      m_cancelled = true;
      return false;
    }
  } while (seconds > 0);
  return true;
}

void FlashLink::ShowStatusRegister(uint8_t status) {
  if (!m_bVerbose) return;
  m_strMessage = base::Format("Flash Status Register = 0x%x.", status);
  ui::MessageBox box = ui::InformationBox(m_strMessage);
  box.detail = true;
  m_prompter.ShowMessage(box);
}

LinkResult FlashLink::WaitWhileBusy(const BusyCycle& cycle) {
  double waited = 0.0;
  double next = std::min(cycle.typicalSeconds, kNoticeSeconds - kRoundTripAllowance);
  for (;;) {
    if (!Idle(next - waited)) {
      return m_cancelled ? LinkResult::Failure(LinkError::Cancelled) : CableFailed();
    }
    waited = std::max(waited, next);
    uint8_t status = 0;
    m_ftStatus = ReadStatus(status);
    if (m_ftStatus != kCableOk) return Fail(LinkError::CableFailed);
    m_lastStatus = status;
    // A floating data line reads 0xFF: busy for ever, to a wait that believed it.
    if ((status & kStatusUnused) != 0) return BadStatus(status);
    if ((status & kStatusBusy) == 0) {
      m_knownReady = true;
      return {};
    }
    if (waited >= cycle.limitSeconds) {
      // A chip that never finishes is broken or not there; without a progress window nobody
      // could cancel the wait.
      const std::string message =
          "The flash chip stayed busy far longer than any erase or program takes.\nCheck the "
          "connection to the siren.";
      Show(message);
      m_chipStuck = true;
      return Fail(LinkError::ChipStuck, message);
    }
    next = std::min(cycle.limitSeconds, waited + NextLook(waited));
  }
}

LinkResult FlashLink::ReadFlash(uint32_t address, uint8_t* buffer, uint32_t count) {
  m_ftStatus = ReadCommand(WithAddress(kRead, address), buffer, count);
  return m_ftStatus == kCableOk ? LinkResult{} : CableFailed(address);
}

LinkResult FlashLink::SendErase(const std::vector<uint8_t>& command,
                                std::optional<uint32_t> address) {
  const uint8_t writeEnable = kWriteEnable;
  const uint8_t readStatus = kReadStatus;
  uint8_t status = 0;
  const SpiFrame frames[] = {
      {&writeEnable, 1}, {&readStatus, 1, &status, 1}, {command.data(), uint32_t(command.size())}};
  ++m_writeCommands;
  m_knownReady = false;
  m_cycleLongest = std::max(m_cycleLongest, CycleOf(command[0]).longestSeconds);
  m_ftStatus = m_cable.Exchange(m_ftHandle, frames);
  if (m_ftStatus != kCableOk) return Fail(LinkError::CableFailed, {}, address);
  ShowStatusRegister(status);
  const uint8_t latched = uint8_t((m_status & ~kStatusBusy) | kStatusWriteEnabled);
  return status == latched ? LinkResult{} : BadStatus(status, address);
}

LinkResult FlashLink::EraseChip() {
  if (m_bAbort) return Abandoned();
  if (LinkResult writable = RequireWritable(); !writable) return writable;
  if (!m_knownReady) {
    if (LinkResult ready = WaitWhileBusy(kUnknownCycle); !ready) return ready;
  }
  SetFlashStatus("Erasing");
  LinkResult erased = SendErase({kBulkErase}, std::nullopt);
  if (erased) erased = WaitWhileBusy(kBulkEraseCycle);
  SetFlashStatus("");
  return erased;
}

LinkResult FlashLink::EraseSectors(uint32_t start, uint32_t count) {
  std::vector<uint32_t> addresses;
  for (uint32_t sector = 0; sector < count; ++sector) {
    addresses.push_back(start + sector * kSectorSize);
  }
  return EraseSectors(addresses);
}

LinkResult FlashLink::EraseSectors(std::span<const uint32_t> addresses) {
  if (!addresses.empty() && !m_bAbort) {
    if (LinkResult writable = RequireWritable(); !writable) return writable;
  }
  // An erase sent to a chip still busy would be ignored, and the pages programmed over
  // whatever the sector held.
  if (!addresses.empty() && !m_bAbort && !m_knownReady) {
    if (LinkResult ready = WaitWhileBusy(kUnknownCycle); !ready) return ready;
  }
  for (const uint32_t address : addresses) {
    if (m_bAbort) return Abandoned();
    SetFlashStatus("Erasing");
    // The chip is idle here: the status after the write enable must show the latch set.
    if (LinkResult sent = SendErase(WithAddress(kSectorErase, address), address); !sent) {
      return sent;
    }
    if (m_pProgress != nullptr) m_pProgress->StepIt();
    if (LinkResult erased = WaitWhileBusy(kSectorEraseCycle); !erased) return erased;
  }
  SetFlashStatus("");
  return {};
}

LinkResult FlashLink::ReadBatch(std::span<const PageRead> pages, uint8_t* into) {
  std::vector<uint8_t> headers(pages.size() * kReadHeaderBytes);
  std::vector<SpiFrame> frames;
  frames.reserve(pages.size());
  uint32_t bytes = 0;
  for (size_t page = 0; page < pages.size(); ++page) {
    const std::vector<uint8_t> header = WithAddress(kRead, pages[page].address);
    uint8_t* command = headers.data() + page * kReadHeaderBytes;
    std::copy(header.begin(), header.end(), command);
    frames.push_back({command, kReadHeaderBytes, into + bytes, pages[page].length});
    bytes += pages[page].length;
  }
  if (pages.empty()) return {};
  m_ftStatus = m_cable.Exchange(m_ftHandle, frames);
  if (m_ftStatus == kCableOk) return {};
  std::fill_n(into, bytes, uint8_t(0));
  return CableFailed(pages.front().address);
}

LinkResult FlashLink::ReadPages(uint32_t address, uint32_t count, const PagesRead& each) {
  std::vector<uint8_t> bytes(kPagesPerReadBatch * kPageSize);
  std::vector<PageRead> pages;
  for (uint64_t done = 0; done < count;) {
    const uint32_t first = uint32_t(done);
    pages.clear();
    uint32_t length = 0;
    for (uint32_t page = 0; page < kPagesPerReadBatch && done < count; ++page) {
      const uint32_t piece = uint32_t(std::min<uint64_t>(kPageSize, count - done));
      pages.push_back({uint32_t(address + done), piece});
      length += piece;
      done += piece;
    }
    if (LinkResult read = ReadBatch(pages, bytes.data()); !read) return read;
    if (!each(address + first, bytes.data(), length)) break;
  }
  return {};
}

LinkResult FlashLink::VerifyFlash(uint32_t length, const uint8_t* expected) {
  const ByteRange whole{0, length};
  return VerifyRanges({&whole, 1}, expected);
}

LinkResult FlashLink::VerifyRanges(std::span<const ByteRange> ranges, const uint8_t* expected) {
  SetFlashStatus("Verifying");
  auto fail = [this](LinkError error, std::string message, uint32_t address) {
    m_strMessage = message;
    Texts().m_strFlashStatus.clear();
    if (m_pProgress != nullptr) m_pProgress->Hide();
    Show(m_strMessage);
    return LinkResult::Failure(error, std::move(message), address);
  };
  if (m_bAbort) return Abandoned();
  if (PumpAndCheckCancel()) return Fail(LinkError::Cancelled);
  // The first difference does not end the read: how many bytes differ tells a loose connection
  // from a chip that was never written.
  FlashDifference difference;
  bool cancelled = false;
  for (const ByteRange& range : ranges) {
    difference.compared += range.end - range.start;
    // Every page that holds at least one byte of the range.
    const uint64_t pages = (uint64_t(range.end - range.start) + kPageSize - 1) / kPageSize;
    const LinkResult read =
        ReadPages(range.start, uint32_t(std::min<uint64_t>(pages * kPageSize, UINT32_MAX)),
                  [&](uint32_t address, const uint8_t* bytes, uint32_t count) {
                    for (uint32_t j = 0; j < count; j += kPageSize) {
                      const uint32_t end = std::min(count, j + kPageSize);
                      for (uint32_t k = j; k < end && address + k < range.end; ++k) {
                        if (bytes[k] == expected[address + k]) continue;
                        if (difference.differing++ == 0) {
                          difference.address = address + k;
                          difference.expected = expected[address + k];
                          difference.found = bytes[k];
                        }
                      }
                      if (m_pProgress != nullptr) m_pProgress->StepIt();
                    }
                    cancelled = PumpAndCheckCancel();
                    return !cancelled;
                  });
    if (!read) {
      // A page that could not be read proves nothing: comparing what the buffer happens to hold
      // could pass a siren that does not hold the image.
      m_bAbort = true;
      return fail(LinkError::Unread,
                  base::Format("Could not read the flash at address 0x%x.\nSiren has NOT been "
                               "verified.",
                               unsigned(*read.address)),
                  *read.address);
    }
    if (cancelled) return Fail(LinkError::Cancelled);
  }
  if (difference.differing > 0) {
    LinkResult different =
        fail(LinkError::Different,
             base::Format("Error verifying! Check connections and try again. Location %d.",
                          int(difference.address)),
             difference.address);
    different.difference = difference;
    return different;
  }
  return {};
}

void FlashLink::TestWrite() {
  SetFlashStatus("Programming");
  ProgramPage(kTestAddress, kTestString, sizeof kTestString);
  SetFlashStatus("");
}

void FlashLink::TestRead(uint32_t address) {
  SetFlashStatus("Reading");
  uint8_t bytes[kTestReadBytes] = {};
  const LinkResult read = ReadFlash(address, bytes, kTestReadBytes);
  m_strMessage = "Reading bytes:\n";
  for (uint32_t i = 0; i < kTestReadBytes; ++i) {
    m_strMessage += base::Format(" 0x%03x = 0x%02x\n", address + i, bytes[i]);
  }
  if (read) ShowInformation(m_strMessage);
  SetFlashStatus("");
}

}  // namespace spi
