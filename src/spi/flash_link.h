#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "spi/flash_difference.h"
#include "spi/program_idle.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace spi {

// Why a flash operation did not do its job.
enum class LinkError {
  None,
  Aborted,            // nothing was sent: the link was aborted before (a Cancel or a failure)
  Cancelled,          // a Cancel was acted on during the operation
  NoCable,            // no cable was found
  CableNotOpened,     // the cable could not be opened
  ChipNotRecognised,  // no known flash chip answered
  CableFailed,        // a transfer failed: the cable, or the siren on it, gave out
  ChipStuck,          // the chip stayed busy far longer than any cycle takes
  WriteProtected,     // the chip's block protection is on: nothing was erased or written
  Unread,             // a page could not be read, so nothing could be compared
  Different,          // the flash does not hold the bytes expected
};

// How a flash operation ended: done, or why not, with what the user was shown, the flash
// address it concerns when there is one, and the cable's own status when a cable call failed.
struct LinkResult {
  LinkError error = LinkError::None;
  std::string message;
  std::optional<uint32_t> address;
  CableStatus cableStatus = kCableOk;
  // For Different: the first difference and the count.
  std::optional<FlashDifference> difference;

  explicit operator bool() const { return error == LinkError::None; }
  static LinkResult Failure(LinkError error, std::string message = {},
                            std::optional<uint32_t> address = std::nullopt) {
    return {error, std::move(message), address};
  }
};

// The USB link to the siren's SPI flash and the M25P command set on top of it: one link, opened
// at the start of every flash flow and closed at its end. Cancel travels as flags: the attached
// progress window reports it, the busy wait and the verify loop turn it into the link's abort,
// and every later program, erase and verify step is then abandoned without sending anything;
// so is every step after a failure. Status reports go to the view's status texts.
class FlashLink {
 public:
  FlashLink(CableLibrary& cable, ui::Prompter& prompter, ui::StatusView& view);

  // The informational reports (device found, clock, signature, every status register read).
  void SetVerbose(bool verbose) { m_bVerbose = verbose; }
  bool verbose() const { return m_bVerbose; }

  // The link (USB connection, SPI mode, pins). A close that the cable reports as failed has
  // been told to the user; a flow must not then claim success.
  LinkResult SetupUsb();
  LinkResult CloseUsb();
  // The start every flash flow makes: clear the abort, open the link, identify the chip. On
  // failure the link is closed again (or was never opened).
  LinkResult OpenAndIdentify();
  bool isOpen() const { return m_ftHandle != 0; }
  // The cable's handle while the link is open, for calls made beside the link (a cable's tests).
  uint32_t handle() const { return m_ftHandle; }

  // The chip found by the last identification: its signature (0 for none) and its highest
  // address (0 until a known chip answered).
  int signature() const { return m_nSignature; }
  uint32_t flashLastAddress() const { return m_nFlashLastAddress; }
  // Its status register as read then (once any cycle left running had ended), and whether its
  // block-protect bits or SRWD are set.
  uint8_t statusRegister() const { return m_status; }
  bool writeProtected() const;
  // Before anything is erased or written: a write-protected chip would ignore the erases and
  // programs, so it is refused, and the user told once per session; so is a status register
  // that cannot have come from the chip.
  LinkResult RequireWritable();

  // Program and erase commands handed to the cable so far: whether a flow changed the flash.
  uint64_t writeCommandsSent() const { return m_writeCommands; }

  // The abort: set by a Cancel acted on or by a failure, cleared as a flow starts.
  bool aborted() const { return m_bAbort; }
  void Abort() { m_bAbort = true; }
  void ClearAbort() {
    m_bAbort = false;
    m_cancelled = false;
  }

  // A program or erase cycle: how long it typically takes, the longest the datasheets allow,
  // and after how long a chip still busy is given up as broken (with room for a slow cable).
  struct BusyCycle {
    double typicalSeconds;
    double longestSeconds;
    double limitSeconds;
  };
  // The M25P16's typical times; the longest of the family (bulk erase of the M25P64 160 s).
  static constexpr BusyCycle kPageProgramCycle{0.00064, 0.005, 1.0};
  static constexpr BusyCycle kSectorEraseCycle{0.6, 3.0, 15.0};
  static constexpr BusyCycle kBulkEraseCycle{13.0, 160.0, 200.0};
  // Whatever a run before may have left running (the flows erase sector by sector): looked at
  // at once, given up when even a slow sector erase would be over.
  static constexpr BusyCycle kUnknownCycle{0.0, kSectorEraseCycle.longestSeconds,
                                           kSectorEraseCycle.limitSeconds};
  // A busy wait sees a cycle end within this time, or within this share of the cycle's length
  // when that is longer, the status read's own round trip included.
  static constexpr double kNoticeSeconds = 0.02;
  static constexpr double kNoticeShare = 0.05;

