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

  // The flash command set.
  CableStatus ReadSignature();
  void IdentifyFlash();
  CableStatus WriteEnable();
  uint32_t ProgramPage(uint32_t address, const uint8_t* data, uint32_t count);
  // Polls until the chip is ready; a chip still busy after limitSeconds is given up as broken.
  void WaitWhileBusy(double limitSeconds = kBulkEraseLimitSeconds);
  CableStatus ReadFlash(uint32_t address, uint8_t* buffer, uint32_t count);
  void EraseChip();
  uint32_t EraseSectors(uint32_t start, uint32_t count);
  // 1 when the chip holds the bytes, 0 at the first difference or at a page that could not be
  // read (the user is told where, and the abort flag is set for a failed read), 6 if abandoned.
  uint32_t VerifyFlash(uint32_t length, const uint8_t* expected);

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

  // The longest an M25P cycle may take by its datasheets (page program 5 ms, sector erase 3 s,
  // bulk erase of the M25P64 160 s), with room for a slow cable.
  static constexpr double kPageProgramLimitSeconds = 1.0;
  static constexpr double kSectorEraseLimitSeconds = 15.0;
  static constexpr double kBulkEraseLimitSeconds = 200.0;

  // The clock the busy wait measures its time limit with (seconds); tests replace it.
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
  void SetFlashStatus(const char* text);
  void Refresh() { m_view.UpdateData(false); }
  // Lets the attached progress window see its events; true when it reports a Cancel that is
  // not held.
  bool PumpAndCheckCancel();

  CableLibrary& m_cable;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  std::function<double()> m_now;
  bool m_inUse = false;
  bool m_cancelHeld = false;
};

}  // namespace spi
