#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "spi/m25p_flash.h"

namespace spi {

// A siren on an FT2232C SPI cable, simulated: an M25P chip wired to the cable's SPI pins (mode
// 0, the dedicated chip-select line). The flash is reachable only while upper pin 1 is driven
// high, which holds the siren's controller in reset and hands the flash to the PC. The chip
// lives in memory, or in a file that is written back when the device is closed.
class SimulatedCable final : public CableLibrary {
 public:
  // The cable operations, for failure injection and counting. StatusRead is a TransferIn whose
  // first control byte is "read status register".
  enum class Call {
    CountDevices,
    DescribeDevice,
    OpenDevice,
    CloseDevice,
    StartSpi,
    QueryClockFrequency,
    SetPinLevels,
    ReadUpperPins,
    TransferOut,
    TransferIn,
    StatusRead
  };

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
  // created as an erased 2 MiB chip. Nothing, with error set, when the file has a size no chip
  // has or cannot be read or created. CloseDevice writes the file back, whole and only when the
  // chip changed; when that fails it reports failure, the device is closed all the same and the
  // next close tries again.
  static std::unique_ptr<SimulatedCable> FromFile(const std::string& path, std::string& error);

  // Program and erase cycles then take the chip's typical times on the real clock, as a real
  // siren's do (a page 0.64 ms, a sector 0.6 s), instead of a few status reads.
  void UseRealTime();

  M25pFlash& chip() { return m_chip; }
  const M25pFlash& chip() const { return m_chip; }

  // The USB location id the cable reports for device index.
  static uint32_t LocationIdOf(uint32_t index);
  // How many cables CountDevices reports (1 unless set); every one reaches the same chip.
  void SetDeviceCount(uint32_t count) { m_deviceCount = count; }

  // From now on, once afterSuccesses further calls of that kind have succeeded, every call of
  // that kind fails with a non-zero status and has no effect.
  void FailCall(Call call, uint32_t afterSuccesses = 0);
  void ClearFailures();
  // Calls of that kind made so far, failed ones included.
  uint32_t CallCount(Call call) const { return m_calls[Index(call)].made; }

  bool isOpen() const { return m_handle != 0; }
  const UpperPinSetup& upperPins() const { return m_upper; }
  // Why the last write-back of the flash file failed (empty after a successful one).
  const std::string& saveError() const { return m_saveError; }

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

 private:
  void Tick();

  static constexpr size_t kCallKinds = size_t(Call::StatusRead) + 1;
  struct CallRecord {
    uint32_t made = 0;
    bool failing = false;
    uint32_t successesBeforeFailure = 0;
    uint32_t successesSinceArmed = 0;
  };

  static constexpr size_t Index(Call call) { return size_t(call); }
  // Counts a call; true when an injected failure is due for it.
  bool Begin(Call call);
  void Succeeded(Call call);
  bool IsOpenHandle(uint32_t handle) const { return m_handle != 0 && handle == m_handle; }
  bool FlashReachable() const { return m_upper.pin[0].output != 0 && m_upper.pin[0].high != 0; }
  // Writes the flash file back when the chip differs from what the file holds.
  CableStatus SaveIfChanged();

  M25pFlash m_chip;
  bool m_realTime = false;
  double m_nowSeconds = 0.0;
  std::string m_path;  // empty: the chip lives in memory only
  std::vector<uint8_t> m_saved;
  std::string m_saveError;
  uint32_t m_deviceCount = 1;
  uint32_t m_handle = 0;
  uint32_t m_opens = 0;
  UpperPinSetup m_upper;
  std::array<CallRecord, kCallKinds> m_calls{};
};

}  // namespace spi