  // The flash command set.
  LinkResult ReadSignature();
  LinkResult IdentifyFlash();
  LinkResult WriteEnable();
  LinkResult ProgramPage(uint32_t address, const uint8_t* data, uint32_t count);
  // Programs count bytes from address, page by page, the pages sent in batches (see
  // page_batch.h) and each one proved taken by the chip's status; a page is counted on the
  // progress window when stepProgress is set.
  LinkResult ProgramPages(uint32_t address, const uint8_t* data, uint32_t count, bool stepProgress);
  // The same for some pages only: the page offsets from address, ascending, each below count
  // (its page holds the bytes up to count, at most a page).
  LinkResult ProgramPages(uint32_t address, const uint8_t* data, uint32_t count,
                          std::span<const uint32_t> offsets, bool stepProgress);
  // Waits for the running cycle, reading the status often enough to see its end within
  // kNoticeSeconds or kNoticeShare of its length; a chip still busy at the cycle's limit is
  // given up as broken.
  LinkResult WaitWhileBusy(const BusyCycle& cycle);
  // The idle the page loop leaves after each page program now (it follows the chip).
  double programIdleSeconds() const { return m_programIdle.seconds(); }
  LinkResult ReadFlash(uint32_t address, uint8_t* buffer, uint32_t count);
  // Reads count bytes from address with one read command per page, many pages to a round trip,
  // handing each batch to each(address, bytes, length) as it arrives; each returns false to
  // stop. The first failed transfer ends it (CableFailed) with nothing of it handed on, and the
  // address its pages began at.
  using PagesRead = std::function<bool(uint32_t, const uint8_t*, uint32_t)>;
  LinkResult ReadPages(uint32_t address, uint32_t count, const PagesRead& each);
  // One read command per page, all in one round trip (at most kPagesPerReadBatch of them),
  // their bytes back to back into `into`. A failed transfer (CableFailed, at the first page's
  // address) leaves `into` zeroed: bytes it did not bring could pass for the flash's.
  struct PageRead {
    uint32_t address;
    uint32_t length;  // at most a page
  };
  LinkResult ReadBatch(std::span<const PageRead> pages, uint8_t* into);
  LinkResult EraseChip();
  LinkResult EraseSectors(uint32_t start, uint32_t count);
  // Erases the sectors at these addresses, in the order given.
  LinkResult EraseSectors(std::span<const uint32_t> addresses);
  // Reads length bytes from address 0 back and compares them with expected: Different, naming
  // the first byte that differs, once the whole length has been read and the differing bytes
  // counted; Unread at a page that could not be read (the user is told where, and the link is
  // aborted for a failed read); Cancelled, even after a difference was found.
  LinkResult VerifyFlash(uint32_t length, const uint8_t* expected);
  // The same over some ranges only, each starting on a page, ascending; expected holds the bytes
  // of every address they cover (indexed by address), and the difference counts them all.
  struct ByteRange {
    uint32_t start;
    uint32_t end;
  };
  LinkResult VerifyRanges(std::span<const ByteRange> ranges, const uint8_t* expected);

  // Pages per batch: a batch of programs lasts about 35 ms and one of reads (32 KiB) about
  // 45 ms at 6 MHz, so the progress window moves and a Cancel acts well within 100 ms.
  static constexpr uint32_t kPagesPerProgramBatch = 32;
  static constexpr uint32_t kPagesPerReadBatch = 128;

  // The flash status the window shows ("Erasing", "Programming"...), shown at once.
  void SetFlashStatus(const std::string& text);

  // Bench commands: a fixed test string at 0x200, and ten bytes at an address.
  void TestWrite();
  void TestRead(uint32_t address);

  // A flow holds the link from its start to its end; no other flow may start meanwhile (the
  // window stays usable during a firmware update, so it must be able to tell).
  bool InUse() const { return m_inUse; }
  class Use {
   public:
    explicit Use(FlashLink& link) : m_link(link) { m_link.m_inUse = true; }
    ~Use() { m_link.m_inUse = false; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    FlashLink& m_link;
  };

  // A flow's hold on the link: opened and the chip identified at construction (opened() says
  // how that went; for a flow that writes, a write-protected chip fails it), closed by Close,
  // whose result the flow reports, or at the latest when the session ends, so that no way out
  // of a flow leaves the cable open.
  enum class Purpose { Look, Write };
  class Session {
   public:
    explicit Session(FlashLink& link, Purpose purpose = Purpose::Look)
        : m_link(link), m_opened(link.OpenAndIdentify()) {
      if (!m_opened || purpose != Purpose::Write) return;
      m_opened = link.RequireWritable();
      if (!m_opened) link.CloseUsb();
    }
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool open() const { return bool(m_opened) && !m_closed; }
    const LinkResult& opened() const { return m_opened; }
    LinkResult Close() {
      if (!open()) return {};
      m_closed = true;
      return m_link.CloseUsb();
    }

