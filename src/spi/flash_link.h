#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace spi {

// The USB link to the siren's SPI flash and the M25P command set on top of it: one link, opened
// at the start of every flash flow and closed at its end. Cancel travels as flags: the attached
// progress window reports it, the busy wait and the verify loop copy it into m_bAbort, and every
// later program, erase and verify step tests m_bAbort and returns 6 without sending anything.
class FlashLink {
 public:
  // Result of a flash operation abandoned because m_bAbort was set.
  static constexpr uint32_t kAbandoned = 6;

  FlashLink(CableLibrary& cable, ui::Prompter& prompter, ui::StatusView& view);

  // The link (USB connection, SPI mode, pins). CloseUsb returns false when the cable reported
  // a failure while closing (the user has been told); a flow must not then claim success.
  void SetupUsb();
  bool CloseUsb();
  // The start every flash flow makes: clear the abort flag, open the link, identify the chip.
  // False when the flow must stop; the link is then closed again (or was never opened).
  bool OpenAndIdentify();

  // A program or erase cycle: how long it typically takes, and after how long a chip still
  // busy is given up as broken (the datasheets' maximum, with room for a slow cable).
  struct BusyCycle {
    double typicalSeconds;
    double limitSeconds;
  };
  // The M25P16's typical times; the longest of the family (bulk erase of the M25P64 160 s).
  static constexpr BusyCycle kPageProgramCycle{0.00064, 1.0};
  static constexpr BusyCycle kSectorEraseCycle{0.6, 15.0};
  static constexpr BusyCycle kBulkEraseCycle{13.0, 200.0};
  // Whatever a run before may have left running: looked at as soon as a page would be done,
  // given up only when even a bulk erase would be over.
  static constexpr BusyCycle kUnknownCycle{kPageProgramCycle.typicalSeconds,
                                           kBulkEraseCycle.limitSeconds};

  // The flash command set.
  CableStatus ReadSignature();
  void IdentifyFlash();
  CableStatus WriteEnable();
  uint32_t ProgramPage(uint32_t address, const uint8_t* data, uint32_t count);
  // Programs count bytes from address, page by page, the pages sent in batches (see
  // flash_link.cpp); a page is counted on the progress window when stepProgress is set.
  // 0 when every page was accepted, 6 when abandoned (the abort flag says why).
  uint32_t ProgramPages(uint32_t address, const uint8_t* data, uint32_t count, bool stepProgress);
  // Waits for the running cycle, reading the status once its typical time has passed and then
  // at growing intervals: at most ten reads for a cycle of any length up to its limit, after
  // which the chip is given up as broken.
  void WaitWhileBusy(const BusyCycle& cycle);
  CableStatus ReadFlash(uint32_t address, uint8_t* buffer, uint32_t count);
  // Reads count bytes from address with one read command per page, many pages to a round trip,
  // handing each batch to each(address, bytes, length) as it arrives; each returns false to
  // stop. The first failed transfer ends it with its status, nothing of it handed on, and the
  // address its pages began at in failedAt.
  using PagesRead = std::function<bool(uint32_t, const uint8_t*, uint32_t)>;
  CableStatus ReadPages(uint32_t address, uint32_t count, const PagesRead& each,
                        uint32_t* failedAt = nullptr);
  void EraseChip();
  uint32_t EraseSectors(uint32_t start, uint32_t count);
  // 1 when the chip holds the bytes, 0 at the first difference or at a page that could not be
  // read (the user is told where, and the abort flag is set for a failed read), 6 if abandoned.
  uint32_t VerifyFlash(uint32_t length, const uint8_t* expected);

  // Pages per batch: a batch of programs lasts about 35 ms and one of reads (32 KiB) about
  // 45 ms at 6 MHz, so the progress window moves and a Cancel acts well within 100 ms.
  static constexpr uint32_t kPagesPerProgramBatch = 32;
  static constexpr uint32_t kPagesPerReadBatch = 128;

  // The flash status the window shows ("Erasing", "Programming"...), shown at once.
  void SetFlashStatus(const char* text);

  // Bench commands: a fixed test string at 0x200, and ten bytes at m_nTestReadAddress.
  void TestWrite();
  void TestRead();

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

  // A flow's hold on the link: opened and the chip identified at construction (open() says
  // whether that worked), closed by Close, whose result the flow reports, or at the latest
  // when the session ends, so that no way out of a flow leaves the cable open.
  class Session {
   public:
    explicit Session(FlashLink& link) : m_link(link), m_open(link.OpenAndIdentify()) {}
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool open() const { return m_open; }
    bool Close() {
      if (!m_open) return true;
      m_open = false;
      return m_link.CloseUsb();
    }

   private:
    FlashLink& m_link;
    bool m_open;
  };

  // While a flow must not stop half way (the firmware sector erased and not yet written back,
  // or written back and not yet read back), a Cancel is held: the progress window still sees
  // its events and keeps the Cancel, but the busy wait and the verify do not act on it; the
  // flow looks at it once the work is whole.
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

  uint32_t m_ftHandle = 0;
  CableStatus m_ftStatus = kCableOk;
  int m_bAbort = 0;
  int m_bVerbose = 0;
  int m_nSignature = 0;
  uint32_t m_nFlashLastAddress = 0;
  uint32_t m_nTestReadAddress = 0;
  ui::ProgressWindow* m_pProgress = nullptr;
  std::string m_strUsbConnection;
  std::string m_strFlashStatus;
  std::string m_strFlashId;
  std::string m_strMessage;

 private:
  CableStatus SendCommand(std::vector<uint8_t> control, const uint8_t* data = nullptr,
                          uint32_t dataBytes = 0);
  CableStatus ReadCommand(std::vector<uint8_t> control, uint8_t* buffer, uint32_t count);
  void Show(const std::string& text);
  void ShowInformation(const std::string& text);
  void Refresh() { m_view.UpdateData(false); }
  // Lets the attached progress window see its events; true when it reports a Cancel that is
  // not held.
  bool PumpAndCheckCancel();
  // Lets seconds pass on the cable, the progress window seen at least every 50 ms; false (and
  // the abort flag set) when a Cancel or the cable stopped it.
  bool Idle(double seconds);
  void ShowStatusRegister(uint8_t status);

  CableLibrary& m_cable;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  std::function<double()> m_now;
  bool m_inUse = false;
  bool m_cancelHeld = false;
  // The last status read showed the chip ready, and nothing was sent to it since that could
  // have started a cycle: a write enable and page program sent now will be taken.
  bool m_knownReady = false;
};

}  // namespace spi
