#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "spi/m25p_flash.h"
#include "spi/simulated_faults.h"

namespace spi {

// A siren on an FT2232C SPI cable, simulated: an M25P chip wired to the cable's SPI pins (mode
// 0, the dedicated chip-select line). The flash is reachable only while upper pin 1 is driven
// high, which holds the siren's controller in reset and hands the flash to the PC. The chip
// lives in memory, or in a file that is written back when the device is closed.
//
// A file-backed siren is one siren for one program: opening the device locks the file (a
// second program's open fails, "in use") and takes up what another program saved meanwhile;
// closing it writes the file back and gives up the lock.
class SimulatedCable final : public CableLibrary {
 public:
  using Call = CableCall;

  // The name of channel A of the cable, the one the SPI engine runs on.
  static constexpr const char* kDeviceName = "Simulated Siren A";
  // The chip a missing flash file starts as: an erased M25P16.
  static constexpr uint32_t kNewFileChipSize = 0x200000;
  // The FT2232C's 12 MHz MPSSE clock, halved once more for the SPI clock.
  static constexpr uint32_t kMasterClockHertz = 12'000'000;
  static constexpr uint32_t kMaxClockDivisor = 0xFFFF;

  // An erased chip of chipSize bytes (see M25pFlash), kept in memory only.
  explicit SimulatedCable(uint32_t chipSize);
  // The siren whose flash lives in the file at path; its size gives the chip. A missing file is
  // created as an erased 2 MiB chip, unless told otherwise (a command that only looks at a
  // siren has none to look at); of several programs creating it at once, all get the one file
  // that came first. Nothing, with error set, when the file has a size no chip has, cannot be
  // read or created, or is another user's in a shared folder. CloseDevice writes the file back,
  // whole and only when the chip changed; when that fails it reports failure, the device is
  // closed all the same and the next close tries again.
  enum class MissingFile { Create, Refuse };
  static std::unique_ptr<SimulatedCable> FromFile(const std::string& path, std::string& error,
                                                  MissingFile missing = MissingFile::Create);
  ~SimulatedCable() override;
  SimulatedCable(const SimulatedCable&) = delete;
  SimulatedCable& operator=(const SimulatedCable&) = delete;

  // Time is modelled as a real cable spends it: every byte its wire time at the SPI clock,
  // every reply one USB round trip (kRoundTripSeconds; a batch of frames shares one), Wait and
  // the idle time of frames their length; the chip's cycles take its typical times (unless
  // given others) on that clock, each from the moment chip select rises after its command.
  // By default the clock is virtual and a run takes no real time; UseRealTime makes every call
  // last as long as it would on a real cable and siren.
  static constexpr double kRoundTripSeconds = 0.001;
  void UseRealTime();
  double seconds() const { return m_nowSeconds; }

  M25pFlash& chip() { return m_chip; }
  const M25pFlash& chip() const { return m_chip; }

  // The USB location id the cable reports for device index.
  static uint32_t LocationIdOf(uint32_t index);
  // How many cables CountDevices reports (1 unless set); every one reaches the same chip.
  void SetDeviceCount(uint32_t count) { m_deviceCount = count; }

  // Replaces the injected faults (none: every call works again); their counts start now. A
  // call that a fault strikes fails with a non-zero status and has no effect.
  void InjectFaults(std::vector<SimulatedFault> faults);
  // Calls of that kind made so far, failed ones included.
  uint32_t CallCount(Call call) const { return m_calls[Index(call)]; }

  // Where the simulated siren tells what a real one could not (standard error unless
  // replaced): at close, the page programs since the open that fell on bytes not erased.
  using NoticeSink = std::function<void(const std::string&)>;
  void SetNoticeSink(NoticeSink sink);

  bool isOpen() const { return m_handle != 0; }
  const UpperPinSetup& upperPins() const { return m_upper; }
  // Why the last failing call failed, when there is more to say than its status.
  std::string FailureText() const override { return m_failureText; }