   private:
    FlashLink& m_link;
    LinkResult m_opened;
    bool m_closed = false;
  };

  // The progress window of the running flow, for the busy wait, the page loops and the verify
  // to step and to look for a Cancel in, from construction to destruction.
  class Progress {
   public:
    Progress(FlashLink& link, ui::ProgressWindow& window) : m_link(link) {
      m_link.m_pProgress = &window;
    }
    ~Progress() { m_link.m_pProgress = nullptr; }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

   private:
    FlashLink& m_link;
  };

  // Lets the attached progress window see its events between steps a flow takes itself:
  // Cancelled, and the link aborted, when it reports a Cancel that is not held.
  LinkResult PumpProgress();

  // Whether a progress window is attached: a flow that ends leaves none behind.
  bool progressAttached() const { return m_pProgress != nullptr; }

  // While a flow must not stop half way (the firmware sector erased and not yet written back),
  // a Cancel is held: the progress window still sees its events and keeps the Cancel, but the
  // busy wait and the verify do not act on it; the flow looks at it once the work is whole.
  class CancelHold {
   public:
    explicit CancelHold(FlashLink& link) : m_link(link) { m_link.m_cancelHeld = true; }
    ~CancelHold() { m_link.m_cancelHeld = false; }
    CancelHold(const CancelHold&) = delete;
    CancelHold& operator=(const CancelHold&) = delete;

   private:
    FlashLink& m_link;
  };

  // The clock the search for a cable measures its time limit with (seconds); tests replace it.
  void SetClock(std::function<double()> now) { m_now = std::move(now); }

 private:
  CableStatus SendCommand(std::vector<uint8_t> control, const uint8_t* data = nullptr,
                          uint32_t dataBytes = 0);
  CableStatus ReadCommand(std::vector<uint8_t> control, uint8_t* buffer, uint32_t count);
  void Show(const std::string& text);
  void ShowInformation(const std::string& text);
  void Refresh() { m_view.UpdateData(false); }
  ui::StatusTexts& Texts() { return m_view.statusTexts(); }
  // The result of an operation stopped by the abort: Aborted, or Cancelled when a Cancel set
  // it just now.
  LinkResult Abandoned() const;
  // A cable call that failed (its status in m_ftStatus), not yet aborting the link.
  LinkResult CableFailed(std::optional<uint32_t> address = std::nullopt) const;
  // Aborts and reports a failure (the user has been shown message, when there is one).
  LinkResult Fail(LinkError error, std::string message = {},
                  std::optional<uint32_t> address = std::nullopt);
  // Lets the attached progress window see its events; true when it reports a Cancel that is
  // not held.
  bool PumpAndCheckCancel();
  // Lets seconds pass on the cable, the progress window seen at least every 50 ms; false (and
  // the link aborted) when a Cancel or the cable stopped it.
  bool Idle(double seconds);
  void ShowStatusRegister(uint8_t status);
  // One status read on its own (a round trip); shown when verbose.
  CableStatus ReadStatus(uint8_t& status);
  // A status that did not come from a working chip, or a write enable it did not take: the
  // connection failed.
  LinkResult BadStatus(uint8_t status, std::optional<uint32_t> address = std::nullopt);
  // Write enable, the status read proving it latched, then the erase command, in one transfer:
  // an erase whose write enable was lost would be ignored, and pages then programmed over what
  // the sector held. The chip must be known idle.
  LinkResult SendErase(const std::vector<uint8_t>& command, std::optional<uint32_t> address);
  // Waits for whatever cycle may be running, with a Cancel held, before the controller gets the
  // flash back.
  void SettleBeforeClose();

  CableLibrary& m_cable;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  std::function<double()> m_now;
  uint32_t m_ftHandle = 0;
  CableStatus m_ftStatus = kCableOk;  // the cable's answer to the last call
  bool m_bAbort = false;
  bool m_bVerbose = false;
  int m_nSignature = 0;
  uint32_t m_nFlashLastAddress = 0;
  ui::ProgressWindow* m_pProgress = nullptr;
  std::string m_strMessage;
  bool m_inUse = false;
  bool m_cancelHeld = false;
  uint64_t m_writeCommands = 0;
  // A Cancel was acted on since the flow began: what the abort came from.
  bool m_cancelled = false;
  // The last status read showed the chip ready, and nothing was sent to it since that could
  // have started a cycle: a write enable and page program sent now will be taken.
  bool m_knownReady = false;
  uint8_t m_status = 0;           // as identified
  uint8_t m_lastStatus = 0;       // as the last busy wait read it
  bool m_protectionTold = false;  // this session's user has been shown the write protection
  bool m_chipStuck = false;       // a busy wait gave the chip up this session
  double m_cycleLongest = 0;      // the longest time a cycle started this session may take
  uint32_t m_spiHertz = 0;        // the cable's SPI clock, 0 until it said
  ProgramIdle m_programIdle;
};

}  // namespace spi
