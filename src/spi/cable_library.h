#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace spi {

// Status of a cable call: 0 is success, anything else failure (never interpreted further).
using CableStatus = uint32_t;
inline constexpr CableStatus kCableOk = 0;
// Typical failure codes of the backends; callers only test for non-zero.
inline constexpr CableStatus kCableInvalidHandle = 1;
inline constexpr CableStatus kCableDeviceNotFound = 2;
inline constexpr CableStatus kCableDeviceNotOpened = 3;
inline constexpr CableStatus kCableIoError = 4;
inline constexpr CableStatus kCableInvalidParameter = 6;
inline constexpr CableStatus kCableTimeout = 19;
inline constexpr CableStatus kCableDeviceBusy = 24;  // another program holds the device

// Idle levels of the chip-select line and the four lower general-purpose lines (ADBUS3..7).
struct ChipSelectIdle {
  uint32_t chipSelect = 1;
  uint32_t lowerPin1 = 1;
  uint32_t lowerPin2 = 0;
  uint32_t lowerPin3 = 1;
  uint32_t lowerPin4 = 0;
};

// The four upper general-purpose pins (GPIOH0..3): direction (1 = output) and level (1 = high).
struct UpperPin {
  uint32_t output = 0;
  uint32_t high = 0;
};
struct UpperPinSetup {
  UpperPin pin[4];
};

// Levels of the four upper pins as read back.
struct UpperPinLevels {
  uint32_t high[4] = {0, 0, 0, 0};
};

// Line levels before a transfer and which chip-select line it uses (0 = the dedicated one).
struct StartCondition {
  uint32_t clockHigh = 0;
  uint32_t dataOutHigh = 0;
  uint32_t chipSelectHigh = 1;
  uint32_t chipSelectLine = 0;
};

// Waiting for a write-complete signal after an outgoing transfer.
struct WriteWait {
  uint32_t waitForSignal = 0;
  uint32_t signalPin = 0;
  uint32_t signalHigh = 0;
  uint32_t timeoutMilliseconds = 1000;
};

// Upper pins to drive during a transfer: four pairs of (use the pin, its active level).
struct TransferPins {
  uint32_t use[4] = {0, 0, 0, 0};
  uint32_t activeHigh[4] = {0, 0, 0, 0};
};

// What every transfer to the M25P uses: SPI mode 0 on the dedicated chip select (clock idle
// low, chip select idle high), no wait for a write-complete signal, no extra pins.
inline constexpr StartCondition kSpiMode0{0, 0, 1, 0};
inline constexpr WriteWait kNoWriteWait{};
inline constexpr TransferPins kNoTransferPins{};

// One chip-select cycle of a batch (SPI mode 0 on the dedicated chip select, most significant
// bit first): chip select stays high for idleSeconds (a program or erase cycle runs meanwhile),
// then outBytes go out and inBytes are read into in.
struct SpiFrame {
  const uint8_t* out = nullptr;
  uint32_t outBytes = 0;
  uint8_t* in = nullptr;
  uint32_t inBytes = 0;
  double idleSeconds = 0.0;
};

// The ten operations of the FT2232C SPI cable that the program uses, and two of its own that
// let the flash commands travel at the chip's pace.
class CableLibrary {
 public:
  virtual ~CableLibrary() = default;

  virtual CableStatus CountDevices(uint32_t& count) = 0;
  // Fills a zero-terminated name (at most bufferSize bytes) and the USB location id.
  virtual CableStatus DescribeDevice(uint32_t index, char* name, uint32_t bufferSize,
                                     uint32_t& locationId) = 0;
  virtual CableStatus OpenDevice(const char* name, uint32_t locationId, uint32_t& handle) = 0;
  virtual CableStatus CloseDevice(uint32_t handle) = 0;
  virtual CableStatus StartSpi(uint32_t handle, uint32_t clockDivisor) = 0;
  // The SPI clock a divisor gives; needs no device.
  virtual CableStatus QueryClockFrequency(uint32_t clockDivisor, uint32_t& hertz) = 0;
  virtual CableStatus SetPinLevels(uint32_t handle, const ChipSelectIdle& idle,
                                   const UpperPinSetup& upper) = 0;
  virtual CableStatus ReadUpperPins(uint32_t handle, UpperPinLevels& levels) = 0;
  // One chip-select cycle: the control bytes, then (with sendData) the data bytes go out.
  virtual CableStatus TransferOut(uint32_t handle, const StartCondition& start, bool msbFirst,
                                  bool clockOutOnRisingEdge, uint32_t controlBits,
                                  const uint8_t* control, uint32_t controlBytes, bool sendData,
                                  uint32_t dataBits, const uint8_t* data, uint32_t dataBytes,
                                  const WriteWait& wait, const TransferPins& pins) = 0;
  // One chip-select cycle: the control bytes go out, then dataBits are read into buffer.
  virtual CableStatus TransferIn(uint32_t handle, const StartCondition& start, bool controlMsbFirst,
                                 bool controlOutOnRisingEdge, uint32_t controlBits,
                                 const uint8_t* control, uint32_t controlBytes, bool dataMsbFirst,
                                 bool dataInOnRisingEdge, uint32_t dataBits, uint8_t* buffer,
                                 uint32_t& bytesReturned, const TransferPins& pins) = 0;

  // The frames in order, their replies in place when it returns. A cable with a command queue
  // sends the whole batch in one USB transfer and reads all replies in one round trip; this
  // one makes one TransferOut or TransferIn per frame and idles with Wait.
  virtual CableStatus Exchange(uint32_t handle, std::span<const SpiFrame> frames);
  // Lets at least seconds pass once everything sent so far has reached the chip.
  virtual CableStatus Wait(uint32_t handle, double seconds);

  // Why the last failing call failed, in words for the user, when the backend knows more than
  // its status says (a cable held by another program, a simulated siren's file that could not
  // be saved); empty otherwise.
  virtual std::string FailureText() const { return {}; }
};

}  // namespace spi