  CableStatus CountDevices(uint32_t& count) override;
  CableStatus DescribeDevice(uint32_t index, char* name, uint32_t bufferSize,
                             uint32_t& locationId) override;
  CableStatus OpenDevice(const char* name, uint32_t locationId, uint32_t& handle) override;
  CableStatus CloseDevice(uint32_t handle) override;
  CableStatus StartSpi(uint32_t handle, uint32_t clockDivisor) override;
  CableStatus QueryClockFrequency(uint32_t clockDivisor, uint32_t& hertz) override;
  CableStatus SetPinLevels(uint32_t handle, const ChipSelectIdle& idle,
                           const UpperPinSetup& upper) override;
  CableStatus ReadUpperPins(uint32_t handle, UpperPinLevels& levels) override;
  CableStatus TransferOut(uint32_t handle, const StartCondition& start, bool msbFirst,
                          bool clockOutOnRisingEdge, uint32_t controlBits, const uint8_t* control,
                          uint32_t controlBytes, bool sendData, uint32_t dataBits,
                          const uint8_t* data, uint32_t dataBytes, const WriteWait& wait,
                          const TransferPins& pins) override;
  CableStatus TransferIn(uint32_t handle, const StartCondition& start, bool controlMsbFirst,
                         bool controlOutOnRisingEdge, uint32_t controlBits, const uint8_t* control,
                         uint32_t controlBytes, bool dataMsbFirst, bool dataInOnRisingEdge,
                         uint32_t dataBits, uint8_t* buffer, uint32_t& bytesReturned,
                         const TransferPins& pins) override;
  // Each frame counts as the TransferOut or TransferIn it stands for, so that a fault can
  // strike any one of them; the frames before it have reached the chip.
  CableStatus Exchange(uint32_t handle, std::span<const SpiFrame> frames) override;
  CableStatus Wait(uint32_t handle, double seconds) override;

 private:
  // On a real clock: the modelled time never lags behind it at the start of a call (Tick), and
  // a call returns no sooner than the modelled time says (Keep).
  void Tick();
  void KeepPace();
  // One chip-select cycle on the chip (when the flash is reachable), its bytes timed.
  void RunFrame(const uint8_t* out, uint32_t outBytes, const uint8_t* data, uint32_t dataBytes,
                uint8_t* in, uint32_t inBytes);
  void Advance(double seconds) { m_nowSeconds += seconds; }

  static constexpr size_t kCallKinds = size_t(Call::StatusRead) + 1;
  static constexpr size_t Index(Call call) { return size_t(call); }
  // Counts a call and the command its control bytes carry; true when a fault strikes it.
  bool Begin(Call call, const uint8_t* control = nullptr, uint32_t controlBytes = 0);
  // A program or erase command on its way to the chip: a stuck fault may be due.
  void CountWriteCommand(uint8_t opcode);
  bool IsOpenHandle(uint32_t handle) const { return m_handle != 0 && handle == m_handle; }
  bool FlashReachable() const { return m_upper.pin[0].output != 0 && m_upper.pin[0].high != 0; }
  // Locks the flash file and takes up what another program saved in it since we last did.
  CableStatus TakeFile();
  // Writes the flash file back when the chip changed since it was taken, and unlocks it.
  CableStatus SaveAndReleaseFile();
  bool HasFault(SimulatedFault::Kind kind) const;

  M25pFlash m_chip;
  bool m_realTime = false;
  double m_nowSeconds = 0.0;
  double m_byteSeconds = 8.0 / (kMasterClockHertz / 2);
  std::string m_path;  // empty: the chip lives in memory only
  int m_lockFd = -1;   // the flash file, locked while the device is open
  // The chip as the file held it when last read or written (in memory only: when opened).
  std::vector<uint8_t> m_saved;
  std::string m_failureText;
  NoticeSink m_notice;
  uint32_t m_deviceCount = 1;
  uint32_t m_handle = 0;
  uint32_t m_opens = 0;
  UpperPinSetup m_upper;
  std::array<uint32_t, kCallKinds> m_calls{};
  // Injected faults and what has been counted for them since they were given.
  std::vector<SimulatedFault> m_faults;
  std::array<uint32_t, kCallKinds> m_callsSinceFaults{};
  std::array<uint32_t, 256> m_commandsSinceFaults{};
  uint32_t m_allCallsSinceFaults = 0;
  uint32_t m_writeCommandsSinceFaults = 0;
};

}  // namespace spi
